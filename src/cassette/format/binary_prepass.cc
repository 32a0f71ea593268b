#include "cassette/format/binary_prepass.h"

#include "cassette/format/utf8_internal.h"
#include "protocol/white_space.h"

namespace tavrolink::cassette::format {
namespace {

constexpr std::string_view kBinaryTag = "!!binary";
constexpr std::string_view kBinaryTagSpace = "!!binary ";
constexpr std::string_view kHeaderEnds[] = {"!!binary |", "!!binary |-", "!!binary |+"};

// Length of the white-space character at text[i], 0 when there is none
// (an invalid byte is no white space).
std::size_t white_space_at(std::string_view text, std::size_t i) {
  const unsigned char b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) return (b >= 0x09 && b <= 0x0D) || b == 0x20 ? 1 : 0;
  char32_t cp = 0;
  const std::size_t len = detail::decode_utf8_at(text, i, &cp);
  return len != 0 && protocol::is_white_space(cp) ? len : 0;
}

// Bytes of white space at the start of `line`.
std::size_t indentation(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size()) {
    const std::size_t n = white_space_at(line, i);
    if (n == 0) break;
    i += n;
  }
  return i;
}

// `line` without its trailing white space.
std::string_view trim_end(std::string_view line) {
  std::size_t end = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    const std::size_t n = white_space_at(line, i);
    if (n == 0) {
      char32_t cp = 0;
      const std::size_t len = detail::decode_utf8_at(line, i, &cp);
      i += len == 0 ? 1 : len;
      end = i;
    } else {
      i += n;
    }
  }
  return line.substr(0, end);
}

std::string_view trim(std::string_view line) {
  const std::size_t start = indentation(line);
  return trim_end(line.substr(start));
}

bool is_blank(std::string_view line) { return indentation(line) == line.size(); }

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// One line of a text: its bytes without the line break (a CR before the
// LF dropped) and the offset of the next line (the text's size at the end).
struct Line {
  std::string_view text;
  std::size_t next = 0;
};

Line line_at(std::string_view text, std::size_t start) {
  const std::size_t lf = text.find('\n', start);
  if (lf == std::string_view::npos) return Line{text.substr(start), text.size()};
  std::size_t end = lf;
  if (end > start && text[end - 1] == '\r') --end;
  return Line{text.substr(start, end - start), lf + 1};
}

// How many times `part` occurs in `text`.
std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++n;
  }
  return n;
}

std::size_t decimal_digits(std::size_t n) {
  std::size_t digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

// Whether trimmed line `t` opens a block scalar: after dropping trailing
// "-" / "+" and then ASCII digits, it ends in "|" or ">" standing first or
// after a tab or a space.
bool is_block_header(std::string_view t) {
  std::size_t n = t.size();
  while (n > 0 && (t[n - 1] == '-' || t[n - 1] == '+')) --n;
  while (n > 0 && t[n - 1] >= '0' && t[n - 1] <= '9') --n;
  if (n == 0) return false;
  const char c = t[n - 1];
  if (c != '|' && c != '>') return false;
  return n == 1 || t[n - 2] == ' ' || t[n - 2] == '\t';
}

int base64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

bool decode_base64_strict(std::string_view text, std::string* out) {
  if (text.size() % 4 != 0) return false;
  const std::size_t old_size = out->size();
  out->reserve(old_size + text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int j = 0; j < 4; ++j) {
      const unsigned char c = static_cast<unsigned char>(text[i + j]);
      if (c == '=' && last && j >= 2) {
        v[j] = 0;
        ++pad;
        continue;
      }
      // Data after a filler, or a filler anywhere else, is refused.
      v[j] = pad == 0 ? base64_value(c) : -1;
      if (v[j] < 0) {
        out->resize(old_size);
        return false;
      }
    }
    if (pad == 1 && (v[2] & 0x03) != 0) { out->resize(old_size); return false; }
    if (pad == 2 && (v[1] & 0x0F) != 0) { out->resize(old_size); return false; }
    const std::uint32_t bits = (static_cast<std::uint32_t>(v[0]) << 18) |
                               (static_cast<std::uint32_t>(v[1]) << 12) |
                               (static_cast<std::uint32_t>(v[2]) << 6) |
                               static_cast<std::uint32_t>(v[3]);
    out->push_back(static_cast<char>((bits >> 16) & 0xFF));
    if (pad < 2) out->push_back(static_cast<char>((bits >> 8) & 0xFF));
    if (pad < 1) out->push_back(static_cast<char>(bits & 0xFF));
  }
  return true;
}

bool decode_base64_yaml(std::string_view text, std::string* out) {
  std::string compact;
  compact.reserve(text.size());
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    compact.push_back(c);
  }
  return decode_base64_strict(compact, out);
}

BinaryPrepass extract_binary_scalars(std::string_view text) {
  BinaryPrepass result;
  if (text.find(kBinaryTag) == std::string_view::npos) {
    result.input = text;
    return result;
  }
  // Room for the most the text can become: every header ends in
  // "!!binary |", and a lifted block grows by at most its marker's length
  // less those bytes. Reserved once, nothing is copied while growing.
  const std::size_t headers = count_of(text, kHeaderEnds[0]);
  const std::size_t marker_bytes =
      kBinaryMarkerPrefix.size() + decimal_digits(headers) + kBinaryMarkerSuffix.size();
  const std::size_t growth =
      marker_bytes > kHeaderEnds[0].size() ? marker_bytes - kHeaderEnds[0].size() : 0;
  result.table.reserve(headers);
  std::string& out = result.rebuilt;
  out.reserve(text.size() + headers * growth);
  bool first_out = true;
  auto emit = [&](std::string_view a, std::string_view b = {}) {
    if (!first_out) out.push_back('\n');
    first_out = false;
    out.append(a);
    out.append(b);
  };
  std::string base64;
  std::string marker;
  std::size_t i = 0;  // offset of the line at hand
  while (i < text.size()) {
    const Line line = line_at(text, i);
    const std::string_view t = trim_end(line.text);
    bool header = false;
    for (const std::string_view end : kHeaderEnds) header = header || ends_with(t, end);
    if (header) {
      const std::size_t p = line.text.rfind(kBinaryTagSpace);
      const std::size_t h = indentation(line.text);
      base64.clear();
      // The offset of the first of the blank lines met since the last
      // content line, if any.
      std::size_t blank_from = std::string_view::npos;
      std::size_t j = line.next;
      while (j < text.size()) {
        const Line next = line_at(text, j);
        if (is_blank(next.text)) {
          if (blank_from == std::string_view::npos) blank_from = j;
          j = next.next;
          continue;
        }
        if (indentation(next.text) <= h) break;
        base64.append(trim(next.text));
        blank_from = std::string_view::npos;
        j = next.next;
      }
      std::string bytes;
      if (decode_base64_strict(base64, &bytes)) {
        marker.assign(kBinaryMarkerPrefix);
        marker.append(std::to_string(result.table.size()));
        marker.append(kBinaryMarkerSuffix);
        result.table.push_back(std::move(bytes));
        emit(line.text.substr(0, p), marker);
        // Blank lines at the end of the block stand in the output again.
        i = blank_from == std::string_view::npos ? j : blank_from;
        continue;
      }
    }
    emit(line.text);
    i = line.next;
    if (is_block_header(t)) {
      const std::size_t h = indentation(line.text);
      while (i < text.size()) {
        const Line next = line_at(text, i);
        if (!is_blank(next.text) && indentation(next.text) <= h) break;
        emit(next.text);
        i = next.next;
      }
    }
  }
  result.input = text;
  result.is_rebuilt = true;
  return result;
}

}  // namespace tavrolink::cassette::format
