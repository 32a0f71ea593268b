// Small text helpers shared by the scrubbing code. Private to src/security.
#ifndef TAVROLINK_SECURITY_TEXT_INTERNAL_H_
#define TAVROLINK_SECURITY_TEXT_INTERNAL_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "protocol/ascii.h"
#include "protocol/unicode.h"
#include "protocol/white_space.h"

namespace tavrolink::security::detail {

using protocol::is_ascii;
using protocol::leading_white_space_length;

// *out = `text` lower-cased with the full Unicode mapping, invalid UTF-8
// replaced by U+FFFD first. ASCII text takes a fast path with the same
// result (the root locale maps A-Z to a-z and nothing else in ASCII).
inline void lower_full_into(std::string_view text, std::string* out) {
  if (is_ascii(text)) {
    out->assign(text);
    for (char& c : *out) c = protocol::ascii_lower_char(c);
  } else if (protocol::is_valid_utf8(text)) {
    *out = protocol::to_lower_full(text);
  } else {
    *out = protocol::to_lower_full(protocol::utf8_lossy(text));
  }
}

inline std::string lower_full(std::string_view text) {
  std::string out;
  lower_full_into(text, &out);
  return out;
}

}  // namespace tavrolink::security::detail

#endif  // TAVROLINK_SECURITY_TEXT_INTERNAL_H_
