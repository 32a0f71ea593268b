// Lowercase hexadecimal coding of byte strings: the form in which cassette
// files store binary bodies (two lowercase hex digits per byte).
//
// Pure functions of their arguments; any thread may call them at any time.
#ifndef TAVROLINK_BODY_HEX_H_
#define TAVROLINK_BODY_HEX_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "body/bytes_result.h"

namespace tavrolink::body::hex {

// Failure messages of the decoder, in the order in which it tests them.
inline constexpr std::string_view kOddLengthMessage = "odd-length hex string";
inline constexpr std::string_view kNonAsciiMessage = "non-ASCII hex string";
inline constexpr std::string_view kInvalidDigitMessage = "invalid digit found in string";

// Returns two lowercase hex digits for each byte of `bytes`, in order; the
// empty text for no bytes. Never fails.
std::string encode_hex(std::string_view bytes);

// Decodes hex text (inspected byte by byte, not by character) into bytes.
// Fails, with exactly one message and no partial bytes, when:
//   - the byte length is odd: kOddLengthMessage (tested first);
//   - any byte is 0x80 or above: kNonAsciiMessage (whole text scanned
//     before any pair is decoded);
//   - a pair is not a base-16 number: kInvalidDigitMessage. Each pair reads
//     as an unsigned 8-bit number with an optional leading "+", so "+f" is
//     0x0f; digits are 0-9, a-f and A-F; "-" is never a sign.
// The empty text gives no bytes.
BytesResult decode_hex(std::string_view text);

// The decoding state of decode_hex: the text (not owned; it must outlive
// the cursor), the offset of the next pair, the pairs still to decode, and
// the slot where a failing step leaves its message.
struct HexCursor {
  std::string_view text;
  std::size_t offset = 0;
  std::size_t pairs_left = 0;
  std::string message;
};

enum class HexStep : std::uint8_t { Byte, End, Failed };

// One step of decode_hex: with no pairs left returns End; otherwise decodes
// the pair at cursor->offset and returns Byte with the value in *byte,
// advancing the cursor, or Failed with kInvalidDigitMessage in
// cursor->message (the cursor then stays on the failing pair).
// Precondition: cursor->offset + 2 * cursor->pairs_left <= text.size().
HexStep decode_hex_pair(HexCursor* cursor, std::uint8_t* byte);

}  // namespace tavrolink::body::hex

#endif  // TAVROLINK_BODY_HEX_H_
