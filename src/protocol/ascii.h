// ASCII-only text helpers: case folding and comparison (A-Z and a-z only,
// every other byte kept), the ASCII test and ASCII white space. The places
// whose rules say "ignoring ASCII case" use these; full Unicode case mapping
// is in unicode.h. Pure functions; any thread.
#ifndef TAVROLINK_PROTOCOL_ASCII_H_
#define TAVROLINK_PROTOCOL_ASCII_H_

#include <string>
#include <string_view>

namespace tavrolink::protocol {

// `c` with A-Z mapped to a-z (ascii_lower_char) or a-z to A-Z
// (ascii_upper_char); every other byte unchanged.
constexpr char ascii_lower_char(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char ascii_upper_char(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// `text` with A-Z lower-cased (ascii_lower) or a-z upper-cased
// (ascii_upper); every other byte is kept.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
// True when a and b are equal once A-Z and a-z are equated.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// True when every byte of `bytes` is below 0x80 (the empty text included).
bool is_ascii(std::string_view bytes);

// SP, HT, LF, VT, FF and CR.
constexpr bool is_ascii_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
// `text` without leading and trailing ASCII white space; points into `text`.
std::string_view trim_ascii_white_space(std::string_view text);

}  // namespace tavrolink::protocol

#endif  // TAVROLINK_PROTOCOL_ASCII_H_
