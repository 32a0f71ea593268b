// The compact JSON writer and the shared float text rule.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "protocol/json_value.h"

namespace tavrolink::protocol {
namespace {

// Formats one double into a fresh string through format_json_float.
std::string float_text(double d) {
  std::string out;
  format_json_float(d, &out);
  return out;
}

// Magnitudes from 1e-5 to just below 1e16 are written as plain decimals, with ".0" added to
// integral ones. Outside that range the exponent form is used, with no "+" and no ".0", as in 1e16
// or 1e-6. Digits stop short of the exact value: 2^60, exactly 1152921504606846976, is written
// 1.152921504606847e18.
TEST(FormatJsonFloatTest, Table) {
  const struct {
    double value;
    const char* text;
  } rows[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-1.0, "-1.0"},
      {100.0, "100.0"},
      {0.5, "0.5"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {-0.00001, "-0.00001"},
      {0.000015, "0.000015"},
      {0.000001, "1e-6"},
      {0.0000015, "1.5e-6"},
      {1.5e-7, "1.5e-7"},
      {-1.5e-7, "-1.5e-7"},
      {1234567890123456.0, "1234567890123456.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {-1e16, "-1e16"},
      {1.5e16, "1.5e16"},
      {-2.5e20, "-2.5e20"},
      {123456.789, "123456.789"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {1.0 / 3.0, "0.3333333333333333"},
      {std::ldexp(1.0, 60), "1.152921504606847e18"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(float_text(row.value), row.text);
  }
}

TEST(FormatJsonFloatTest, RoundTripsThroughTheReader) {
  std::mt19937_64 rng(12345);
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = rng();
    double d;
    // Random 64-bit patterns reinterpreted as doubles reach subnormals, huge exponents and
    // negative values alike; NaN and infinity patterns are skipped.
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    const std::string text = float_text(d);
    JsonValue v;
    std::string error;
    ASSERT_TRUE(parse_json(text, &v, &error)) << text << ": " << error;
    // The reader must return Float even for integral values, which the ".0" suffix or exponent
    // form provides. memcmp compares bits, so a -0.0 coming back as 0.0 would fail.
    ASSERT_EQ(v.kind(), JsonKind::Float) << text;
    const double back = v.as_float();
    ASSERT_EQ(std::memcmp(&d, &back, sizeof d), 0) << text;
  }
}

TEST(JsonWriterTest, WritesCompactText) {
  JsonObject o;
  o.insert_or_assign("b", JsonValue::array({JsonValue::unsigned_int(1), JsonValue::negative_int(-2),
                                            JsonValue::floating(3.0), JsonValue::null()}));
  o.insert_or_assign("a", JsonValue::boolean(false));
  o.insert_or_assign("", JsonValue::object());
  // Members come out in insertion order (b, then a, then the empty key), and the float 3.0 keeps
  // its ".0" beside the integers.
  EXPECT_EQ(to_json(JsonValue::object(std::move(o))), R"({"b":[1,-2,3.0,null],"a":false,"":{}})");
  EXPECT_EQ(to_json(JsonValue::unsigned_int(18446744073709551615ULL)), "18446744073709551615");
  EXPECT_EQ(to_json(JsonValue::negative_int(std::numeric_limits<std::int64_t>::min())),
            "-9223372036854775808");
}

TEST(JsonWriterTest, EscapesStrings) {
  const struct {
    std::string value;
    std::string text;
  } rows[] = {
      {"plain", R"("plain")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f caf\xC3\xA9 \xE2\x80\xA8", "\"\x7f caf\xC3\xA9 \xE2\x80\xA8\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // Starting from "prefix:" shows that write_json appends to the output instead of replacing it.
    std::string out = "prefix:";
    write_json(JsonValue::string(row.value), &out);
    EXPECT_EQ(out, "prefix:" + row.text);
    JsonValue back;
    std::string error;
    ASSERT_TRUE(parse_json(row.text, &back, &error)) << error;
    EXPECT_EQ(back.as_string(), row.value);
  }
}

TEST(JsonWriterTest, RoundTripsDocuments) {
  const char* texts[] = {
      "null", "[]", "{}", R"([1,-1,1.0,-0.0,1e-7,"x",{"k":[true,false]}])",
      R"({"z":{"y":{"x":[[],[{}]]}},"a":"\u0000\n"})",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    JsonValue v;
    std::string error;
    ASSERT_TRUE(parse_json(text, &v, &error)) << error;
    EXPECT_EQ(to_json(v), text);
  }
}

#ifdef NDEBUG
// This test is compiled only when NDEBUG is defined; there, a non-finite double is written as
// null.
TEST(FormatJsonFloatTest, NonFiniteWritesNullInReleaseBuilds) {
  EXPECT_EQ(float_text(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(float_text(std::nan("")), "null");
}
#endif

}  // namespace
}  // namespace tavrolink::protocol
