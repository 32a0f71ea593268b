// Strict UTF-8 decoding for the YAML cassette writer. Private to
// src/cassette/format.
#ifndef TAVROLINK_CASSETTE_FORMAT_UTF8_INTERNAL_H_
#define TAVROLINK_CASSETTE_FORMAT_UTF8_INTERNAL_H_

#include <cstddef>
#include <string_view>

namespace tavrolink::cassette::format::detail {

// Decodes the scalar value starting at text[i] into *cp and returns its
// length in bytes (1-4), or 0 when the bytes there are not well-formed
// UTF-8 (overlong forms, surrogates and values above U+10FFFF included).
inline std::size_t decode_utf8_at(std::string_view text, std::size_t i, char32_t* cp) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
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
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  *cp = value;
  return len;
}

// Unicode White_Space, the set the `!!binary` pre-pass trims.
inline bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace tavrolink::cassette::format::detail

#endif  // TAVROLINK_CASSETTE_FORMAT_UTF8_INTERNAL_H_
