/*
 * Tests each request matcher and how request_matches_recorded and request_matches combine the
 * matchers a MatchConfig names. Most matchers are checked both directly and through
 * request_matches_recorded with a config naming only that matcher, where the fields left unnamed
 * are made to differ so they cannot affect the result. strip_ignored_json_paths, which the
 * json_body matcher applies to both sides, is tested separately for path syntax, starting path and
 * deep nesting.
 */
#include "matching/request_match.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/records.h"

namespace tavrolink::matching {
namespace {

using protocol::Body;
using protocol::HeaderMap;
using protocol::JsonValue;
using tavrolink::testing::interaction;
using tavrolink::testing::json;
using tavrolink::testing::json_body;
using tavrolink::testing::request;

// Builds a config without validation, so tests can pass empty or unknown matcher names.
MatchConfig config_of(std::vector<std::string> match_on,
                      std::vector<std::string> ignore_json_paths = {}) {
  MatchConfig config;
  config.match_on = std::move(match_on);
  config.ignore_json_paths = std::move(ignore_json_paths);
  return config;
}

TEST(MethodMatcher, IgnoresAsciiCaseOnly) {
  const struct {
    const char* incoming;
    const char* recorded;
    bool expected;
  } rows[] = {
      {"get", "GET", true},
      {"GeT", "GET", true},
      {"GET", "GET", true},
      {"GET ", "GET", false},
      {"GET", "GE", false},
      {"", "", true},
      {"\xC3\x89", "\xC3\xA9", false},          // É against é: not ASCII
      {"\xC3\x89T", "\xC3\x89t", true},         // same non-ASCII bytes, ASCII case differs
      {"stra\xC3\x9F" "e", "STRASSE", false},   // ß is not folded to SS
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.incoming) + " / " + row.recorded);
    EXPECT_EQ(method_matches(row.incoming, row.recorded), row.expected);
    // Only method is named, so the differing URIs / and /x are not compared.
    MatchConfig config = config_of({"method"});
    EXPECT_EQ(request_matches_recorded(request(row.incoming, "/"), request(row.recorded, "/x"),
                                       config),
              row.expected);
  }
}

// Query order, trailing slash, case, a fragment and percent-encoding all make URIs differ.
TEST(UriMatcher, ComparesBytesExactly) {
  const struct {
    const char* incoming;
    const char* recorded;
    bool expected;
  } rows[] = {
      {"/a?x=1&y=2", "/a?x=1&y=2", true},
      {"/a?x=1&y=2", "/a?y=2&x=1", false},
      {"/a", "/a/", false},
      {"/A", "/a", false},
      {"/a#f", "/a", false},
      {"http://h/%41", "http://h/A", false},
  };
  MatchConfig config = config_of({"uri"});
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.incoming) + " / " + row.recorded);
    // The methods differ, but a uri-only config leaves the URI alone to decide.
    EXPECT_EQ(request_matches_recorded(request("GET", row.incoming), request("POST", row.recorded),
                                       config),
              row.expected);
  }
}

// Bodies match only when the kind agrees and the payload is equal: empty text is not empty binary,
// and none is not empty text. JSON 1 differs from 1.0, and object member order is ignored while
// array order is not.
TEST(BodyMatcher, SameVariantAndEqualPayload) {
  const struct {
    const char* name;
    Body a;
    Body b;
    bool expected;
  } rows[] = {
      {"none/none", Body::none(), Body::none(), true},
      {"empty text/empty binary", Body::from_text(""), Body::from_binary(""), false},
      {"text/text", Body::from_text("abc"), Body::from_text("abc"), true},
      {"text differs", Body::from_text("abc"), Body::from_text("abd"), false},
      {"binary/binary", Body::from_binary(std::string("\0\xff", 2)),
       Body::from_binary(std::string("\0\xff", 2)), true},
      {"json 1/json 1.0", json_body("1"), json_body("1.0"), false},
      {"json member order", json_body(R"({"a":1,"b":2})"), json_body(R"({"b":2,"a":1})"), true},
      {"json array order", json_body("[1,2]"), json_body("[2,1]"), false},
      {"json string/text", json_body(R"("abc")"), Body::from_text("abc"), false},
      {"none/empty text", Body::none(), Body::from_text(""), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(bodies_match(row.a, row.b), row.expected);
    MatchConfig config = config_of({"body"});
    EXPECT_EQ(request_matches_recorded(request("GET", "/", {}, row.a),
                                       request("GET", "/", {}, row.b), config),
              row.expected);
  }
}

// Every recorded header must be found in the incoming request with an identical value list, in
// order and byte for byte, while extra incoming headers are ignored. A name is looked up exactly
// first and, only if absent, by comparing fully lower-cased names.
TEST(HeadersMatcher, ExactNameThenLowerCasedFallback) {
  const struct {
    const char* name;
    HeaderMap incoming;
    HeaderMap recorded;
    bool expected;
  } rows[] = {
      {"no recorded headers", {{"A", {"1"}}}, {}, true},
      {"both empty", {}, {}, true},
      {"case fallback", {{"x-id", {"1"}}}, {{"X-Id", {"1"}}}, true},
      {"exact with extra incoming", {{"X-Id", {"1"}}, {"Other", {"z"}}}, {{"X-Id", {"1"}}}, true},
      {"extra value", {{"X-Id", {"1", "2"}}}, {{"X-Id", {"1"}}}, false},
      {"values out of order", {{"X-Id", {"2", "1"}}}, {{"X-Id", {"1", "2"}}}, false},
      {"missing name", {{"Other", {"1"}}}, {{"X-Id", {"1"}}}, false},
      {"empty incoming", {}, {{"X-Id", {"1"}}}, false},
      {"empty value lists", {{"X", {}}}, {{"X", {}}}, true},
      {"empty against one value", {{"X", {""}}}, {{"X", {}}}, false},
      // The exact counterpart is the only one compared.
      {"exact wins over fallback", {{"X-Id", {"2"}}, {"x-id", {"1"}}}, {{"X-Id", {"1"}}}, false},
      // Several names equal once lower-cased: the first in byte order is compared.
      {"first fallback in byte order", {{"X-ID", {"2"}}, {"x-id", {"1"}}}, {{"X-Id", {"1"}}}, false},
      {"first fallback matches", {{"X-ID", {"1"}}, {"x-id", {"2"}}}, {{"X-Id", {"1"}}}, true},
      // Full case mapping: final sigma, dotted capital I.
      {"final sigma", {{"\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", {"v"}}},
       {{"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", {"v"}}}, true},
      {"dotted capital I", {{"i\xCC\x87" "d", {"v"}}}, {{"\xC4\xB0" "D", {"v"}}}, true},
      {"dotted capital I is not plain i", {{"id", {"v"}}}, {{"\xC4\xB0" "D", {"v"}}}, false},
      {"values compare bytes", {{"x-id", {"A"}}}, {{"X-Id", {"a"}}}, false},
      {"every recorded entry needed", {{"a", {"1"}}}, {{"a", {"1"}}, {"b", {"2"}}}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Both sides use method GET and URI /, so only the headers can make the result differ.
    EXPECT_EQ(headers_match(request("GET", "/", row.incoming), request("GET", "/", row.recorded)),
              row.expected);
  }
}

// Ignored paths are stripped from both sides before comparing, so a member present on one side
// only still matches. A nulled element keeps the array's length, so differing lengths still fail.
// Non-JSON bodies are compared for equality, and JSON never matches text, even when the empty path
// nulls the JSON.
TEST(JsonBodyMatcher, IgnoredPathsOnBothSides) {
  const struct {
    const char* name;
    std::vector<std::string> paths;
    Body incoming;
    Body recorded;
    bool expected;
  } rows[] = {
      {"no paths is equality", {}, json_body(R"({"a":1})"), json_body(R"({"a":1})"), true},
      {"no paths, differ", {}, json_body(R"({"a":1})"), json_body(R"({"a":2})"), false},
      {"ts ignored", {"ts"}, json_body(R"({"id":1,"ts":5})"), json_body(R"({"id":1,"ts":9})"),
       true},
      {"ts absent on one side", {"ts"}, json_body(R"({"id":1})"),
       json_body(R"({"id":1,"ts":9})"), true},
      {"other member differs", {"ts"}, json_body(R"({"id":1,"ts":5})"),
       json_body(R"({"id":2,"ts":5})"), false},
      {"element nulled", {"[1]"}, json_body("[1,2,3]"), json_body("[1,9,3]"), true},
      {"lengths differ", {"[1]"}, json_body("[1,2]"), json_body("[1,2,3]"), false},
      {"empty path: any json", {""}, json_body(R"({"a":1})"), json_body("[true]"), true},
      {"empty path: json against text", {""}, json_body(R"("x")"), Body::from_text("x"), false},
      {"text against text", {"a"}, Body::from_text("abc"), Body::from_text("abc"), true},
      {"text differs", {}, Body::from_text("abc"), Body::from_text("abC"), false},
      {"none against none", {"a"}, Body::none(), Body::none(), true},
      {"dotted key and nested member", {"a.b"}, json_body(R"({"a.b":1,"a":{"b":2,"c":3}})"),
       json_body(R"({"a":{"c":3}})"), true},
      {"scalar bodies", {"x"}, json_body("5"), json_body("5"), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(json_body_matches(request("GET", "/", {}, row.incoming),
                                request("GET", "/", {}, row.recorded), row.paths),
              row.expected);
    MatchConfig config = config_of({"json_body"}, row.paths);
    EXPECT_EQ(request_matches_recorded(request("GET", "/", {}, row.incoming),
                                       request("GET", "/", {}, row.recorded), config),
              row.expected);
  }
}

// Paths join member names with dots and positions with [n] and are matched as whole strings: a
// matched member is removed, a matched element becomes null, and the empty path nulls the whole
// value. Both the literal key a.b and member b of a have the path a.b, so both go; matching is
// case-sensitive, and .x matches nothing.
TEST(StripIgnoredJsonPaths, PathSyntax) {
  const struct {
    const char* value;
    std::vector<std::string> paths;
    const char* expected;  // compact JSON, member order significant
  } rows[] = {
      {R"({"id":1,"ts":5})", {"ts"}, R"({"id":1})"},
      {R"({"b":1,"a":2,"c":3})", {"a"}, R"({"b":1,"c":3})"},
      {"[1,2,3]", {"[1]"}, "[1,null,3]"},
      {R"({"items":[{"id":1,"x":2},{"id":3}]})", {"items[0].id"},
       R"({"items":[{"x":2},{"id":3}]})"},
      {R"({"user":{"id":1,"n":2}})", {"user.id"}, R"({"user":{"n":2}})"},
      {R"({"a":{"b":1}})", {""}, "null"},
      {"[[1,2]]", {"[0][1]"}, "[[1,null]]"},
      {R"({"a":[1]})", {"a"}, "{}"},
      {R"({"a":[1,2]})", {"a[1]"}, R"({"a":[1,null]})"},
      {R"({"a.b":1,"a":{"b":2,"c":3}})", {"a.b"}, R"({"a":{"c":3}})"},
      {R"({"a[0]":1,"a":[5,6]})", {"a[0]"}, R"({"a":[null,6]})"},
      {R"("str")", {"x"}, R"("str")"},
      {R"({"a":1})", {}, R"({"a":1})"},
      {R"({"a":1})", {"A"}, R"({"a":1})"},
      // Member "" at the top has the path "", so its member x has the path x.
      {R"({"":{"x":1}})", {"x"}, R"({"":{}})"},
      {R"({"x":1})", {".x"}, R"({"x":1})"},
      {"[{}]", {"[0]"}, "[null]"},
      {R"([{"k":[0,{"z":1}]}])", {"[0].k[1].z"}, R"([{"k":[0,{}]}])"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.value) + " without " + ::testing::PrintToString(row.paths));
    JsonValue value = json(row.value);
    JsonValue before = value;
    JsonValue stripped = strip_ignored_json_paths(value, row.paths, "");
    EXPECT_EQ(protocol::to_json(stripped), row.expected);
    // Stripping returns a new value and leaves its argument unchanged.
    EXPECT_EQ(protocol::to_json(value), protocol::to_json(before));
  }
}

TEST(StripIgnoredJsonPaths, EmptyKeyAtTopLevelHasTheEmptyPath) {
  // The member "" of the top-level object has the path "" too; listing ""
  // nulls the whole value before members are looked at.
  EXPECT_EQ(protocol::to_json(strip_ignored_json_paths(json(R"({"":1,"a":2})"), {""}, "")),
            "null");
  // Below the top, member "" of "a" has the path "a.".
  EXPECT_EQ(
      protocol::to_json(strip_ignored_json_paths(json(R"({"a":{"":1,"b":2}})"), {"a."}, "")),
      R"({"a":{"b":2}})");
}

// The third argument is the path of the value passed in: under user, member id has the path
// user.id, and under xs, element 0 has the path xs[0].
TEST(StripIgnoredJsonPaths, StartsFromTheGivenPath) {
  EXPECT_EQ(protocol::to_json(strip_ignored_json_paths(json(R"({"id":1,"n":2})"), {"user.id"},
                                                       "user")),
            R"({"n":2})");
  EXPECT_EQ(protocol::to_json(strip_ignored_json_paths(json("[1,2]"), {"xs[0]"}, "xs")),
            "[null,2]");
}

// Values reaching the core nest at most 257 levels deep.
TEST(StripIgnoredJsonPaths, DeepNestingIsHandled) {
  // 300 levels of objects wrapped in arrays go beyond the stated 257, so the walk must cope with
  // that depth.
  constexpr int kDepth = 300;
  JsonValue value = JsonValue::string("leaf");
  for (int i = 0; i < kDepth; ++i) {
    protocol::JsonObject object;
    object.emplace("k", std::move(value));
    protocol::JsonArray wrapper;
    wrapper.push_back(JsonValue::object(std::move(object)));
    value = JsonValue::array(std::move(wrapper));
  }
  // Only the second object down loses its k member, leaving an empty object, while the rest of the
  // deep chain stays as it was.
  JsonValue stripped = strip_ignored_json_paths(value, {"[0].k[0].k"}, "");
  ASSERT_TRUE(stripped.is_array());
  const JsonValue& inner = stripped.as_array()[0].as_object().at("k").as_array()[0];
  EXPECT_TRUE(inner.as_object().empty());
  // A path that matches nothing gives a value equal to the input.
  EXPECT_TRUE(strip_ignored_json_paths(value, {"nothing"}, "") == value);
}

TEST(RequestMatches, IndexAndNames) {
  std::vector<protocol::HttpInteraction> list = {interaction("GET", "/a"),
                                                 interaction("POST", "/b")};
  const auto incoming = request("get", "/a");
  MatchConfig defaults;
  EXPECT_TRUE(request_matches(incoming, list, 0, defaults));
  EXPECT_FALSE(request_matches(incoming, list, 1, defaults));
  // Positions at or past the end of the list, including the largest size_t and any position in an
  // empty list, give false.
  EXPECT_FALSE(request_matches(incoming, list, 2, defaults));
  EXPECT_FALSE(request_matches(incoming, list, static_cast<std::size_t>(-1), defaults));
  EXPECT_FALSE(request_matches(incoming, {}, 0, defaults));

  // An empty (unvalidated) list accepts; an unknown name rejects everything.
  EXPECT_TRUE(request_matches(incoming, list, 1, config_of({})));
  // Names are case-sensitive here too: Method is unknown, so the result is false although the uri
  // matcher alone would hold.
  EXPECT_FALSE(request_matches(incoming, list, 0, config_of({"uri", "Method"})));
  EXPECT_FALSE(request_matches(incoming, list, 0, config_of({"nope", "uri"})));

  // All named matchers must hold.
  auto with_body = request("GET", "/a", {}, Body::from_text("x"));
  EXPECT_TRUE(request_matches(with_body, list, 0, config_of({"method", "uri"})));
  // The body matcher fails because the recorded entry's body is not the text x, so the whole match
  // fails.
  EXPECT_FALSE(request_matches(with_body, list, 0, config_of({"method", "uri", "body"})));
}

}  // namespace
}  // namespace tavrolink::matching
