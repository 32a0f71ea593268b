/*
 * Implements the ASCII helpers: folding copies the text and changes bytes in place, comparison
 * folds byte by byte, and the ASCII test checks high bits.
 */
#include "protocol/ascii.h"

#include <cstdint>
#include <cstring>

namespace tavrolink::protocol {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower_char(c);
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper_char(c);
  return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  // Folding never changes length, so different sizes can never be equal.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower_char(a[i]) != ascii_lower_char(b[i])) return false;
  }
  return true;
}

bool is_ascii(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  // Thirty-two bytes at a time: bodies and headers are mostly ASCII.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  while (n >= 32) {
    std::uint64_t w[4];
    // memcpy reads unaligned bytes legally; a byte at or above 0x80 sets a high bit in the OR.
    std::memcpy(w, p, sizeof w);
    if (((w[0] | w[1] | w[2] | w[3]) & kHighBits) != 0) return false;
    p += 32;
    n -= 32;
  }
  // The fewer than 32 bytes left are tested one at a time.
  for (; n > 0; --n, ++p) {
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  }
  return true;
}

std::string_view trim_ascii_white_space(std::string_view text) {
  std::size_t start = 0;
  std::size_t end = text.size();
  while (start < end && is_ascii_white_space(text[start])) ++start;
  while (end > start && is_ascii_white_space(text[end - 1])) --end;
  // All-white-space text leaves start equal to end, giving an empty view.
  return text.substr(start, end - start);
}

}  // namespace tavrolink::protocol
