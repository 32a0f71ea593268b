// JsonValue equality and the seeded key hash.
#include <string>

#include <gtest/gtest.h>

#include "protocol/json_value.h"

namespace tavrolink::protocol {
namespace {

JsonValue parse(std::string_view text) {
  JsonValue v;
  std::string error;
  EXPECT_TRUE(parse_json(text, &v, &error)) << text << ": " << error;
  return v;
}

// Kind matters: integer 1 and float 1.0 differ. "0" and "-0" match because both read as unsigned
// 0, and 0.0 equals -0.0. Objects compare by members regardless of order, while arrays compare in
// order.
TEST(JsonValueEqualityTest, Table) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } rows[] = {
      {"1", "1.0", false},
      {"-1", "-1", true},
      {"-1", "-1.0", false},
      {"0.0", "-0.0", true},
      {"0", "-0", true},
      {"0", "0.0", false},
      {"1", "2", false},
      {"18446744073709551615", "18446744073709551615", true},
      {"null", "null", true},
      {"null", "false", false},
      {"true", "true", true},
      {"true", "false", false},
      {"\"a\"", "\"a\"", true},
      {"\"a\"", "\"A\"", false},
      {"\"1\"", "1", false},
      {"[1, 2]", "[1, 2]", true},
      {"[1, 2]", "[2, 1]", false},
      {"[1, 2]", "[1, 2, 3]", false},
      {"[]", "{}", false},
      {R"({"a": 1, "b": 2})", R"({"b": 2, "a": 1})", true},
      {R"({"a": 1, "b": 2})", R"({"a": 1, "b": 2, "c": 3})", false},
      {R"({"a": 1, "b": 2, "c": 3})", R"({"a": 1, "b": 2})", false},
      {R"({"a": 1})", R"({"b": 1})", false},
      {R"({"a": [1, {"x": 1.5}]})", R"({"a": [1, {"x": 1.5}]})", true},
      {R"({"a": [1, {"x": 1.5}]})", R"({"a": [1, {"x": 1}]})", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
    const JsonValue a = parse(row.a);
    const JsonValue b = parse(row.b);
    EXPECT_EQ(a == b, row.equal);
    EXPECT_EQ(b == a, row.equal);
    // Both operand orders and the free function json_values_equal must agree with the row, so a
    // one-sided comparison would show up here.
    EXPECT_EQ(json_values_equal(a, b), row.equal);
  }
}

TEST(JsonValueEqualityTest, CopiesAreDeepAndEqual) {
  JsonValue original = parse(R"({"a": [1, {"b": "c"}]})");
  JsonValue copy = original;
  EXPECT_TRUE(copy == original);
  // The copy's nested array gains an element while the original's stays at two, so copying
  // duplicated the nested containers rather than sharing them.
  copy.as_object()["a"].as_array().push_back(JsonValue::null());
  EXPECT_FALSE(copy == original);
  EXPECT_EQ(original.as_object().at("a").as_array().size(), 2u);
}

TEST(SeededStringHashTest, IsStableWithinTheProcessAndSpreadsKeys) {
  SeededStringHash h;
  EXPECT_EQ(h("key"), h(std::string("key")));
  EXPECT_NE(h("key"), h("kex"));
  // An empty key and a single NUL byte must hash apart, so embedded NUL bytes count as content.
  EXPECT_NE(h(""), h(std::string_view("\0", 1)));
  // Keys differing in one position land in many distinct buckets of 64.
  bool seen[64] = {};
  int distinct = 0;
  for (int i = 0; i < 256; ++i) {
    std::string key = "header-" + std::to_string(i);
    // The 256 keys "header-0" to "header-255" differ only in their suffix and must fall into more
    // than 50 of the 64 buckets.
    std::size_t b = h(key) % 64;
    if (!seen[b]) ++distinct;
    seen[b] = true;
  }
  EXPECT_GT(distinct, 50);
}

TEST(SeededStringHashTest, ObjectLookupUsesViews) {
  JsonValue v = parse(R"({"alpha": 1, "beta": 2})");
  const JsonObject& o = v.as_object();
  // The lookup passes a std::string_view key straight to find on the object.
  auto it = o.find(std::string_view("beta"));
  ASSERT_NE(it, o.end());
  EXPECT_EQ(it->second.as_unsigned(), 2u);
}

}  // namespace
}  // namespace tavrolink::protocol
