// Hex coding: encoder, pair decoder and the whole-text decoder.
#include "body/hex.h"

#include <array>
#include <cassert>

#include "protocol/hex_digit.h"

namespace tavrolink::body::hex {
namespace {

constexpr char kLowerDigits[] = "0123456789abcdef";
constexpr std::uint8_t kNotADigit = 0xff;

// Value of each byte as a base-16 digit, or kNotADigit.
constexpr std::array<std::uint8_t, 256> make_digit_table() {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const int v = protocol::hex_digit_value(static_cast<char>(c));
    table[c] = v < 0 ? kNotADigit : static_cast<std::uint8_t>(v);
  }
  return table;
}
constexpr std::array<std::uint8_t, 256> kDigitValue = make_digit_table();

std::uint8_t digit_value(char c) {
  // Casting to unsigned char makes bytes 0x80 and above index 128..255 instead of a negative slot.
  return kDigitValue[static_cast<unsigned char>(c)];
}

}  // namespace

std::string encode_hex(std::string_view bytes) {
  // Sized exactly, two digits per byte, and filled in place; no bytes give the empty string.
  std::string out(bytes.size() * 2, '\0');
  char* p = out.data();
  for (unsigned char b : bytes) {
    *p++ = kLowerDigits[b >> 4];
    *p++ = kLowerDigits[b & 0x0f];
  }
  return out;
}

HexStep decode_hex_pair(HexCursor* cursor, std::uint8_t* byte) {
  // With offset 0 and pairs_left = size / 2, as decode_hex sets them, both reads below stay in
  // range.
  assert(cursor->offset + 2 * cursor->pairs_left <= cursor->text.size());
  if (cursor->pairs_left == 0) return HexStep::End;
  const char first = cursor->text[cursor->offset];
  const char second = cursor->text[cursor->offset + 1];
  std::uint8_t value;
  if (first == '+') {
    // A leading plus is a sign; the one character after it is the number.
    const std::uint8_t d = digit_value(second);
    if (d == kNotADigit) {
      cursor->message = kInvalidDigitMessage;
      return HexStep::Failed;
    }
    value = d;
  } else {
    const std::uint8_t hi = digit_value(first);
    const std::uint8_t lo = digit_value(second);
    if (hi == kNotADigit || lo == kNotADigit) {
      cursor->message = kInvalidDigitMessage;
      return HexStep::Failed;
    }
    // "A7" gives hi 10 and lo 7, so (10 << 4) | 7 = 0xa7.
    value = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  *byte = value;
  // The cursor moves only on success, so a failure leaves it on the bad pair.
  cursor->offset += 2;
  --cursor->pairs_left;
  return HexStep::Byte;
}

BytesResult decode_hex(std::string_view text) {
  if (text.size() % 2 != 0) return BytesResult::failure(std::string(kOddLengthMessage));
  for (unsigned char c : text) {
    if (c >= 0x80) return BytesResult::failure(std::string(kNonAsciiMessage));
  }
  HexCursor cursor{text, 0, text.size() / 2, {}};
  // Allocated once at full size; each Byte step uses one pair, so n stays below pairs_left.
  std::string out(cursor.pairs_left, '\0');
  std::size_t n = 0;
  for (;;) {
    std::uint8_t byte = 0;
    switch (decode_hex_pair(&cursor, &byte)) {
      case HexStep::Byte:
        out[n++] = static_cast<char>(byte);
        break;
      case HexStep::End:
        return BytesResult::success(std::move(out));
      case HexStep::Failed:
        // The partly filled out is dropped, so a failure returns no bytes.
        return BytesResult::failure(std::move(cursor.message));
    }
  }
}

}  // namespace tavrolink::body::hex
