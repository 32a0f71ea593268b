// Small text helpers shared by the scrubbing code. Private to src/security.
#ifndef TAVROLINK_SECURITY_TEXT_INTERNAL_H_
#define TAVROLINK_SECURITY_TEXT_INTERNAL_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "protocol/unicode.h"

namespace tavrolink::security::detail {

inline bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// *out = `text` lower-cased with the full Unicode mapping, invalid UTF-8
// replaced by U+FFFD first. ASCII text takes a fast path with the same
// result (the root locale maps A-Z to a-z and nothing else in ASCII).
inline void lower_full_into(std::string_view text, std::string* out) {
  if (is_ascii(text)) {
    out->assign(text);
    for (char& c : *out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  } else if (protocol::is_valid_utf8(text)) {
    *out = protocol::to_lower_full(text);
  } else {
    *out = protocol::to_lower_full(protocol::utf8_lossy(text));
  }
}

// Length of the run of Unicode White_Space characters at the start of text
// (U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000), matched on their UTF-8 bytes.
inline std::size_t leading_white_space_length(std::string_view text) {
  const auto byte = [&](std::size_t k) -> unsigned {
    return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned b0 = byte(i);
    const unsigned b1 = byte(i + 1);
    const unsigned b2 = byte(i + 2);
    if ((b0 >= 0x09 && b0 <= 0x0D) || b0 == 0x20) {
      i += 1;
    } else if (b0 == 0xC2 && (b1 == 0x85 || b1 == 0xA0)) {
      i += 2;
    } else if ((b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) ||
               (b0 == 0xE2 && b1 == 0x80 &&
                ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) ||
               (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) ||
               (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80)) {
      i += 3;
    } else {
      break;
    }
  }
  return i;
}

inline std::string lower_full(std::string_view text) {
  std::string out;
  lower_full_into(text, &out);
  return out;
}

}  // namespace tavrolink::security::detail

#endif  // TAVROLINK_SECURITY_TEXT_INTERNAL_H_
