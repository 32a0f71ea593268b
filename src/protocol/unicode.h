// Full Unicode case mapping over UTF-8 (ICU root locale, never the process
// locale). The other text primitives have a header each and are included
// here for callers that use them together: ASCII case helpers (ascii.h),
// UTF-8 validity and lossy decoding (utf8.h), White_Space (white_space.h).
// Pure functions; thread-safe.
#ifndef TAVROLINK_PROTOCOL_UNICODE_H_
#define TAVROLINK_PROTOCOL_UNICODE_H_

#include <string>
#include <string_view>

#include "protocol/ascii.h"
#include "protocol/utf8.h"
#include "protocol/white_space.h"

namespace tavrolink::protocol {

// Full Unicode case mapping with the root locale: final sigma handled,
// "ß" upper-cases to "SS", "İ" lower-cases to "i̇". Invalid UTF-8 sequences
// are replaced by U+FFFD first. Throws std::runtime_error only when the ICU
// installation is broken (its case data cannot be loaded).
std::string to_upper_full(std::string_view text);
std::string to_lower_full(std::string_view text);

}  // namespace tavrolink::protocol

#endif  // TAVROLINK_PROTOCOL_UNICODE_H_
