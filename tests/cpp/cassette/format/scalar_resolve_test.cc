/*
 * Tests how unquoted scalar texts resolve to a kind and a value, through resolve_plain_scalar and
 * the JSON-value variant resolve_json_plain_scalar. Each row's result goes through render, so one
 * comparison checks kind and value together. Floats are printed with 17 significant digits, so any
 * rounding difference shows.
 */
#include "cassette/format/scalar_resolve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tavrolink::cassette::format {
namespace {

struct Row {
  const char* text;
  PlainKind kind;
  const char* expect;  // value rendered: bool/integer text, float via %.17g
};

// String values all render as "text", so only their kind is compared. Non-finite floats are caught
// before snprintf, so they compare as fixed words.
std::string render(const PlainScalar& s) {
  switch (s.kind) {
    case PlainKind::Null: return "null";
    case PlainKind::Bool: return s.boolean ? "true" : "false";
    case PlainKind::Unsigned: return std::to_string(s.unsigned_value);
    case PlainKind::Negative: return std::to_string(s.negative_value);
    case PlainKind::Float: {
      if (std::isnan(s.float_value)) return "nan";
      if (std::isinf(s.float_value)) return s.float_value > 0 ? "inf" : "-inf";
      char buf[64];
      snprintf(buf, sizeof buf, "%.17g", s.float_value);
      return buf;
    }
    case PlainKind::String: return "text";
  }
  // Reached only for a kind outside the listed enumerators.
  return "?";
}

// Null accepts "", "~" and any casing of null, and only true and false in any casing are booleans.
// Words such as yes, on and y stay strings.
TEST(ScalarResolve, Table) {
  // Prefixed numerals that overflow stay text, but decimal overflow turns into a float. For
  // example, "-9223372036854775809" is one below the int64 minimum and becomes
  // -9.2233720368547758e+18. A leading zero, as in "0200", gives the float 200. Only the dotted
  // ".inf"/".nan" forms are non-finite: 1e400 overflows to inf and 1e-400 underflows to 0, while
  // ".5e400" stays a string.
  const Row rows[] = {
      {"", PlainKind::Null, "null"},
      {"~", PlainKind::Null, "null"},
      {"NuLL", PlainKind::Null, "null"},
      {"True", PlainKind::Bool, "true"},
      {"FALSE", PlainKind::Bool, "false"},
      {"yes", PlainKind::String, "text"},
      {"on", PlainKind::String, "text"},
      {"y", PlainKind::String, "text"},
      {"0", PlainKind::Unsigned, "0"},
      {"-0", PlainKind::Unsigned, "0"},
      {"+5", PlainKind::Unsigned, "5"},
      {"1_000", PlainKind::Unsigned, "1000"},
      {"1__000", PlainKind::String, "text"},
      {"_1", PlainKind::String, "text"},
      {"1_", PlainKind::String, "text"},
      {"0x1F", PlainKind::Unsigned, "31"},
      {"0X1f", PlainKind::Unsigned, "31"},
      {"-0b11", PlainKind::Negative, "-3"},
      {"0o17", PlainKind::Unsigned, "15"},
      {"0x", PlainKind::String, "text"},
      {"0xG", PlainKind::String, "text"},
      {"0x10000000000000000", PlainKind::String, "text"},
      {"18446744073709551615", PlainKind::Unsigned, "18446744073709551615"},
      {"18446744073709551616", PlainKind::Float, "1.8446744073709552e+19"},
      {"-9223372036854775808", PlainKind::Negative, "-9223372036854775808"},
      {"-9223372036854775809", PlainKind::Float, "-9.2233720368547758e+18"},
      {"0200", PlainKind::Float, "200"},
      {"1e3", PlainKind::Float, "1000"},
      {"1.5", PlainKind::Float, "1.5"},
      {"-2.5e-3", PlainKind::Float, "-0.0025000000000000001"},
      {".5", PlainKind::Float, "0.5"},
      {"1.", PlainKind::Float, "1"},
      {"1e", PlainKind::String, "text"},
      {".", PlainKind::String, "text"},
      {".inf", PlainKind::Float, "inf"},
      {"-.INF", PlainKind::Float, "-inf"},
      {"+.Inf", PlainKind::Float, "inf"},
      {".NaN", PlainKind::Float, "nan"},
      {"inf", PlainKind::String, "text"},
      {"nan", PlainKind::String, "text"},
      {"1e400", PlainKind::Float, "inf"},
      {".5e400", PlainKind::String, "text"},
      {"1e-400", PlainKind::Float, "0"},
      {"1.2.3", PlainKind::String, "text"},
      {"2024-05-01T10:00:00Z", PlainKind::String, "text"},
      {"+", PlainKind::String, "text"},
      {"-", PlainKind::String, "text"},
      {"tru", PlainKind::String, "text"},
      {"1_000.5", PlainKind::String, "text"},
  };
  // SCOPED_TRACE labels each failure with the input text.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const PlainScalar s = resolve_plain_scalar(row.text);
    EXPECT_EQ(s.kind, row.kind);
    EXPECT_EQ(render(s), row.expect);
  }
}

// Inside JSON values a prefixed numeral may hold single underscores between
// two digits of its base; everywhere else such a text stays text.
TEST(ScalarResolve, JsonValuesTakeUnderscoresInPrefixedNumerals) {
  // An underscore is accepted only between two digits valid in the base, so "0b1_2" fails on the
  // 2. Leading, doubled and trailing underscores also fail.
  const Row rows[] = {
      {"0x1_0", PlainKind::Unsigned, "16"},
      {"0b1_1", PlainKind::Unsigned, "3"},
      {"0o1_7", PlainKind::Unsigned, "15"},
      {"-0B1_1", PlainKind::Negative, "-3"},
      {"0x_1", PlainKind::String, "text"},
      {"0x1__0", PlainKind::String, "text"},
      {"0x1_", PlainKind::String, "text"},
      {"0b1_2", PlainKind::String, "text"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const PlainScalar s = resolve_json_plain_scalar(row.text);
    EXPECT_EQ(s.kind, row.kind);
    EXPECT_EQ(render(s), row.expect);
    // The general resolver leaves every one of these texts a string.
    EXPECT_EQ(resolve_plain_scalar(row.text).kind, PlainKind::String);
  }
  // Every other text resolves as by the general rules.
  for (const char* text : {"", "true", "1_000", "0x1F", "-0b11", "0200", "1e3", ".inf", "x"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(render(resolve_json_plain_scalar(text)), render(resolve_plain_scalar(text)));
  }
}

// finite is false for ".inf" and for 1e999, which overflows a double; 1e300 is within range and
// stays finite.
TEST(ScalarResolve, NonFiniteFlag) {
  EXPECT_FALSE(resolve_plain_scalar(".inf").finite);
  EXPECT_FALSE(resolve_plain_scalar("1e999").finite);
  EXPECT_TRUE(resolve_plain_scalar("1e300").finite);
}

}  // namespace
}  // namespace tavrolink::cassette::format
