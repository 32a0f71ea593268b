/*
 * Checks the hex codec. encode_hex writes two lowercase digits per byte. decode_hex accepts either
 * letter case and lets '+' stand in as the first character of a pair. It refuses bad input with a
 * fixed message, chosen by which check fails first. decode_hex_pair steps a HexCursor one pair at
 * a time and reports Byte, End or Failed.
 */
#include "body/hex.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrolink::body::hex {
namespace {

// The empty input gives empty output, and each byte becomes exactly two digits, high nibble first.
TEST(EncodeHex, LowercaseTwoDigitsPerByte) {
  EXPECT_EQ(encode_hex(""), "");
  EXPECT_EQ(encode_hex(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
  std::string all;
  // All 256 byte values give 512 characters. The first and last four pairs are pinned, and no
  // character outside lowercase hex appears anywhere.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string hex = encode_hex(all);
  ASSERT_EQ(hex.size(), 512u);
  EXPECT_EQ(hex.substr(0, 8), "00010203");
  EXPECT_EQ(hex.substr(504), "fcfdfeff");
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(DecodeHex, AcceptedInputs) {
  struct Row {
    std::string text;
    std::string bytes;
  };
  // A '+' in the first position of a pair reads as a leading zero digit. So "+f" and "0f" both
  // give 0x0f, and "+9ff" splits into the pairs "+9" and "ff".
  const Row rows[] = {
      {"", ""},
      {"000fa0ff", std::string("\x00\x0f\xa0\xff", 4)},
      {"0F", "\x0f"},
      {"0f", "\x0f"},
      {"+f", "\x0f"},
      {"+F", "\x0f"},
      {"+0", std::string(1, '\0')},
      {"+9ff", "\x09\xff"},
      {"DEADbeef", "\xde\xad\xbe\xef"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("text: \"" + row.text + "\"");
    BytesResult r = decode_hex(row.text);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r.value(), row.bytes);
  }
}

// The checks run in a fixed order: the parity of the length, then a scan of the whole text for
// non-ASCII, then the digits of each pair. "zz\xc3\xa9" has an even length and bad digits before
// its non-ASCII bytes, yet it reports non-ASCII. A '+' anywhere but the start of a pair, or any
// other sign, is an invalid digit. "00zz" fails as a whole and returns no partial bytes.
TEST(DecodeHex, RefusedInputsInOrderOfChecks) {
  struct Row {
    std::string text;
    std::string_view message;
  };
  const Row rows[] = {
      {"abc", kOddLengthMessage},
      {"\xc3\xa9" "a", kOddLengthMessage},  // odd length wins over non-ASCII
      {"\xc3\xa9", kNonAsciiMessage},
      {"zz\xc3\xa9", kNonAsciiMessage},  // whole text scanned before any pair
      {"-f", kInvalidDigitMessage},
      {"++", kInvalidDigitMessage},
      {"+g", kInvalidDigitMessage},
      {"+-", kInvalidDigitMessage},
      {"0x", kInvalidDigitMessage},
      {"g0", kInvalidDigitMessage},
      {"0 ", kInvalidDigitMessage},
      {" 0", kInvalidDigitMessage},
      {"f+", kInvalidDigitMessage},
      {std::string("0\0", 2), kInvalidDigitMessage},
      {"00zz", kInvalidDigitMessage},  // no partial bytes
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("text: \"" + row.text + "\"");
    BytesResult r = decode_hex(row.text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), row.message);
  }
  // Pins the exact message strings, since callers compare against them.
  EXPECT_EQ(kOddLengthMessage, "odd-length hex string");
  EXPECT_EQ(kNonAsciiMessage, "non-ASCII hex string");
  EXPECT_EQ(kInvalidDigitMessage, "invalid digit found in string");
}

TEST(DecodeHexPair, StepsThroughPairsAndStopsAtFailure) {
  // After two Byte steps on "0a+bzz", offset is 4 and pairs_left is 1. So each step advances two
  // characters and uses up one pair. The '+' pair gives 0x0b.
  HexCursor cursor{"0a+bzz", 0, 3, {}};
  std::uint8_t byte = 0;
  ASSERT_EQ(decode_hex_pair(&cursor, &byte), HexStep::Byte);
  EXPECT_EQ(byte, 0x0a);
  ASSERT_EQ(decode_hex_pair(&cursor, &byte), HexStep::Byte);
  EXPECT_EQ(byte, 0x0b);
  EXPECT_EQ(cursor.offset, 4u);
  EXPECT_EQ(cursor.pairs_left, 1u);
  // The third pair "zz" gives Failed and leaves the invalid-digit message in the cursor.
  ASSERT_EQ(decode_hex_pair(&cursor, &byte), HexStep::Failed);
  EXPECT_EQ(cursor.message, kInvalidDigitMessage);

  // A cursor with no pairs left reports End without reading any text.
  HexCursor done{"ff", 2, 0, {}};
  EXPECT_EQ(decode_hex_pair(&done, &byte), HexStep::End);
}

// 4096 bytes, each the top byte of an LCG state, must survive encode then decode. Uppercase input
// comes back lowercase once it is encoded again.
TEST(Hex, RoundTrips) {
  std::string bytes;
  std::uint32_t x = 7;
  for (int i = 0; i < 4096; ++i) {
    x = x * 1664525u + 1013904223u;
    bytes.push_back(static_cast<char>(x >> 24));
  }
  BytesResult back = decode_hex(encode_hex(bytes));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), bytes);

  BytesResult lower = decode_hex("00ff7e");
  ASSERT_TRUE(lower.ok());
  EXPECT_EQ(encode_hex(lower.value()), "00ff7e");
  BytesResult upper = decode_hex("00FF7E");
  ASSERT_TRUE(upper.ok());
  EXPECT_EQ(encode_hex(upper.value()), "00ff7e");
}

}  // namespace
}  // namespace tavrolink::body::hex
