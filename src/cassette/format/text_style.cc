#include "cassette/format/text_style.h"

#include <array>

#include "cassette/format/scalar_resolve.h"
#include "cassette/format/utf8_internal.h"
#include "protocol/white_space.h"
#include "protocol/ascii.h"
#include "protocol/hex_digit.h"

namespace tavrolink::cassette::format {
namespace {

using detail::decode_utf8_at;

// Space, tab, line feed, form feed, carriage return: the blanks and breaks
// that may not open or close a plain scalar.
bool is_blank_or_break(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

using protocol::equals_ignore_ascii_case;

// Words that YAML 1.1 or 1.2 readers take for null, booleans or non-finite
// numbers; they are quoted so that every reader sees text.
constexpr std::array<std::string_view, 14> kReservedWords = {
    "~", "null", "true", "false", "y", "n", "yes", "no", "on", "off", "inf", "nan", "+inf", "-inf"};

bool is_reserved_word(std::string_view text) {
  for (std::string_view w : kReservedWords) {
    if (equals_ignore_ascii_case(text, w)) return true;
  }
  return false;
}

bool is_digit_of(char c, int base) {
  const int v = protocol::hex_digit_value(c);
  return v >= 0 && v < base;
}

// Scans digits below `base` from *i, with single underscores allowed between
// two digits; returns how many digits were taken.
std::size_t scan_digits(std::string_view s, std::size_t* i, int base) {
  std::size_t count = 0;
  while (*i < s.size()) {
    const char c = s[*i];
    if (is_digit_of(c, base)) {
      ++count;
      ++*i;
    } else if (c == '_' && count > 0 && *i + 1 < s.size() && is_digit_of(s[*i + 1], base)) {
      ++*i;
    } else {
      break;
    }
  }
  return count;
}

// The number test of the plain-scalar rules: broader than the resolver (it
// also takes underscores in fractions, "1." and prefixed numbers of any
// size), so that every numeric-looking text is quoted.
bool reads_as_number(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::string_view body = t.substr(i);
  if (body.empty()) return false;
  if (equals_ignore_ascii_case(body, ".inf") || equals_ignore_ascii_case(body, ".nan")) return true;
  if (body.size() >= 2 && body[0] == '0') {
    const int base = integer_prefix_base(body[1]);
    if (base != 0) {
      std::size_t j = 2;
      return scan_digits(body, &j, base) > 0 && j == body.size();
    }
  }
  std::size_t j = 0;
  const std::size_t int_digits = scan_digits(body, &j, 10);
  std::size_t frac_digits = 0;
  if (j < body.size() && body[j] == '.') {
    ++j;
    frac_digits = scan_digits(body, &j, 10);
  }
  if (int_digits == 0 && frac_digits == 0) return false;
  if (j < body.size() && (body[j] == 'e' || body[j] == 'E')) {
    ++j;
    if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
    if (scan_digits(body, &j, 10) == 0) return false;
  }
  return j == body.size();
}

bool is_first_char_indicator(char c) {
  switch (c) {
    case '!': case '"': case '#': case '%': case '&': case '\'': case '*': case ',':
    case ':': case '>': case '@': case '[': case ']': case '`': case '{': case '}':
    case '|':
      return true;
    default:
      return false;
  }
}

// What the plain-scalar scan does with each byte: ASCII that needs no
// further look, ASCII that rules the plain form out ('#', controls, DEL),
// ':' (": " rules it out), '!' (a possible "!!binary" header), and the lead
// or continuation bytes of non-ASCII characters.
enum class PlainByte : std::uint8_t { Ok, Forbidden, Colon, Bang, NonAscii };

constexpr std::array<PlainByte, 256> make_plain_byte_classes() {
  std::array<PlainByte, 256> t{};
  for (int b = 0; b < 256; ++b) {
    if (b >= 0x80) t[b] = PlainByte::NonAscii;
    else if (b < 0x20 || b == 0x7F || b == '#') t[b] = PlainByte::Forbidden;
    else if (b == ':') t[b] = PlainByte::Colon;
    else if (b == '!') t[b] = PlainByte::Bang;
    else t[b] = PlainByte::Ok;
  }
  return t;
}
constexpr std::array<PlainByte, 256> kPlainByteClass = make_plain_byte_classes();

// Characters that keep a text out of the plain form wherever they stand.
bool forbids_plain(char32_t cp) {
  return cp == '#' || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF;
}

// Characters a literal block may hold: tab, line feed and the printable
// characters the reader accepts, less those it takes as line breaks
// (U+2028, U+2029) and the byte-order mark; no non-characters.
bool literal_allows(char32_t cp) {
  if (cp == '\t' || cp == '\n') return true;
  if (cp >= 0x20 && cp <= 0x7E) return true;
  if (cp >= 0xA0 && cp <= 0xD7FF) return cp != 0x2028 && cp != 0x2029;
  if (cp >= 0xE000 && cp <= 0xFFFD) return cp != 0xFEFF;
  return cp >= 0x10000;
}

// The escape of `cp` in a double-quoted scalar, or 0 when it is written as
// its own UTF-8 bytes. *buf receives the escape text.
std::size_t escape_of(char32_t cp, char* buf) {
  auto two = [&](char c) { buf[0] = '\\'; buf[1] = c; return std::size_t{2}; };
  switch (cp) {
    case 0x00: return two('0');
    case 0x07: return two('a');
    case 0x08: return two('b');
    case 0x09: return two('t');
    case 0x0A: return two('n');
    case 0x0B: return two('v');
    case 0x0C: return two('f');
    case 0x0D: return two('r');
    case 0x1B: return two('e');
    case '"': return two('"');
    case '\\': return two('\\');
    case 0x85: return two('N');
    case 0x2028: return two('L');
    case 0x2029: return two('P');
    default: break;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF) {
    buf[0] = '\\';
    buf[1] = 'u';
    for (int k = 0; k < 4; ++k) buf[2 + k] = kHex[(cp >> (12 - 4 * k)) & 0xF];
    return 6;
  }
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
    buf[0] = '\\';
    buf[1] = 'x';
    buf[2] = kHex[(cp >> 4) & 0xF];
    buf[3] = kHex[cp & 0xF];
    return 4;
  }
  return 0;
}

void append_indent(int depth, std::string* out) {
  out->append(static_cast<std::size_t>(depth * kIndentStep), ' ');
}

std::string_view trim_trailing_spaces(std::string_view t) {
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  return t;
}

}  // namespace

std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

bool ends_like_binary_header(std::string_view text) {
  if (text.find("!!binary ") == std::string_view::npos) return false;
  // Trim trailing Unicode white space, as the pre-pass does.
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t len = decode_utf8_at(text, i, &cp);
    if (len == 0) {
      len = 1;
      cp = 0xFFFD;
    }
    i += len;
    if (!protocol::is_white_space(cp)) end = i;
  }
  std::string_view t = text.substr(0, end);
  constexpr std::string_view kHeaders[] = {"!!binary |", "!!binary |-", "!!binary |+"};
  for (std::string_view h : kHeaders) {
    if (t.size() >= h.size() && t.substr(t.size() - h.size()) == h) return true;
  }
  return false;
}

bool passes_plain_test(std::string_view t) {
  if (t.empty()) return false;
  if (t.size() <= 5 && is_reserved_word(t)) return false;
  const char c0 = t[0];
  const bool may_be_number = (c0 >= '0' && c0 <= '9') || c0 == '+' || c0 == '-' || c0 == '.';
  if (may_be_number && reads_as_number(t)) return false;
  if (t.size() >= 3 && (t.substr(0, 3) == "---" || t.substr(0, 3) == "...") &&
      (t.size() == 3 || is_blank_or_break(t[3]))) {
    return false;
  }
  if (is_blank_or_break(t.front()) || is_blank_or_break(t.back())) return false;
  if (is_first_char_indicator(c0)) return false;
  if (c0 == '-' || c0 == '?') {
    if (t.size() == 1 || is_blank_or_break(t[1])) return false;
  }
  if (t.back() == ':') return false;
  bool saw_bang = false;
  const std::size_t n = t.size();
  for (std::size_t i = 0; i < n;) {
    const auto b = static_cast<unsigned char>(t[i]);
    const PlainByte cls = kPlainByteClass[b];
    if (cls == PlainByte::Ok) {
      ++i;
      continue;
    }
    if (cls == PlainByte::Forbidden) return false;
    if (cls == PlainByte::Colon) {
      if (i + 1 < n && t[i + 1] == ' ') return false;
      ++i;
      continue;
    }
    if (cls == PlainByte::Bang) {
      saw_bang = true;
      ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t len = decode_utf8_at(t, i, &cp);
    if (len == 0 || forbids_plain(cp)) return false;
    i += len;
  }
  if (saw_bang && ends_like_binary_header(t)) return false;
  return resolve_plain_scalar(t).kind == PlainKind::String;
}

bool key_is_plain(std::string_view key) {
  if (key == "<<") return false;
  if (key.find_first_of(",[]{}") != std::string_view::npos) return false;
  return passes_plain_test(key);
}

bool choose_value_form(std::string_view text, bool json_string, TextForm* form) {
  bool has_lf = false;
  bool literal_ok = true;
  bool only_blanks_and_lf = true;
  bool only_lf = true;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F) {  // printable ASCII: the common case
      ++i;
      ++chars;
      if (b != ' ') only_blanks_and_lf = false;
      only_lf = false;
      continue;
    }
    char32_t cp = 0;
    const std::size_t len = decode_utf8_at(text, i, &cp);
    if (len == 0) return false;
    i += len;
    ++chars;
    if (cp == '\n') has_lf = true;
    if (!literal_allows(cp)) literal_ok = false;
    if (cp != ' ' && cp != '\t' && cp != '\n') only_blanks_and_lf = false;
    if (cp != '\n') only_lf = false;
  }
  if (has_lf) {
    // The single line feed would read back empty from a literal block (clip
    // chomping, one empty line), so it is quoted; two or more line feeds
    // are a "|+" block of empty lines, which reads back exactly. A JSON
    // string of only blanks and breaks is quoted too.
    const bool lone_lf = only_lf && text.size() == 1;
    const bool literal = literal_ok && !lone_lf && !(json_string && only_blanks_and_lf);
    *form = literal ? TextForm::Literal : TextForm::DoubleQuoted;
    return true;
  }
  if (chars > kFoldWidth && passes_plain_test(trim_trailing_spaces(text))) {
    *form = TextForm::Folded;
    return true;
  }
  if (text == "#" || text == "-" || text == ".") {
    *form = TextForm::SingleQuoted;
    return true;
  }
  *form = passes_plain_test(text) ? TextForm::Plain : TextForm::DoubleQuoted;
  return true;
}

std::size_t double_quoted_chars(std::string_view text) {
  std::size_t n = 2;
  char buf[8];
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t len = decode_utf8_at(text, i, &cp);
    if (len == 0) {
      len = 1;
      cp = 0xFFFD;
    }
    i += len;
    const std::size_t e = escape_of(cp, buf);
    n += e == 0 ? 1 : e;
  }
  return n;
}

void append_double_quoted(std::string_view text, std::string* out) {
  out->push_back('"');
  char buf[8];
  std::size_t run_start = 0;  // start of bytes copied unchanged
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t len = decode_utf8_at(text, i, &cp);
    if (len == 0) len = 1;  // precondition: valid UTF-8; never reached
    const std::size_t e = escape_of(cp, buf);
    if (e != 0) {
      out->append(text.data() + run_start, i - run_start);
      out->append(buf, e);
      run_start = i + len;
    }
    i += len;
  }
  out->append(text.data() + run_start, text.size() - run_start);
  out->push_back('"');
}

void append_literal_block(std::string_view text, int content_depth, std::string* out) {
  std::size_t final_lf = 0;
  while (final_lf < text.size() && text[text.size() - 1 - final_lf] == '\n') ++final_lf;
  const std::string_view body = text.substr(0, text.size() - final_lf);
  out->push_back('|');
  // The reader detects a block's indentation from its first non-empty line;
  // when that line starts with a blank it must be told.
  const std::size_t first = body.find_first_not_of('\n');
  if (first != std::string_view::npos && (body[first] == ' ' || body[first] == '\t')) {
    out->push_back(static_cast<char>('0' + kIndentStep));
  }
  if (final_lf == 0) {
    out->push_back('-');
  } else if (final_lf >= 2) {
    out->push_back('+');
  }
  out->push_back('\n');
  if (body.empty()) {
    append_indent(content_depth, out);
    out->push_back('\n');
  } else {
    std::size_t start = 0;
    while (true) {
      const std::size_t lf = body.find('\n', start);
      const std::string_view piece =
          body.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
      append_indent(content_depth, out);
      out->append(piece);
      out->push_back('\n');
      if (lf == std::string_view::npos) break;
      start = lf + 1;
    }
  }
  if (final_lf >= 2) {
    for (std::size_t k = 1; k < final_lf; ++k) {
      append_indent(content_depth, out);
      out->push_back('\n');
    }
  }
}

void append_folded_block(std::string_view text, int content_depth, std::string* out) {
  out->append(">-\n");
  std::size_t line_start = 0;
  std::size_t count = 0;
  bool in_run = false;
  std::size_t run_start = 0, run_len = 0;
  bool have_opp = false;
  std::size_t opp_run_start = 0, opp_run_len = 0, opp_next = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t len = decode_utf8_at(text, i, &cp);
    if (len == 0) len = 1;
    if (cp == ' ') {
      if (!in_run) {
        in_run = true;
        run_start = i;
        run_len = 0;
      }
      ++run_len;
    } else if (cp == '\t') {
      in_run = false;
    } else if (in_run) {
      have_opp = true;
      opp_run_start = run_start;
      opp_run_len = run_len;
      opp_next = i;
      in_run = false;
    }
    i += len;
    if (++count > kFoldWidth) {
      if (!have_opp) break;  // no break point: the rest stays on this line
      append_indent(content_depth, out);
      out->append(text.data() + line_start, opp_run_start - line_start);
      out->append(opp_run_len - 1, ' ');
      out->push_back('\n');
      line_start = opp_next;
      count = 0;
      have_opp = false;
    }
  }
  append_indent(content_depth, out);
  out->append(text.data() + line_start, text.size() - line_start);
  out->push_back('\n');
}

}  // namespace tavrolink::cassette::format
