/*
 * Tests the conversions between protocol bodies, headers and cassettes and their raw stored forms.
 * Writing turns a body into a type word plus optional JSON content, with binary bytes as lowercase
 * hex. Reading takes a binary scalar table: marker strings index into it, and type, content shape
 * and marker decide what comes back. Header markers are resolved only when building HTTP headers,
 * never by collect_header_map. Cassette writing follows a given index order, and reading back
 * resets the runtime flags.
 */
#include "cassette/format/conversions.h"

#include <gtest/gtest.h>

namespace tavrolink::cassette::format {
namespace {

using protocol::Body;
using protocol::BodyKind;
using protocol::JsonValue;

RawBody raw(std::string type, std::optional<JsonValue> content) {
  return RawBody{std::move(type), std::move(content)};
}

// Hex is two lowercase digits per byte, so bytes 0x12 0x34 0xff become "1234ff"; only the none
// body has absent content.
TEST(Conversions, BodyToRawBody) {
  EXPECT_EQ(body_to_raw_body(Body::from_text("hi")), raw("text", JsonValue::string("hi")));
  EXPECT_EQ(body_to_raw_body(Body::from_binary(std::string("\x12\x34\xff", 3))),
            raw("binary", JsonValue::string("1234ff")));
  // An empty binary body still carries content, the empty string, which keeps it apart from none.
  EXPECT_EQ(body_to_raw_body(Body::from_binary("")), raw("binary", JsonValue::string("")));
  EXPECT_EQ(body_to_raw_body(Body::from_json(JsonValue::unsigned_int(5))),
            raw("json", JsonValue::unsigned_int(5)));
  EXPECT_EQ(body_to_raw_body(Body::none()), raw("none", std::nullopt));
}

// One read case; name is shown through SCOPED_TRACE when the row fails.
struct ReadRow {
  const char* name;
  RawBody raw;
  Body expected;
};

TEST(Conversions, RawBodyToBody) {
  // Marker index 0 selects "zero" and index 1 selects bytes 01 02, so index 2 is past the end of
  // the table.
  const BinaryScalarTable table = {"zero", std::string("\x01\x02", 2)};
  const std::string marker1 = "__tavrolink@binary@scalar@1__";
  // Valid hex under "binary" decodes, other strings read as text, and non-string or absent content
  // reads as none. An in-range marker gives its bytes under "binary" or "text" but stays a JSON
  // string under "json". "+01" reads as index 1, while index 2 and -1 stay text. Type words are
  // case-sensitive, and unknown, empty or "none" types give none whatever the content.
  const ReadRow rows[] = {
      {"binary hex", raw("binary", JsonValue::string("0a01")), Body::from_binary("\x0a\x01")},
      {"binary empty", raw("binary", JsonValue::string("")), Body::from_binary("")},
      {"binary not hex", raw("binary", JsonValue::string("zz")), Body::from_text("zz")},
      {"binary number", raw("binary", JsonValue::unsigned_int(5)), Body::none()},
      {"binary absent", raw("binary", std::nullopt), Body::none()},
      {"binary marker", raw("binary", JsonValue::string(marker1)),
       Body::from_binary(std::string("\x01\x02", 2))},
      {"binary marker past the table", raw("binary", JsonValue::string("__tavrolink@binary@scalar@2__")),
       Body::from_text("__tavrolink@binary@scalar@2__")},
      {"json marker", raw("json", JsonValue::string(marker1)), Body::from_json(JsonValue::string(marker1))},
      {"json number", raw("json", JsonValue::unsigned_int(5)), Body::from_json(JsonValue::unsigned_int(5))},
      {"json absent", raw("json", std::nullopt), Body::none()},
      {"text", raw("text", JsonValue::string("hello")), Body::from_text("hello")},
      {"text number", raw("text", JsonValue::unsigned_int(5)), Body::none()},
      {"text marker 1", raw("text", JsonValue::string(marker1)), Body::from_binary(std::string("\x01\x02", 2))},
      {"text marker +01", raw("text", JsonValue::string("__tavrolink@binary@scalar@+01__")),
       Body::from_binary(std::string("\x01\x02", 2))},
      {"text marker 2", raw("text", JsonValue::string("__tavrolink@binary@scalar@2__")),
       Body::from_text("__tavrolink@binary@scalar@2__")},
      {"text marker -1", raw("text", JsonValue::string("__tavrolink@binary@scalar@-1__")),
       Body::from_text("__tavrolink@binary@scalar@-1__")},
      {"TEXT", raw("TEXT", JsonValue::string("x")), Body::none()},
      {"Binary", raw("Binary", JsonValue::string("00")), Body::none()},
      {"none", raw("none", JsonValue::string("x")), Body::none()},
      {"empty type", raw("", std::nullopt), Body::none()},
  };
  for (const ReadRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(raw_body_to_body(row.raw, table), row.expected);
  }
}

// Decimal digits between the marker prefix and "__" are read as a uint64, and leading zeros are
// allowed ("007" gives 7).
TEST(Conversions, ParseBinaryMarker) {
  EXPECT_EQ(parse_binary_marker("__tavrolink@binary@scalar@0__"), 0u);
  EXPECT_EQ(parse_binary_marker("__tavrolink@binary@scalar@007__"), 7u);
  // 18446744073709551615 is the largest uint64 and still parses; one more overflows and gives
  // nullopt.
  EXPECT_EQ(parse_binary_marker("__tavrolink@binary@scalar@18446744073709551615__"),
            18446744073709551615ull);
  EXPECT_EQ(parse_binary_marker("__tavrolink@binary@scalar@18446744073709551616__"), std::nullopt);
  // A sign with no digits, no digits at all, a stray letter or a single closing underscore all
  // give nullopt.
  EXPECT_EQ(parse_binary_marker("__tavrolink@binary@scalar@+__"), std::nullopt);
  EXPECT_EQ(parse_binary_marker("__tavrolink@binary@scalar@__"), std::nullopt);
  EXPECT_EQ(parse_binary_marker("__tavrolink@binary@scalar@1x__"), std::nullopt);
  EXPECT_EQ(parse_binary_marker("__tavrolink@binary@scalar@1_"), std::nullopt);
}

TEST(Conversions, HeaderMarkersOnlyInHttpHeaders) {
  // The one entry holds byte 0xff, which is not valid UTF-8.
  const BinaryScalarTable table = {std::string("h\xffi", 3)};
  RawHeaderMap h = {{"x", {"__tavrolink@binary@scalar@0__", "plain"}}, {"y", {}}};
  const protocol::HeaderMap http = raw_headers_to_headers(h, table);
  // The marker takes its table bytes, and the invalid 0xff becomes U+FFFD (EF BF BD) in the header
  // text; the plain value passes unchanged.
  EXPECT_EQ(http.at("x"), (std::vector<std::string>{"h\xEF\xBF\xBDi", "plain"}));
  // A name with an empty value list stays present.
  EXPECT_TRUE(http.at("y").empty());
  // collect_header_map keeps the marker as written rather than resolving it.
  EXPECT_EQ(collect_header_map(h).at("x")[0], "__tavrolink@binary@scalar@0__");
}

// An empty text gives a default RawBody, and a text that parses as JSON (even "null", or a number
// inside spaces) gives "json". Anything else gives "text", with markers left unresolved.
TEST(Conversions, RawBodyFromText) {
  EXPECT_EQ(raw_body_from_text(""), RawBody{});
  EXPECT_EQ(raw_body_from_text("null"), raw("json", JsonValue::null()));
  EXPECT_EQ(raw_body_from_text(" 42 "), raw("json", JsonValue::unsigned_int(42)));
  EXPECT_EQ(raw_body_from_text("hello"), raw("text", JsonValue::string("hello")));
  EXPECT_EQ(raw_body_from_text("__tavrolink@binary@scalar@9__"),
            raw("text", JsonValue::string("__tavrolink@binary@scalar@9__")));
}

TEST(Conversions, CassetteToRawAndBack) {
  Cassette c;
  // URIs are /0, /1 and /2; the middle interaction has an empty recorded_at.
  for (int i = 0; i < 3; ++i) {
    protocol::HttpInteraction h;
    h.request.method = "GET";
    h.request.uri = "/" + std::to_string(i);
    h.request.headers = {{"b", {"1"}}, {"a", {"2", "3"}}};
    h.response.status = 200;
    h.response.body = Body::from_binary("\x01");
    h.recorded_at = i == 1 ? "" : "t";
    c.interactions.push_back(h);
  }
  // Played flags start true so the read-back can show that they are reset.
  c.played = {true, true, true};
  protocol::GrpcInteraction g;
  g.request.method = "/m";
  g.json_debug = JsonValue::boolean(true);
  c.grpc_interactions.push_back(g);
  protocol::WsInteraction w;
  w.uri = "/ws";
  w.frames.push_back(protocol::WsFrame{"recv", "binary", Body::from_binary("\x02"), 9});
  c.ws_interactions.push_back(w);
  c.version = 3;
  c.recording = true;

  // Order {2, 0, 5}: index 5 has no interaction and is dropped, and the rest are written in the
  // order given, /2 then /0.
  const RawCassette r = cassette_to_raw_cassette(c, {2, 0, 5});
  ASSERT_EQ(r.interactions.size(), 2u);
  EXPECT_EQ(r.interactions[0].request.uri, "/2");
  EXPECT_EQ(r.interactions[1].request.uri, "/0");
  EXPECT_EQ(r.interactions[0].recorded_at, "t");
  // When writing, parsed_body stays absent.
  EXPECT_EQ(r.interactions[0].request.parsed_body, std::nullopt);
  // An empty recorded_at is written as absent rather than as an empty string.
  EXPECT_EQ(cassette_to_raw_cassette(c, {1}).interactions[0].recorded_at, std::nullopt);
  EXPECT_EQ(r.grpc_interactions[0].recorded_at, std::nullopt);
  // The frame body 0x02 is written as hex "02".
  EXPECT_EQ(r.ws_interactions[0].frames[0].body, raw("binary", JsonValue::string("02")));

  // An empty table is enough here because none of the bodies were written as markers.
  const Cassette back = raw_cassette_to_cassette(cassette_to_raw_cassette(c, {0, 1, 2}), {});
  EXPECT_EQ(back.interactions, c.interactions);
  EXPECT_EQ(back.grpc_interactions, c.grpc_interactions);
  EXPECT_EQ(back.ws_interactions, c.ws_interactions);
  // The version survives, but recording and the played lists come back reset, each list sized to
  // its interactions.
  EXPECT_EQ(back.version, 3u);
  EXPECT_FALSE(back.recording);
  EXPECT_EQ(back.played, std::vector<bool>(3, false));
  EXPECT_EQ(back.grpc_played, std::vector<bool>(1, false));
  EXPECT_EQ(back.ws_played, std::vector<bool>(1, false));
}

// When reading, a present parsed_body replaces the stored body as a JSON body, and an absent
// recorded_at reads as "".
TEST(Conversions, ParsedBodyWinsOverStoredBody) {
  RawCassette r;
  RawInteraction i;
  i.request.method = "POST";
  i.request.body = raw("text", JsonValue::string("ignored"));
  i.request.parsed_body = JsonValue::unsigned_int(1);
  r.interactions.push_back(i);
  const Cassette c = raw_cassette_to_cassette(std::move(r), {});
  EXPECT_EQ(c.interactions[0].request.body, Body::from_json(JsonValue::unsigned_int(1)));
  EXPECT_EQ(c.interactions[0].recorded_at, "");
}

}  // namespace
}  // namespace tavrolink::cassette::format
