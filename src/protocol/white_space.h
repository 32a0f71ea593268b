// The Unicode White_Space property: the one definition of the set that
// trimming, the `!!binary` scalar rules of the YAML reader and writer, the
// server-sent-event scrubber and the scrubbing regular expressions use, so
// that all of them agree on every code point. Pure; any thread.
#ifndef TAVROLINK_PROTOCOL_WHITE_SPACE_H_
#define TAVROLINK_PROTOCOL_WHITE_SPACE_H_

#include <array>
#include <cstddef>
#include <string_view>

namespace tavrolink::protocol {

struct CodePointRange {
  char32_t first;
  char32_t last;  // inclusive
};

// White_Space as of Unicode 15.0: 25 code points, in ascending order.
inline constexpr CodePointRange kWhiteSpaceRanges[] = {
    {0x09, 0x0D},     {0x20, 0x20},     {0x85, 0x85},     {0xA0, 0xA0},
    {0x1680, 0x1680}, {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F},
    {0x205F, 0x205F}, {0x3000, 0x3000},
};

constexpr bool is_white_space(char32_t c) {
  for (const CodePointRange& r : kWhiteSpaceRanges) {
    if (c < r.first) return false;
    if (c <= r.last) return true;
  }
  return false;
}

// Length in bytes of the run of White_Space characters at the start of
// UTF-8 `text`; the run ends at the first byte that does not begin a
// well-formed White_Space character (invalid bytes end it too).
std::size_t leading_white_space_length(std::string_view text);
// `text` without its leading and trailing White_Space runs (each ends at
// the first byte that does not belong to a well-formed White_Space
// character); points into `text`.
std::string_view trim_white_space(std::string_view text);

namespace detail {

constexpr std::size_t hex_width(char32_t c) {
  std::size_t n = 1;
  while (c >= 16) {
    c >>= 4;
    ++n;
  }
  return n;
}

// "\x{H}" for each code point, "-" between the ends of a range.
constexpr std::size_t white_space_class_length() {
  std::size_t n = 0;
  for (const CodePointRange& r : kWhiteSpaceRanges) {
    n += 4 + hex_width(r.first);
    if (r.last != r.first) n += 1 + 4 + hex_width(r.last);
  }
  return n;
}

constexpr std::size_t put_escape(char32_t c, std::array<char, white_space_class_length()>* out,
                                 std::size_t at) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  (*out)[at++] = '\\';
  (*out)[at++] = 'x';
  (*out)[at++] = '{';
  for (std::size_t k = hex_width(c); k > 0; --k) (*out)[at++] = kDigits[(c >> (4 * (k - 1))) & 0xF];
  (*out)[at++] = '}';
  return at;
}

constexpr std::array<char, white_space_class_length()> make_white_space_class() {
  std::array<char, white_space_class_length()> out{};
  std::size_t at = 0;
  for (const CodePointRange& r : kWhiteSpaceRanges) {
    at = put_escape(r.first, &out, at);
    if (r.last != r.first) {
      out[at++] = '-';
      at = put_escape(r.last, &out, at);
    }
  }
  return out;
}

inline constexpr std::array<char, white_space_class_length()> kWhiteSpaceClassChars =
    make_white_space_class();

}  // namespace detail

// The set as the inside of a regular-expression character class, in the
// "\x{H}" escapes that RE2 reads: "\x{9}-\x{D}\x{20}...\x{3000}".
inline constexpr std::string_view kWhiteSpaceClassBody(detail::kWhiteSpaceClassChars.data(),
                                                       detail::kWhiteSpaceClassChars.size());

}  // namespace tavrolink::protocol

#endif  // TAVROLINK_PROTOCOL_WHITE_SPACE_H_
