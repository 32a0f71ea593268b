#include "protocol/white_space.h"

#include "protocol/utf8.h"

namespace tavrolink::protocol {

std::size_t leading_white_space_length(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    const int len = detail::decode_utf8(p + i, text.size() - i, &cp);
    if (len <= 0 || !is_white_space(cp)) break;
    i += static_cast<std::size_t>(len);
  }
  return i;
}

namespace {

// Length of `text` once its trailing White_Space run is cut off.
std::size_t without_trailing_white_space_length(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t end = text.size();
  while (end > 0) {
    // The start of the last character: back over at most three
    // continuation bytes.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (p[start] & 0xC0) == 0x80) --start;
    char32_t cp = 0;
    const int len = detail::decode_utf8(p + start, end - start, &cp);
    if (len <= 0 || start + static_cast<std::size_t>(len) != end || !is_white_space(cp)) break;
    end = start;
  }
  return end;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  const std::size_t start = leading_white_space_length(text);
  const std::string_view rest = text.substr(start);
  return rest.substr(0, without_trailing_white_space_length(rest));
}

}  // namespace tavrolink::protocol
