/*
 * Tests the order in which cassette interactions are written out. output_order sorts indices by
 * configured match_on keys when a config is given, then by per-interaction ranks when a rank
 * vector of matching length is given, and then by index. body_sort_key and write_canonical_json
 * supply the body part of a key. JSON is rendered with members sorted bytewise and ignored paths
 * dropped or nulled, text is used as is, and binary is shown as lowercase hex.
 */
#include "cassette/ordering.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cassette/store.h"
#include "testing/records.h"

namespace tavrolink::cassette {
namespace {

using protocol::Body;
using protocol::HttpInteraction;
using tavrolink::testing::interaction;
using tavrolink::testing::json;
using tavrolink::testing::json_body;
using tavrolink::testing::request;

using Order = std::vector<std::size_t>;
using Ranks = std::vector<std::uint64_t>;

// Sets only match_on and ignore_json_paths; every other field keeps its default.
matching::MatchConfig sort_on(std::vector<std::string> match_on,
                              std::vector<std::string> ignore_json_paths = {}) {
  matching::MatchConfig config;
  config.match_on = std::move(match_on);
  config.ignore_json_paths = std::move(ignore_json_paths);
  return config;
}

Cassette cassette_of(std::vector<HttpInteraction> list) {
  Cassette c;
  c.set_interactions(std::move(list));
  return c;
}

// Every such interaction is a POST to "/", so only the body can separate rows.
HttpInteraction with_body(Body body) { return interaction(request("POST", "/", {}, std::move(body))); }

TEST(OutputOrder, EmptyAndSingle) {
  Ranks ranks = {7};
  matching::MatchConfig config;
  EXPECT_EQ(Cassette().output_order(), Order{});
  // A rank vector of the wrong length is ignored, so an empty cassette still gives an empty order.
  EXPECT_EQ(Cassette().output_order(&config, &ranks), Order{});
  Cassette one = cassette_of({interaction("GET", "/")});
  EXPECT_EQ(one.output_order(), Order{0});
  EXPECT_EQ(one.output_order(&config, &ranks), Order{0});
}

// Ranks sort ascending and equal ranks fall back to index order: {5,5,1} gives {2,0,1}. Vectors
// whose length differs from the interaction count are ignored, and values up to UINT64_MAX compare
// without overflow.
TEST(OutputOrder, RankLayer) {
  Cassette c = cassette_of({interaction("GET", "/0"), interaction("GET", "/1"),
                            interaction("GET", "/2")});
  const struct {
    Ranks ranks;
    Order expected;
  } rows[] = {
      {{30, 10, 20}, {1, 2, 0}},
      {{5, 5, 1}, {2, 0, 1}},
      {{1, 2}, {0, 1, 2}},               // wrong length: ignored
      {{3, 2, 1, 0}, {0, 1, 2}},
      {{UINT64_MAX, 0, UINT64_MAX - 1}, {1, 2, 0}},
      {{0, 0, 0}, {0, 1, 2}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.ranks));
    EXPECT_EQ(c.output_order(nullptr, &row.ranks), row.expected);
  }
  EXPECT_EQ(c.output_order(), (Order{0, 1, 2}));
}

TEST(OutputOrder, KeyLayerOverRanks) {
  Cassette c = cassette_of({interaction("POST", "/b"), interaction("get", "/a"),
                            interaction("GET", "/a")});
  matching::MatchConfig config = sort_on({"method", "uri"});
  // Methods are upper-cased, so "get /a" and "GET /a" tie and keep index order ahead of "POST".
  EXPECT_EQ(c.output_order(&config), (Order{1, 2, 0}));
  Ranks ranks = {2, 1, 0};
  // Keys decide first and ranks only break ties: the tied pair 1 and 2 follow ranks {2,1,0} as 2
  // then 1, and POST stays last.
  EXPECT_EQ(c.output_order(&config, &ranks), (Order{2, 1, 0}));
  Ranks short_ranks = {2, 1};
  EXPECT_EQ(c.output_order(&config, &short_ranks), (Order{1, 2, 0}));
  // Nothing in the cassette changes.
  EXPECT_EQ(c.played, (std::vector<bool>{false, false, false}));
  EXPECT_FALSE(c.match_index.has_value());
}

TEST(OutputOrder, KeysCompareBytewise) {
  const struct {
    const char* name;
    std::vector<std::string> match_on;
    std::vector<HttpInteraction> list;
    Order expected;
  } rows[] = {
      {"upper case before lower", {"uri"}, {interaction("GET", "/a"), interaction("GET", "/B")},
       {1, 0}},
      {"prefix first", {"uri"}, {interaction("GET", "/a/b"), interaction("GET", "/a")}, {1, 0}},
      {"non-ASCII after ASCII", {"uri"},
       {interaction("GET", "/\xC3\xA9"), interaction("GET", "/z")}, {1, 0}},
      {"method upper-cased fully", {"method"},
       {interaction("stra\xC3\x9F" "e", "/"), interaction("STRASSD", "/"),
        interaction("strasse", "/")},
       {1, 0, 2}},
      {"uri before method", {"uri", "method"},
       {interaction("B", "/x"), interaction("A", "/x"), interaction("C", "/w")}, {2, 1, 0}},
      {"headers adds nothing", {"headers"},
       {interaction("GET", "/b"), interaction("GET", "/a")}, {0, 1}},
      {"repeated names", {"uri", "uri"}, {interaction("GET", "/b"), interaction("GET", "/a")},
       {1, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    matching::MatchConfig config = sort_on(row.match_on);
    // The free function sorts a list directly, with no cassette and no ranks.
    EXPECT_EQ(output_order(row.list, &config, nullptr), row.expected);
  }
}

// "headers" contributes nothing to a key, so all keys tie and ranks {3,1,2} alone give {1,2,0}.
TEST(OutputOrder, HeadersOnlyKeepsTheRankedOrder) {
  Cassette c = cassette_of({interaction("GET", "/c"), interaction("GET", "/a"),
                            interaction("GET", "/b")});
  matching::MatchConfig config = sort_on({"headers"});
  Ranks ranks = {3, 1, 2};
  EXPECT_EQ(c.output_order(&config, &ranks), (Order{1, 2, 0}));
}

TEST(BodySortKey, Table) {
  const struct {
    const char* name;
    Body body;
    std::vector<std::string> paths;
    std::string expected;
  } rows[] = {
      {"text", Body::from_text("abc"), {}, "abc"},
      {"binary", Body::from_binary(std::string("\x0a\xff\x00", 3)), {}, "0aff00"},
      {"empty binary", Body::from_binary(""), {}, ""},
      {"none", Body::none(), {}, ""},
      {"empty text", Body::from_text(""), {}, ""},
      {"json members sorted", json_body(R"({"b":1,"a":2})"), {}, R"({"a":2,"b":1})"},
      {"json nested sorted", json_body(R"({"z":[{"y":1,"x":null}],"a":{"d":true,"c":false}})"),
       {}, R"({"a":{"c":false,"d":true},"z":[{"x":null,"y":1}]})"},
      {"json string", json_body(R"("abc")"), {}, R"("abc")"},
      {"json numbers keep kind", json_body("[1,1.0,-2,0.5,1e20]"), {}, "[1,1.0,-2,0.5,1e20]"},
      {"json escapes", json_body(R"({"k\"":"a\\b\n"})"), {}, R"({"k\"":"a\\b\n"})"},
      {"json keys bytewise", json_body(R"({"b":0,"B":0,"\u00e9":0,"":0,"ba":0})"), {},
       "{\"\":0,\"B\":0,\"b\":0,\"ba\":0,\"\xC3\xA9\":0}"},
      {"json ignored path", json_body(R"({"id":7,"n":1})"), {"id"}, R"({"n":1})"},
      {"json ignored element", json_body("[1,2]"), {"[0]"}, "[null,2]"},
      {"json whole value ignored", json_body(R"({"a":1})"), {""}, "null"},
      {"text ignores paths", Body::from_text("{\"id\":1}"), {"id"}, "{\"id\":1}"},
      {"empty containers", json_body(R"({"a":[],"b":{}})"), {}, R"({"a":[],"b":{}})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(body_sort_key(row.body, row.paths), row.expected);
  }
}

// Keys compare as strings: "10" sorts before "9", and a JSON string's opening quote sorts before a
// letter. Empty keys from an empty binary, no body and empty text tie in index order ahead of "a".
// Ignored paths apply to json_body but not to body.
TEST(OutputOrder, BodyKeys) {
  const struct {
    const char* name;
    std::vector<std::string> match_on;
    std::vector<std::string> paths;
    std::vector<HttpInteraction> list;
    Order expected;
  } rows[] = {
      {"equal json bodies tie", {"body"}, {},
       {with_body(json_body(R"({"b":1,"a":2})")), with_body(Body::from_text("0")),
        with_body(json_body(R"({"a":2,"b":1})"))},
       {1, 0, 2}},
      {"empty keys tie", {"body"}, {},
       {with_body(Body::from_text("a")), with_body(Body::from_binary("")),
        with_body(Body::none()), with_body(Body::from_text(""))},
       {1, 2, 3, 0}},
      {"text and json string differ", {"body"}, {},
       {with_body(Body::from_text("abc")), with_body(json_body(R"("abc")"))}, {1, 0}},
      {"numbers as text", {"body"}, {}, {with_body(json_body("9")), with_body(json_body("10"))},
       {1, 0}},
      {"json_body ignores id", {"json_body"}, {"id"},
       {with_body(json_body(R"({"id":2,"v":1})")), with_body(json_body(R"({"id":1,"v":1})")),
        with_body(json_body(R"({"id":0,"v":0})"))},
       {2, 0, 1}},
      {"body does not ignore id", {"body"}, {"id"},
       {with_body(json_body(R"({"id":2,"v":1})")), with_body(json_body(R"({"id":1,"v":1})"))},
       {1, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    matching::MatchConfig config = sort_on(row.match_on, row.paths);
    EXPECT_EQ(output_order(row.list, &config, nullptr), row.expected);
  }
}

// Values reaching the core nest at most 257 levels deep.
TEST(WriteCanonicalJson, DeepNesting) {
  // Nests 300 levels, more than the 257 the core receives. Each level adds `{"k":` and `}`, 6
  // bytes in all, and the innermost 1 adds one more, giving 1801 bytes.
  constexpr int kDepth = 300;
  protocol::JsonValue value = protocol::JsonValue::integer(1);
  for (int i = 0; i < kDepth; ++i) {
    protocol::JsonObject object;
    object.emplace("k", std::move(value));
    value = protocol::JsonValue::object(std::move(object));
  }
  std::string out;
  write_canonical_json(value, &out);
  EXPECT_EQ(out.size(), 6u * kDepth + 1);
  EXPECT_EQ(out, protocol::to_json(value));
}

}  // namespace
}  // namespace tavrolink::cassette
