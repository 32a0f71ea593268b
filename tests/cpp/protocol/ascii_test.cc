// ASCII upper-casing, the ASCII test and hex digit values (the ASCII
// lower-casing and comparison rows are in unicode_test.cc).
#include "protocol/ascii.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/hex_digit.h"

namespace tavrolink::protocol {
namespace {

TEST(AsciiTest, UpperCasingKeepsEveryOtherByte) {
  EXPECT_EQ(ascii_upper("get \xC3\xA9[z]"), "GET \xC3\xA9[Z]");
  EXPECT_EQ(ascii_upper_char('`'), '`');
  EXPECT_EQ(ascii_upper_char('{'), '{');
  EXPECT_EQ(ascii_lower_char('@'), '@');
  EXPECT_EQ(ascii_lower_char('['), '[');
}

TEST(AsciiTest, IsAsciiAtEveryLengthAndPosition) {
  // Lengths around the 32-byte stride, with one high byte at each position.
  for (std::size_t n = 0; n <= 70; ++n) {
    const std::string plain(n, 'a');
    EXPECT_TRUE(is_ascii(plain)) << n;
    for (std::size_t at = 0; at < n; ++at) {
      std::string text = plain;
      text[at] = '\x80';
      EXPECT_FALSE(is_ascii(text)) << n << " " << at;
    }
  }
  EXPECT_TRUE(is_ascii(std::string("\x00\x7f", 2)));
}

TEST(HexDigitTest, EveryByte) {
  for (int c = 0; c < 256; ++c) {
    int expected = -1;
    if (c >= '0' && c <= '9') expected = c - '0';
    if (c >= 'a' && c <= 'f') expected = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') expected = c - 'A' + 10;
    EXPECT_EQ(hex_digit_value(static_cast<char>(c)), expected) << c;
  }
}

}  // namespace
}  // namespace tavrolink::protocol
