// Unicode helpers over UTF-8: ICU root-locale case mapping, White_Space
// trimming, validation and lossy decoding.
#include "protocol/unicode.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utypes.h>
#include <unicode/utf8.h>

#include "protocol/utf8.h"

namespace tavrolink::protocol {
namespace {

// The root locale: case mapping never depends on the process locale.
constexpr char kRootLocale[] = "";

// ICU takes lengths as int32_t; longer texts are mapped in pieces of at most
// this many bytes, cut before a character start. (A final sigma at a cut
// sees no following context; only texts over 256 MiB are cut at all.)
constexpr std::size_t kMaxCaseMapChunk = std::size_t{1} << 28;

[[noreturn]] void icu_failure(const char* what, UErrorCode status) {
  // Only a broken ICU installation (missing data) gets here.
  throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
}

// One case map for the process; ICU allows concurrent use of a const map.
const UCaseMap* root_case_map() {
  static const UCaseMap* const map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* m = ucasemap_open(kRootLocale, 0, &status);
    if (U_FAILURE(status) || m == nullptr) icu_failure("ICU case map unavailable", status);
    return m;
  }();
  return map;
}

using CaseFunction = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t,
                                 UErrorCode*);

// Appends the mapping of valid UTF-8 `piece` (at most kMaxCaseMapChunk bytes).
void map_piece(std::string_view piece, CaseFunction fn, std::string* out) {
  // Full mappings rarely grow text much (U+0390 upper-cases to three
  // characters); start with some room and retry once with the exact size.
  const std::size_t base = out->size();
  out->resize(base + piece.size() + piece.size() / 2 + 16);
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = fn(root_case_map(), out->data() + base, static_cast<int32_t>(out->size() - base),
                 piece.data(), static_cast<int32_t>(piece.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out->resize(base + static_cast<std::size_t>(n));
    status = U_ZERO_ERROR;
    n = fn(root_case_map(), out->data() + base, n, piece.data(),
           static_cast<int32_t>(piece.size()), &status);
  }
  if (U_FAILURE(status)) icu_failure("ICU case mapping failed", status);
  out->resize(base + static_cast<std::size_t>(n));
}

std::string map_case(std::string_view text, CaseFunction fn) {
  std::string repaired;
  if (!is_valid_utf8(text)) {
    repaired = utf8_lossy(text);
    text = repaired;
  }
  std::string out;
  while (!text.empty()) {
    std::size_t len = text.size();
    if (len > kMaxCaseMapChunk) {
      len = kMaxCaseMapChunk;
      while ((static_cast<unsigned char>(text[len]) & 0xC0) == 0x80) --len;
    }
    map_piece(text.substr(0, len), fn, &out);
    text.remove_prefix(len);
  }
  return out;
}

inline char ascii_lower_char(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool is_ascii_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string to_upper_full(std::string_view text) { return map_case(text, ucasemap_utf8ToUpper); }

std::string to_lower_full(std::string_view text) { return map_case(text, ucasemap_utf8ToLower); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower_char(c);
  return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower_char(a[i]) != ascii_lower_char(b[i])) return false;
  }
  return true;
}

std::string_view trim_white_space(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = next;
  }
  int32_t end = length;
  while (end > start) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(s, start, prev, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = prev;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::string_view trim_ascii_white_space(std::string_view text) {
  std::size_t start = 0;
  std::size_t end = text.size();
  while (start < end && is_ascii_white_space(text[start])) ++start;
  while (end > start && is_ascii_white_space(text[end - 1])) --end;
  return text.substr(start, end - start);
}

namespace {

// Length of the well-formed multi-byte character at p (whose first byte is
// not ASCII), or 0 when it is not one; four bytes at p must be readable.
// Follows the well-formed byte table of UTF-8 without decoding the value:
// no overlong forms (C0, C1, E0 80..9F, F0 80..8F), no surrogates
// (ED A0..BF), nothing above U+10FFFF (F4 90.., F5..FF).
inline std::size_t multibyte_length(const unsigned char* p) {
  const unsigned b0 = p[0];
  const unsigned b1 = p[1];
  if ((b0 & 0xF0) == 0xE0) {  // three bytes: most CJK text, tested first
    if ((p[2] & 0xC0) != 0x80) return 0;
    const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
    return b1 - lo <= hi - lo ? 3 : 0;
  }
  if ((b0 & 0xE0) == 0xC0) return b0 >= 0xC2 && (b1 & 0xC0) == 0x80 ? 2 : 0;
  if (b0 - 0xF0u <= 4u) {
    if ((p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return 0;
    const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
    return b1 - lo <= hi - lo ? 4 : 0;
  }
  return 0;  // a continuation byte or F5..FF
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const end = p + bytes.size();
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  for (;;) {
    // ASCII runs: thirty-two, then eight bytes at a time.
    while (end - p >= 32) {
      std::uint64_t w[4];
      std::memcpy(w, p, sizeof w);
      if (((w[0] | w[1] | w[2] | w[3]) & kHighBits) != 0) break;
      p += 32;
    }
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, sizeof w);
      if ((w & kHighBits) != 0) break;
      p += 8;
    }
    while (p < end && *p < 0x80) ++p;
    // Runs of multi-byte characters, while four bytes can be read.
    while (end - p >= 4 && *p >= 0x80) {
      const std::size_t n = multibyte_length(p);
      if (n == 0) return false;
      p += n;
    }
    if (end - p < 4) break;
  }
  // Fewer than four bytes are left: check them from a zero-padded copy, in
  // which a truncated sequence meets a zero byte, never a continuation byte.
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    unsigned char tail[4] = {0, 0, 0, 0};
    std::memcpy(tail, p, static_cast<std::size_t>(end - p));
    const std::size_t n = multibyte_length(tail);
    if (n == 0 || n > static_cast<std::size_t>(end - p)) return false;
    p += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::string out;
  out.reserve(n);
  std::size_t run = 0;  // start of the pending valid stretch
  std::size_t i = 0;
  for (;;) {
    i = detail::skip_ascii(p, n, i);
    if (i == n) break;
    char32_t cp;
    const int len = detail::decode_utf8(p + i, n - i, &cp);
    if (len > 0) {
      i += static_cast<std::size_t>(len);
      continue;
    }
    out.append(bytes.data() + run, i - run);
    out.append(detail::kReplacementUtf8);
    i += static_cast<std::size_t>(-len);
    run = i;
  }
  out.append(bytes.data() + run, n - run);
  return out;
}

}  // namespace tavrolink::protocol
