// The White_Space set against ICU's property over every code point, the
// leading-run length, and the regular-expression class text.
#include "protocol/white_space.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string>

#include "protocol/utf8.h"

namespace tavrolink::protocol {
namespace {

TEST(WhiteSpaceTest, AgreesWithTheUnicodeProperty) {
  for (char32_t c = 0; c < 0x110000; ++c) {
    ASSERT_EQ(is_white_space(c), static_cast<bool>(u_isUWhiteSpace(static_cast<UChar32>(c))))
        << std::hex << static_cast<unsigned>(c);
  }
}

TEST(WhiteSpaceTest, LeadingRunLength) {
  const struct {
    std::string text;
    std::size_t length;
  } kRows[] = {
      {"", 0},
      {"a ", 0},
      {" \t\n\v\f\ra", 6},
      {"\xC2\x85\xC2\xA0x", 4},
      {"\xE1\x9A\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80!", 18},
      {"\xE2\x80\x8B", 0},       // U+200B ZERO WIDTH SPACE is not White_Space
      {"\xEF\xBB\xBF", 0},       // nor the byte-order mark
      {" \xE2\x80", 1},          // a truncated U+2000 ends the run
      {" \xC2", 1},
      {"   ", 3},
  };
  for (const auto& row : kRows) {
    EXPECT_EQ(leading_white_space_length(row.text), row.length) << row.text;
  }
}

TEST(WhiteSpaceTest, RegexClassText) {
  EXPECT_EQ(kWhiteSpaceClassBody,
            "\\x{9}-\\x{D}\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}-\\x{2029}"
            "\\x{202F}\\x{205F}\\x{3000}");
}

}  // namespace
}  // namespace tavrolink::protocol
