// Resolution of plain YAML scalars into null, boolean, integer,
// floating-point number or text, by the fixed rules of the cassette reader.
//
// One classifier serves both directions: the reader resolves every plain,
// untagged scalar with it, and the writer writes a text plain only when this
// classifier (among other tests) resolves it back as text, so that no text
// saved plain reloads as a number, a boolean or null. Pure functions; any
// thread may call them.
#ifndef TAVROLINK_CASSETTE_FORMAT_SCALAR_RESOLVE_H_
#define TAVROLINK_CASSETTE_FORMAT_SCALAR_RESOLVE_H_

#include <cstdint>
#include <string_view>

namespace tavrolink::cassette::format {

// The kinds a plain scalar resolves to. Negative holds integers below zero;
// Float holds finite and non-finite numbers (test `finite`).
enum class PlainKind : std::uint8_t { Null, Bool, Unsigned, Negative, Float, String };

struct PlainScalar {
  PlainKind kind = PlainKind::String;
  bool boolean = false;       // Bool
  std::uint64_t unsigned_value = 0;  // Unsigned
  std::int64_t negative_value = 0;   // Negative (always < 0)
  double float_value = 0.0;   // Float
  bool finite = true;         // Float: false for .inf, .nan and overflow
};

// True for the null-like plain texts: empty, "~", or "null" in any ASCII
// letter case.
bool is_null_like_plain(std::string_view text);

// Resolves the text of a plain, untagged scalar, first rule that applies:
//   1. null-like (see above): Null;
//   2. "true" / "false" in any ASCII letter case: Bool (yes, on, y... are text);
//   3. integer: optional sign, then "0" or a digit 1-9 followed by digits with
//      single underscores allowed between two digits; or optional sign,
//      "0x" / "0o" / "0b" (either case) and digits of that base. Values must
//      fit 64 bits (signed when negative). A decimal numeral out of range
//      goes on to rule 4; a prefixed one is text. "-0" is the integer 0;
//   4. floating point: ".inf" / ".nan" (any ASCII case, optional sign) are
//      non-finite; digits with an optional fraction ("." and digits, possibly
//      none) and exponent, or "." with digits, are finite numbers (leading
//      zeros allowed: 0200 is 200.0), except that a numeral beginning with a
//      digit that overflows a double is non-finite (one beginning with "."
//      that overflows is text). "inf" and "nan" without the dot are text;
//   5. anything else: String.
PlainScalar resolve_plain_scalar(std::string_view text);

// The same rules for a plain scalar inside a JSON value (a body's content,
// json_debug, parsed_body), except that a prefixed numeral may also hold
// single underscores between two digits of its base: "0x1_0" is 16 and
// "-0b1_1" is -3, while "0x_1", "0x1__0" and "0x1_" stay text. The writer
// quotes every such text (its number test takes underscores in any numeral).
PlainScalar resolve_json_plain_scalar(std::string_view text);

// The base that the letter after a leading "0" of an integer selects ('x'
// or 'X': 16, 'o' or 'O': 8, 'b' or 'B': 2), or 0 for any other byte. The
// resolver and the writer's number test share it.
constexpr int integer_prefix_base(char letter) {
  switch (letter) {
    case 'x': case 'X': return 16;
    case 'o': case 'O': return 8;
    case 'b': case 'B': return 2;
    default: return 0;
  }
}

}  // namespace tavrolink::cassette::format

#endif  // TAVROLINK_CASSETTE_FORMAT_SCALAR_RESOLVE_H_
