// UTF-8: validity and lossy decoding for every folder, and the decoding
// primitives shared by the JSON reader, the Unicode helpers, the repr code
// and the cassette writers. Pure functions; any thread.
//
// The decoder follows the well-formed byte table of UTF-8 (no overlong forms,
// no surrogates, nothing above U+10FFFF) and reports each invalid stretch as
// its maximal subpart, the unit one U+FFFD replaces.
#ifndef TAVROLINK_PROTOCOL_UTF8_H_
#define TAVROLINK_PROTOCOL_UTF8_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tavrolink::protocol {

// True when `bytes` is well-formed UTF-8 (the empty text included).
bool is_valid_utf8(std::string_view bytes);
// `bytes` as UTF-8 with each maximal invalid subsequence replaced by U+FFFD
// (the substitution Python's errors="replace" makes).
std::string utf8_lossy(std::string_view bytes);

}  // namespace tavrolink::protocol

namespace tavrolink::protocol::detail {

inline constexpr char32_t kReplacementChar = 0xFFFD;
// U+FFFD in UTF-8.
inline constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";

// Decodes one scalar value at p[0..n), n >= 1. On success stores it in *cp
// and returns its length (1-4). On failure returns minus the length of the
// maximal invalid subpart starting at p (always -1..-3) and leaves *cp alone.
inline int decode_utf8(const unsigned char* p, std::size_t n, char32_t* cp) {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  int len;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  char32_t value;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2; value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3; value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4; value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  for (int i = 1; i < len; ++i) {
    if (static_cast<std::size_t>(i) >= n) return -i;
    const unsigned char b = p[i];
    if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return -i;
    value = (value << 6) | (b & 0x3F);
  }
  *cp = value;
  return len;
}

// Index of the first byte at or after `i` in p[0..n) that is not ASCII (n
// when there is none); scans eight bytes at a time.
inline std::size_t skip_ascii(const unsigned char* p, std::size_t n, std::size_t i) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  while (i + 8 <= n) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if ((word & kHighBits) != 0) break;
    i += 8;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// Appends the UTF-8 form of scalar value cp (< 0x110000, not a surrogate).
inline void append_utf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace tavrolink::protocol::detail

#endif  // TAVROLINK_PROTOCOL_UTF8_H_
