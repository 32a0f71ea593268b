// Unicode text helpers over UTF-8: full case mapping (ICU root locale, never
// the process locale), White_Space trimming, UTF-8 validation and lossy
// decoding, and ASCII-only case helpers. Pure functions; thread-safe.
#ifndef TAVROLINK_PROTOCOL_UNICODE_H_
#define TAVROLINK_PROTOCOL_UNICODE_H_

#include <string>
#include <string_view>

namespace tavrolink::protocol {

// Full Unicode case mapping with the root locale: final sigma handled,
// "ß" upper-cases to "SS", "İ" lower-cases to "i̇". Invalid UTF-8 sequences
// are replaced by U+FFFD first. Throws std::runtime_error only when the ICU
// installation is broken (its case data cannot be loaded).
std::string to_upper_full(std::string_view text);
std::string to_lower_full(std::string_view text);

// ASCII-only lower-casing (A-Z to a-z); every other byte is kept.
std::string ascii_lower(std::string_view text);
// True when a and b are equal once A-Z and a-z are equated.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// `text` without leading and trailing characters of the Unicode White_Space
// property. The view points into `text`. Precondition: valid UTF-8.
std::string_view trim_white_space(std::string_view text);
// The same for ASCII white space only (SP, HT, LF, VT, FF, CR).
std::string_view trim_ascii_white_space(std::string_view text);

bool is_valid_utf8(std::string_view bytes);
// `bytes` as UTF-8 with each maximal invalid subsequence replaced by U+FFFD
// (the substitution Python's errors="replace" makes).
std::string utf8_lossy(std::string_view bytes);

}  // namespace tavrolink::protocol

#endif  // TAVROLINK_PROTOCOL_UNICODE_H_
