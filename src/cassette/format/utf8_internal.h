// Strict UTF-8 decoding and the White_Space test for the YAML cassette
// format. Private to src/cassette/format.
#ifndef TAVROLINK_CASSETTE_FORMAT_UTF8_INTERNAL_H_
#define TAVROLINK_CASSETTE_FORMAT_UTF8_INTERNAL_H_

#include <cstddef>
#include <string_view>

#include "protocol/utf8.h"

namespace tavrolink::cassette::format::detail {

// Decodes the scalar value starting at text[i] into *cp and returns its
// length in bytes (1-4), or 0 when the bytes there are not well-formed
// UTF-8 (overlong forms, surrogates and values above U+10FFFF included).
// Precondition: i < text.size().
inline std::size_t decode_utf8_at(std::string_view text, std::size_t i, char32_t* cp) {
  const int len = protocol::detail::decode_utf8(
      reinterpret_cast<const unsigned char*>(text.data()) + i, text.size() - i, cp);
  return len > 0 ? static_cast<std::size_t>(len) : 0;
}

}  // namespace tavrolink::cassette::format::detail

#endif  // TAVROLINK_CASSETTE_FORMAT_UTF8_INTERNAL_H_
