// Case mapping, White_Space trimming, UTF-8 validation and lossy decoding.
#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "protocol/unicode.h"

namespace tavrolink::protocol {
namespace {

TEST(CaseMappingTest, FullMappingsWithTheRootLocale) {
  const struct {
    const char* input;
    const char* upper;
    const char* lower;
  } rows[] = {
      {"get", "GET", "get"},
      {"Post", "POST", "post"},
      {"", "", ""},
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3",
       "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ -> οδος with final sigma
      {"stra\xC3\x9F" "e", "STRASSE", "stra\xC3\x9F" "e"},  // ß -> SS
      {"\xC4\xB0", "\xC4\xB0", "i\xCC\x87"},                 // İ -> i̇
      {"i", "I", "i"},  // root locale: no Turkish dotted capital I
      {"\xEF\xAC\x81", "FI", "\xEF\xAC\x81"},  // ligature fi
      {"caf\xC3\xA9", "CAF\xC3\x89", "caf\xC3\xA9"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    // Full mappings can change length, as ß to SS or the ligature to FI, so whole strings are
    // compared rather than character counts.
    EXPECT_EQ(to_upper_full(row.input), row.upper);
    EXPECT_EQ(to_lower_full(row.input), row.lower);
  }
}

TEST(CaseMappingTest, GrowthBeyondTheFirstBufferGuess) {
  // U+0390 upper-cases to three characters (six bytes from two).
  std::string in;
  std::string expected;
  // The 1000 copies make 2000 input bytes that must come out as 6000.
  for (int i = 0; i < 1000; ++i) {
    in += "\xCE\x90";
    expected += "\xCE\x99\xCC\x88\xCC\x81";
  }
  EXPECT_EQ(to_upper_full(in), expected);
}

TEST(CaseMappingTest, InvalidBytesBecomeReplacementCharacters) {
  // Each invalid byte, and a truncated sequence as a whole, becomes one three-byte replacement
  // sequence, while valid letters around it are still mapped.
  EXPECT_EQ(to_upper_full("a\xFF" "b"), "A\xEF\xBF\xBD" "B");
  EXPECT_EQ(to_lower_full("\xE2\x82"), "\xEF\xBF\xBD");
}

TEST(CaseMappingTest, IgnoresTheProcessLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // The name is copied because a later setlocale call may overwrite the text the returned pointer
  // refers to.
  std::string saved = previous ? previous : "C";
  // A failed setlocale leaves the locale unchanged, so skipping here needs no restore.
  if (std::setlocale(LC_ALL, "tr_TR.UTF-8") == nullptr) GTEST_SKIP() << "no Turkish locale";
  EXPECT_EQ(to_upper_full("i"), "I");
  // EXPECT_EQ does not abort the test, so this restore runs even when the check fails.
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(AsciiCaseTest, OnlyAsciiLettersChange) {
  EXPECT_EQ(ascii_lower("Content-TYPE \xC3\x89"), "content-type \xC3\x89");
  EXPECT_TRUE(equals_ignore_ascii_case("Content-Type", "content-type"));
  EXPECT_FALSE(equals_ignore_ascii_case("Content-Type", "content-typ"));
  EXPECT_FALSE(equals_ignore_ascii_case("\xC3\x89", "\xC3\xA9"));
  // '[' and '{' differ only in the 0x20 bit, like an upper and lower letter, yet must not match.
  EXPECT_FALSE(equals_ignore_ascii_case("[", "{"));  // no bit-trick folding of punctuation
  EXPECT_TRUE(equals_ignore_ascii_case("", ""));
}

TEST(TrimTest, WhiteSpaceProperty) {
  const struct {
    std::string input;
    std::string trimmed;
  } rows[] = {
      {"  a b  ", "a b"},
      {"\t\n\v\f\r a \r\n", "a"},
      {"\xE3\x80\x80" "a" "\xC2\xA0", "a"},           // U+3000, U+00A0
      {"\xC2\x85" "a" "\xE2\x80\xA8\xE2\x80\xA9", "a"},  // NEL, LS, PS
      {"\xE2\x80\x8B" "a" "\xE2\x80\x8B", "\xE2\x80\x8B" "a" "\xE2\x80\x8B"},  // U+200B stays
      {"\xEF\xBB\xBF" "a", "\xEF\xBB\xBF" "a"},       // BOM is not White_Space
      {"   ", ""},
      {"", ""},
      {"\xC3\xA9", "\xC3\xA9"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    // Trimming follows the White_Space property at both ends. Inner spaces stay, and so do
    // non-White_Space characters such as U+200B or a BOM.
    EXPECT_EQ(trim_white_space(row.input), row.trimmed);
  }
}

TEST(TrimTest, AsciiWhiteSpaceOnly) {
  EXPECT_EQ(trim_ascii_white_space(" \t\n\v\f\ra b\r\n"), "a b");
  // Only ASCII whitespace is removed, so the no-break space bytes at both ends stay.
  EXPECT_EQ(trim_ascii_white_space("\xC2\xA0" "a" "\xC2\xA0"), "\xC2\xA0" "a" "\xC2\xA0");
  EXPECT_EQ(trim_ascii_white_space("   "), "");
}

// Valid text passes unchanged, noncharacters up to U+10FFFF included. Overlong, surrogate and
// out-of-range forms give one replacement per byte. A truncated but well-started sequence gives
// one replacement for all its bytes, and the character after it, as the two-byte one after
// "\xF0\x9F\x98", is kept intact.
TEST(Utf8Test, ValidationAndLossyDecoding) {
  const struct {
    std::string input;
    bool valid;
    std::string lossy;
  } rows[] = {
      {"", true, ""},
      {"abc", true, "abc"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", true, "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"\xEF\xBF\xBF", true, "\xEF\xBF\xBF"},
      {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
      {"a\x80" "b", false, "a\xEF\xBF\xBD" "b"},
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong: two bad bytes
      {"\xE0\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xE2\x82", false, "\xEF\xBF\xBD"},                          // truncated: one maximal subpart
      {"\xE2\x82" "a", false, "\xEF\xBF\xBD" "a"},
      {"\xF0\x9F\x98", false, "\xEF\xBF\xBD"},
      {"\xF0\x9F\x98\xC3\xA9", false, "\xEF\xBF\xBD\xC3\xA9"},
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF5\xFF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC2", false, "\xEF\xBF\xBD"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.input));
    EXPECT_EQ(is_valid_utf8(row.input), row.valid);
    EXPECT_EQ(utf8_lossy(row.input), row.lossy);
  }
}

TEST(Utf8Test, InvalidByteAtEveryPositionOfALongAsciiRun) {
  for (std::size_t pos = 0; pos < 40; ++pos) {
    SCOPED_TRACE(pos);
    std::string text(40, 'a');
    // At each of 40 positions, 0xC3 followed by 'a' is one bad byte. It becomes one replacement
    // sequence, and the 'a' after it survives.
    text[pos] = '\xC3';  // a lead byte followed by ASCII: one bad byte
    EXPECT_FALSE(is_valid_utf8(text));
    std::string expected(40, 'a');
    expected.replace(pos, 1, "\xEF\xBF\xBD");
    EXPECT_EQ(utf8_lossy(text), expected);
    text[pos] = 'b';
    // Putting an ASCII letter back at that position makes the same text valid again.
    EXPECT_TRUE(is_valid_utf8(text));
  }
}

}  // namespace
}  // namespace tavrolink::protocol
