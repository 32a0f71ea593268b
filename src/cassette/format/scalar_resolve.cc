/*
 * Classifies the text of a plain scalar in a fixed order of stages. The stages are: null-like, a
 * first-byte filter, boolean, sign removal, integer, ".inf"/".nan", and a decimal float checked by
 * syntax and converted with strtod_l in the C locale. The two public entry points differ only in
 * whether prefixed numerals may hold underscores. Integer parsing accumulates into a 64-bit
 * magnitude with an overflow check, then make_integer applies the sign and the signed range.
 * Decimal overflow falls through to the float rule, while prefixed overflow ends as text.
 */
#include "cassette/format/scalar_resolve.h"

#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <limits>
#include <string>

#include "protocol/ascii.h"
#include "protocol/hex_digit.h"

namespace tavrolink::cassette::format {
namespace {

using protocol::ascii_lower_char;
using protocol::equals_ignore_ascii_case;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of `c` as a digit of `base` (at most 16), or -1.
int digit_value(char c, int base) {
  // A value at or above `base` becomes -1, so '9' in base 8 or 'f' in base 10 is rejected.
  const int v = protocol::hex_digit_value(c);
  return v < base ? v : -1;
}

// Zero and positive magnitudes become Unsigned, so "-0" resolves to Unsigned 0. Negative
// magnitudes up to 2^63 become Negative. 2^63 itself maps straight to INT64_MIN, because negating
// it as int64 would overflow. Anything larger sets *fits to false and leaves r as the String
// default.
PlainScalar make_integer(bool negative, std::uint64_t magnitude, bool* fits) {
  PlainScalar r;
  *fits = true;
  if (!negative || magnitude == 0) {
    r.kind = PlainKind::Unsigned;
    r.unsigned_value = magnitude;
    return r;
  }
  constexpr std::uint64_t kMaxNegativeMagnitude = std::uint64_t{1} << 63;
  if (magnitude > kMaxNegativeMagnitude) {
    *fits = false;
    return r;
  }
  r.kind = PlainKind::Negative;
  r.negative_value = magnitude == kMaxNegativeMagnitude
                         ? std::numeric_limits<std::int64_t>::min()
                         : -static_cast<std::int64_t>(magnitude);
  return r;
}

// Accumulates digits of `base` into *value; false on overflow.
bool accumulate(std::uint64_t* value, int digit, int base) {
  const std::uint64_t b = static_cast<std::uint64_t>(base);
  // Rejects the step before it could wrap. In base 10, value 1844674407370955161 with digit 5
  // passes and gives UINT64_MAX, but with digit 6 the limit is (max-6)/10 = 1844674407370955160,
  // and the step fails.
  if (*value > (std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(digit)) / b) {
    return false;
  }
  *value = *value * b + static_cast<std::uint64_t>(digit);
  return true;
}

enum class IntOutcome { NotInteger, Integer, DecimalOverflow, PrefixedOverflow };

// `prefixed_underscores`: a prefixed numeral may hold single underscores
// between two digits of its base (the JSON-value rule).
IntOutcome parse_integer(std::string_view body, bool negative, bool prefixed_underscores,
                         PlainScalar* out) {
  if (body.empty()) return IntOutcome::NotInteger;
  // Requires a third byte, so "0x" alone is not prefixed and is rejected by the decimal rule
  // below. After an overflow the scan goes on, so a later invalid digit still yields NotInteger.
  if (body.size() > 2 && body[0] == '0') {
    const int base = integer_prefix_base(body[1]);
    if (base != 0) {
      std::uint64_t value = 0;
      bool overflow = false;
      bool prev_digit = false;
      for (std::size_t i = 2; i < body.size(); ++i) {
        // "0x1_0" gives 16. "0x_1" has no previous digit, and in "0x1__0" and "0x1_" the next byte
        // is not a digit, so that '_' reaches digit_value and the result is NotInteger.
        if (body[i] == '_' && prefixed_underscores && prev_digit && i + 1 < body.size() &&
            digit_value(body[i + 1], base) >= 0) {
          prev_digit = false;
          continue;
        }
        const int d = digit_value(body[i], base);
        if (d < 0) return IntOutcome::NotInteger;
        prev_digit = true;
        if (!overflow && !accumulate(&value, d, base)) overflow = true;
      }
      if (overflow) return IntOutcome::PrefixedOverflow;
      bool fits;
      PlainScalar r = make_integer(negative, value, &fits);
      if (!fits) return IntOutcome::PrefixedOverflow;
      *out = r;
      return IntOutcome::Integer;
    }
  }
  // Decimal: "0" alone, or 1-9 then digits with single underscores between digits.
  if (body[0] == '0' && body.size() != 1) return IntOutcome::NotInteger;
  std::uint64_t value = 0;
  bool overflow = false;
  bool prev_digit = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '_') {
      // "1_000" is 1000, while "_1", "1_" and "1__0" are not integers.
      if (!prev_digit || i + 1 >= body.size() || !is_digit(body[i + 1])) return IntOutcome::NotInteger;
      prev_digit = false;
      continue;
    }
    if (!is_digit(c)) return IntOutcome::NotInteger;
    prev_digit = true;
    if (!overflow && !accumulate(&value, c - '0', 10)) overflow = true;
  }
  if (overflow) return IntOutcome::DecimalOverflow;
  bool fits;
  PlainScalar r = make_integer(negative, value, &fits);
  if (!fits) return IntOutcome::DecimalOverflow;
  *out = r;
  return IntOutcome::Integer;
}

// Digits with an optional fraction and exponent, or "." and digits.
bool is_decimal_float_syntax(std::string_view body) {
  std::size_t i = 0;
  const std::size_t n = body.size();
  std::size_t int_digits = 0;
  while (i < n && is_digit(body[i])) { ++i; ++int_digits; }
  std::size_t frac_digits = 0;
  if (i < n && body[i] == '.') {
    ++i;
    while (i < n && is_digit(body[i])) { ++i; ++frac_digits; }
  }
  // A lone "." fails, and so does an exponent with no mantissa ("e5"); "1." and ".5" both pass.
  if (int_digits == 0 && frac_digits == 0) return false;
  if (i < n && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < n && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < n && is_digit(body[i])) { ++i; ++exp_digits; }
    if (exp_digits == 0) return false;
  }
  return i == n;
}

locale_t c_locale() {
  // Built once as a function-local static and passed to strtod_l, so '.' is the decimal point
  // whatever locale the process has set.
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

PlainScalar resolve(std::string_view text, bool prefixed_underscores) {
  PlainScalar r;
  if (is_null_like_plain(text)) {
    r.kind = PlainKind::Null;
    return r;
  }
  // Indexing is sound because the null-like test already took the empty text.
  const char c0 = text[0];
  // Only texts starting with these can be anything but text.
  if (!(is_digit(c0) || c0 == '+' || c0 == '-' || c0 == '.' || c0 == 't' || c0 == 'T' ||
        c0 == 'f' || c0 == 'F')) {
    return r;
  }
  if (equals_ignore_ascii_case(text, "true") || equals_ignore_ascii_case(text, "false")) {
    r.kind = PlainKind::Bool;
    r.boolean = ascii_lower_char(c0) == 't';
    return r;
  }
  bool negative = false;
  std::string_view body = text;
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // A lone "+" or "-" is text.
  if (body.empty()) return r;
  switch (parse_integer(body, negative, prefixed_underscores, &r)) {
    case IntOutcome::Integer: return r;
    // A prefixed numeral that overflows becomes text at once and never reaches the float rule,
    // while a decimal one does.
    case IntOutcome::PrefixedOverflow: return PlainScalar{};
    case IntOutcome::NotInteger:
    case IntOutcome::DecimalOverflow: break;
  }
  // The returns below rely on r being the String default.
  r = PlainScalar{};
  if (equals_ignore_ascii_case(body, ".inf")) {
    r.kind = PlainKind::Float;
    r.finite = false;
    r.float_value = negative ? -std::numeric_limits<double>::infinity()
                             : std::numeric_limits<double>::infinity();
    return r;
  }
  if (equals_ignore_ascii_case(body, ".nan")) {
    r.kind = PlainKind::Float;
    r.finite = false;
    // The sign is dropped for NaN, so "-.nan" gives the same value as ".nan".
    r.float_value = std::numeric_limits<double>::quiet_NaN();
    return r;
  }
  if (!is_decimal_float_syntax(body)) return r;
  // The whole text, sign included, is converted, so "-1e3" gives -1000.0.
  const std::string copy(text);  // strtod needs a terminated text
  const double d = strtod_l(copy.c_str(), nullptr, c_locale());
  // Overflow comes back as infinity: "1e999" ends as Float with finite false, and
  // "99999999999999999999" (a decimal integer overflow) ends as the finite 1e20.
  if (std::isinf(d) && !is_digit(body[0])) return r;  // ".5e999": text
  r.kind = PlainKind::Float;
  r.float_value = d;
  r.finite = std::isfinite(d);
  return r;
}

}  // namespace

bool is_null_like_plain(std::string_view text) {
  return text.empty() || text == "~" || equals_ignore_ascii_case(text, "null");
}

PlainScalar resolve_plain_scalar(std::string_view text) { return resolve(text, false); }

// Differs from resolve_plain_scalar only in allowing single underscores between digits of prefixed
// numerals.
PlainScalar resolve_json_plain_scalar(std::string_view text) { return resolve(text, true); }

}  // namespace tavrolink::cassette::format
