// Whole YAML cassettes, byte for byte, and the refusals of texts the reader
// could not load again.
#include "cassette/format/yaml_cassette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include "cassette/format/scalar_resolve.h"
#include "cassette/format/yaml_limits.h"
#include "cassette/format/yaml_roundtrip_util.h"
#include "testing/records.h"

namespace tavrolink::cassette::format {
namespace {

using protocol::Body;
using protocol::JsonArray;
using protocol::JsonObject;
using protocol::JsonValue;
using tavrolink::testing::object;

// Lists the indices 0 to n-1 of the HTTP interactions so the writer emits them in their stored
// order. For example, three interactions give {0, 1, 2}. The gRPC and WebSocket lists take no part
// in this order.
std::vector<std::uint64_t> stored_order(const Cassette& c) {
  std::vector<std::uint64_t> order;
  for (std::size_t i = 0; i < c.interactions.size(); ++i) order.push_back(i);
  return order;
}

// On a refused write this records a non-fatal failure carrying the writer's message and returns an
// empty string. The caller's own comparison then also fails, instead of dereferencing an error
// result.
std::string write(const Cassette& c) {
  protocol::Result<std::string> r = write_yaml_cassette(c, stored_order(c));
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  return r.ok() ? *r : std::string();
}

// ASSERT_TRUE here returns only from this helper. A text that does not load back therefore fails
// the test without the record comparison running. The written text is printed on either failure.
void expect_loads_back(const Cassette& c, const std::string& text) {
  std::string why;
  std::optional<Cassette> back = testing_yaml::load_back(text, &why);
  ASSERT_TRUE(back.has_value()) << why << "\n" << text;
  EXPECT_TRUE(testing_yaml::same_records(c, *back)) << text;
}

// A GET of `uri` answered with status 200.
protocol::HttpInteraction simple_get(std::string uri) {
  return tavrolink::testing::interaction("GET", std::move(uri));
}

TEST(YamlCassette, EmptyCassette) {
  // A default cassette writes version 1 and the HTTP list as an empty flow sequence. The empty
  // gRPC and WebSocket lists leave their keys out entirely.
  Cassette c;
  EXPECT_EQ(write(c), "version: 1\ninteractions: []\n");
  // The largest 32-bit value is written as plain decimal digits.
  c.version = 4294967295u;
  EXPECT_EQ(write(c), "version: 4294967295\ninteractions: []\n");
}

// Holds one record of each kind so the expected text below covers all three sections.
Cassette worked_example() {
  Cassette c;
  protocol::HttpInteraction h = simple_get("/items?page=2");
  h.request.headers["accept"] = {"*/*"};
  h.request.headers["x-trace"] = {"a", "b"};
  h.response.headers["content-type"] = {"application/json"};
  // The JSON object keeps insertion order in the written text (id, tags, note), not sorted key
  // order.
  h.response.body = Body::from_json(object({{"id", JsonValue::unsigned_int(7)},
                                         {"tags", JsonValue::array({JsonValue::string("a")})},
                                         {"note", JsonValue::string("yes")}}));
  h.recorded_at = "2024-05-01T10:00:00Z";
  c.interactions.push_back(h);
  protocol::GrpcInteraction g;
  g.request.method = "/pkg.Svc/Get";
  // Binary bodies are written as lowercase hex, so these two bytes become 0a01.
  g.request.body = Body::from_binary(std::string("\x0a\x01", 2));
  // No status message is set, yet the expected text shows OK written for it.
  g.response.status_code = 0;
  c.grpc_interactions.push_back(g);
  protocol::WsInteraction w;
  w.uri = "/socket";
  w.frames.push_back(protocol::WsFrame{"send", "text", Body::from_text("hi"), 0});
  c.ws_interactions.push_back(w);
  return c;
}

constexpr const char* kWorkedExample =
    "version: 1\n"
    "interactions:\n"
    "- request:\n"
    "    method: GET\n"
    "    uri: /items?page=2\n"
    "    headers:\n"
    "      accept:\n"
    "      - \"*/*\"\n"
    "      x-trace:\n"
    "      - a\n"
    "      - b\n"
    "    body:\n"
    "      type: none\n"
    "  response:\n"
    "    status: 200\n"
    "    headers:\n"
    "      content-type:\n"
    "      - application/json\n"
    "    body:\n"
    "      type: json\n"
    "      content:\n"
    "        id: 7\n"
    "        tags:\n"
    "        - a\n"
    "        note: \"yes\"\n"
    "  recorded_at: 2024-05-01T10:00:00Z\n"
    "grpc_interactions:\n"
    "- request:\n"
    "    method: /pkg.Svc/Get\n"
    "    metadata: {}\n"
    "    body:\n"
    "      type: binary\n"
    "      content: 0a01\n"
    "  response:\n"
    "    status_code: 0\n"
    "    status_message: OK\n"
    "    metadata: {}\n"
    "    body:\n"
    "      type: none\n"
    "ws_interactions:\n"
    "- uri: /socket\n"
    "  headers: {}\n"
    "  frames:\n"
    "  - direction: send\n"
    "    frame_type: text\n"
    "    body:\n"
    "      type: text\n"
    "      content: hi\n"
    "    offset_ms: 0\n";

TEST(YamlCassette, WorkedExample) {
  const Cassette c = worked_example();
  const std::string text = write(c);
  // The text is compared byte for byte first, then loaded back, so the exact text is also known to
  // read as the same records.
  EXPECT_EQ(text, kWorkedExample);
  expect_loads_back(c, text);
}

TEST(YamlCassette, GrpcAndWebSocketWithoutHttp) {
  // With no HTTP records, the interactions key is still written, as [].
  Cassette c;
  protocol::GrpcInteraction g;
  g.request.method = "/a.B/C";
  g.request.metadata["x-id"] = {"1"};
  // Hex 1234 is all digits, so the writer quotes it. The typed-body reader tests show that a plain
  // 1234 under type binary gives no body.
  g.request.body = Body::from_binary(std::string("\x12\x34", 2));
  g.response.status_code = 5;
  g.response.status_message = "not found";
  // A metadata key with no values is kept and written as an empty flow list.
  g.response.metadata["grpc-status"] = {};
  // An empty binary body is written as an empty quoted string, not as type none.
  g.response.body = Body::from_binary("");
  // json_debug is written after the response and before recorded_at.
  g.json_debug = object({{"request", object({})}, {"list", JsonValue::array()}});
  g.recorded_at = "2024-01-01T00:00:00Z";
  c.grpc_interactions.push_back(g);
  protocol::WsInteraction w;
  w.uri = "wss://h/x";
  w.headers["Sec-WebSocket-Protocol"] = {"chat"};
  w.recorded_at = "t";
  c.ws_interactions.push_back(w);
  const std::string text = write(c);
  EXPECT_EQ(text,
            "version: 1\n"
            "interactions: []\n"
            "grpc_interactions:\n"
            "- request:\n"
            "    method: /a.B/C\n"
            "    metadata:\n"
            "      x-id:\n"
            "      - \"1\"\n"
            "    body:\n"
            "      type: binary\n"
            "      content: \"1234\"\n"
            "  response:\n"
            "    status_code: 5\n"
            "    status_message: not found\n"
            "    metadata:\n"
            "      grpc-status: []\n"
            "    body:\n"
            "      type: binary\n"
            "      content: \"\"\n"
            "  json_debug:\n"
            "    request: {}\n"
            "    list: []\n"
            "  recorded_at: 2024-01-01T00:00:00Z\n"
            "ws_interactions:\n"
            "- uri: wss://h/x\n"
            "  headers:\n"
            "    Sec-WebSocket-Protocol:\n"
            "    - chat\n"
            "  frames: []\n"
            "  recorded_at: t\n");
  expect_loads_back(c, text);
}

TEST(YamlCassette, HeaderNamesInByteOrderAndOrderSkipsOutOfRange) {
  Cassette c;
  for (const char* uri : {"/0", "/1", "/2"}) c.interactions.push_back(simple_get(uri));
  // Names in byte order put upper-case B (0x42) before a (0x61). The prefix a comes before ab, and
  // ab before b.
  c.interactions.mutate()[2].request.headers = {{"b", {"1"}}, {"a", {"x", "y"}}, {"ab", {}}, {"B", {"z"}}};
  // The order list picks interactions by index: 2, then 0. Index 5, past the three stored ones, is
  // skipped with no error, and interaction 1 is not written at all.
  protocol::Result<std::string> r = write_yaml_cassette(c, {2, 0, 5});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r,
            "version: 1\n"
            "interactions:\n"
            "- request:\n"
            "    method: GET\n"
            "    uri: /2\n"
            "    headers:\n"
            "      B:\n"
            "      - z\n"
            "      a:\n"
            "      - x\n"
            "      - \"y\"\n"
            "      ab: []\n"
            "      b:\n"
            "      - \"1\"\n"
            "    body:\n"
            "      type: none\n"
            "  response:\n"
            "    status: 200\n"
            "    headers: {}\n"
            "    body:\n"
            "      type: none\n"
            "- request:\n"
            "    method: GET\n"
            "    uri: /0\n"
            "    headers: {}\n"
            "    body:\n"
            "      type: none\n"
            "  response:\n"
            "    status: 200\n"
            "    headers: {}\n"
            "    body:\n"
            "      type: none\n");
}

TEST(YamlCassette, JsonValues) {
  Cassette c;
  protocol::HttpInteraction h = simple_get("/j");
  JsonObject o;
  // The largest unsigned 64-bit value and the smallest signed 64-bit value must both come out as
  // exact integers.
  o.emplace("z", JsonValue::unsigned_int(18446744073709551615ull));
  o.emplace("neg", JsonValue::negative_int(std::numeric_limits<std::int64_t>::min()));
  // 1.0 is written with its .0 so it stays a float. Very small and very large magnitudes use
  // exponent form with no plus sign or leading zeros, e.g. 1.5e-7 and 1e16.
  o.emplace("one", JsonValue::floating(1.0));
  o.emplace("small", JsonValue::floating(1.5e-7));
  o.emplace("big", JsonValue::floating(1e16));
  o.emplace("mid", JsonValue::floating(-2.5));
  // Negative zero keeps its sign and is written as -0.0.
  o.emplace("zero", JsonValue::floating(-0.0));
  o.emplace("t", JsonValue::boolean(true));
  o.emplace("nothing", JsonValue::null());
  // The string "7" is quoted so it does not read back as the integer 7.
  o.emplace("s7", JsonValue::string("7"));
  // Keys holding a comma, or spelled <<, are written quoted.
  o.emplace("a,b", JsonValue::string("comma"));
  o.emplace("<<", JsonValue::string("merge"));
  o.emplace("empty_o", JsonValue::object());
  o.emplace("empty_a", JsonValue::array());
  // Nested arrays are written as compact "- -" items. A string ending in one line feed becomes a
  // "|" literal block.
  o.emplace("nested", JsonValue::array({JsonValue::array({JsonValue::unsigned_int(1),
                                                          JsonValue::unsigned_int(2)}),
                                        JsonValue::array(), object({{"k", JsonValue::null()}}),
                                        JsonValue::string("multi\nline\n")}));
  // A space followed by a line feed stays double-quoted, with the \n escaped.
  o.emplace("blank", JsonValue::string(" \n"));
  h.response.body = Body::from_json(JsonValue::object(std::move(o)));
  c.interactions.push_back(h);
  const std::string text = write(c);
  const std::string expected_content =
      "      content:\n"
      "        z: 18446744073709551615\n"
      "        neg: -9223372036854775808\n"
      "        one: 1.0\n"
      "        small: 1.5e-7\n"
      "        big: 1e16\n"
      "        mid: -2.5\n"
      "        zero: -0.0\n"
      "        t: true\n"
      "        nothing: null\n"
      "        s7: \"7\"\n"
      "        \"a,b\": comma\n"
      "        \"<<\": merge\n"
      "        empty_o: {}\n"
      "        empty_a: []\n"
      "        nested:\n"
      "        - - 1\n"
      "          - 2\n"
      "        - []\n"
      "        - k: null\n"
      "        - |\n"
      "          multi\n"
      "          line\n"
      "        blank: \" \\n\"\n";
  // Only the content block is matched; the surrounding request and response text is checked by
  // other tests.
  EXPECT_NE(text.find(expected_content), std::string::npos) << text;
  expect_loads_back(c, text);
}

TEST(YamlCassette, BodiesOfEveryKind) {
  Cassette c;
  protocol::HttpInteraction h = simple_get("/b");
  // A text body ending in a line feed is written as a "|" literal block with one line per text
  // line.
  h.request.body = Body::from_text("line one\nline two\n");
  // Fifty 0xab bytes give 100 hex characters, written on one line inside a ">-" folded block.
  h.response.body = Body::from_binary(std::string(50, '\xab'));
  c.interactions.push_back(h);
  const std::string text = write(c);
  EXPECT_NE(text.find("      type: text\n      content: |\n        line one\n        line two\n"),
            std::string::npos)
      << text;
  std::string hex;
  // Builds the expected run of 100 hex characters.
  for (int i = 0; i < 50; ++i) hex += "ab";
  EXPECT_NE(text.find("      content: >-\n        " + hex + "\n"), std::string::npos) << text;
  expect_loads_back(c, text);
}

// Written bytes: header values of line feeds only. The lone line feed is
// double-quoted; runs of two or more are "|+" blocks of empty lines, and
// both load back exactly. Text bodies of line feeds only stay quoted.
TEST(YamlCassette, TextsOfLineFeedsOnly) {
  Cassette c;
  protocol::HttpInteraction h = simple_get("/lf");
  h.request.headers["x-one"] = {"\n"};
  h.request.headers["x-two"] = {"\n\n"};
  h.request.headers["x-three"] = {"\n\n\n"};
  h.request.body = Body::from_text("\n\n");
  h.response.headers["x-last"] = {"\n\n"};
  c.interactions.push_back(h);
  const std::string text = write(c);
  EXPECT_NE(text.find("      x-one:\n      - \"\\n\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("      x-three:\n      - |+\n        \n        \n        \n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("      x-two:\n      - |+\n        \n        \n"), std::string::npos)
      << text;
  // Unlike the header values, the text body of two line feeds stays double-quoted.
  EXPECT_NE(text.find("      content: \"\\n\\n\"\n"), std::string::npos) << text;
  expect_loads_back(c, text);
}

TEST(YamlCassette, FinalKeptLiteralIsQuotedWhenTextHoldsBinaryTag) {
  Cassette c;
  protocol::HttpInteraction h = simple_get("/x");
  // The "!!binary" text sits in a header, not in the body, yet it changes how the body is written.
  h.request.headers["x-note"] = {"mentions !!binary here"};
  h.response.body = Body::from_text("a\nb\n");
  c.interactions.push_back(h);
  const std::string text = write(c);
  // With the tag present anywhere in the cassette, the body "a\nb\n" loses its literal block and
  // is written double-quoted with escapes.
  EXPECT_NE(text.find("      content: \"a\\nb\\n\"\n"), std::string::npos) << text;
  expect_loads_back(c, text);
  // Without the tag anywhere, the literal block stays.
  c.interactions.mutate()[0].request.headers.clear();
  const std::string plain = write(c);
  EXPECT_NE(plain.find("      content: |\n        a\n        b\n"), std::string::npos) << plain;
  expect_loads_back(c, plain);
}

TEST(YamlCassette, RecordedAtLeftOutWhenEmpty) {
  Cassette c = worked_example();
  // The gRPC and WebSocket records of worked_example have no recorded_at either. After this clear,
  // the key must appear nowhere in the text.
  c.interactions.mutate()[0].recorded_at.clear();
  const std::string text = write(c);
  EXPECT_EQ(text.find("recorded_at"), std::string::npos);
}

TEST(YamlCassette, NonFiniteFloatIsRefused) {
  Cassette c;
  protocol::HttpInteraction h = simple_get("/f");
  // INFINITY has no finite decimal form, so the whole write returns an error instead of text.
  h.response.body = Body::from_json(JsonValue::array({JsonValue::floating(INFINITY)}));
  c.interactions.push_back(h);
  protocol::Result<std::string> r = write_yaml_cassette(c, {0});
  ASSERT_FALSE(r.ok());
  // The refusal is reported as a Parse error with this exact message.
  EXPECT_EQ(r.error().kind, protocol::ErrorKind::Parse);
  EXPECT_EQ(r.error().message,
            "YAML serialize error: non-finite floating-point number cannot be stored");
}

// One refused case: name labels the failure trace, build fills an empty cassette, and message is
// the exact error the writer must return.
struct LimitRow {
  const char* name;
  std::function<void(Cassette*)> build;
  std::string message;
};

TEST(YamlCassette, ReaderLimitsRefused) {
  const LimitRow rows[] = {
      {"depth",
       [](Cassette* c) {
         // The body content opens at level 6; 60 arrays reach level 65.
         JsonValue v = JsonValue::array();
         // One empty array plus 59 wrappings gives 60 nested arrays, one level past the limit.
         // DeepestLoadableNestingIsWritten uses one fewer.
         for (int i = 0; i < 59; ++i) v = JsonValue::array({v});
         protocol::HttpInteraction h = simple_get("/d");
         h.response.body = Body::from_json(v);
         c->interactions.push_back(h);
       },
       "YAML serialize error: the text would exceed the reader's limit of 64 nesting levels"},
      {"nodes",
       [](Cassette* c) {
         // The 250000 nulls alone reach the node limit, before the array and the cassette's own
         // nodes are even counted.
         JsonArray items(250000, JsonValue::null());
         protocol::HttpInteraction h = simple_get("/n");
         h.response.body = Body::from_json(JsonValue::array(std::move(items)));
         c->interactions.push_back(h);
       },
       "YAML serialize error: the text would exceed the reader's limit of 250000 nodes"},
      {"scalar bytes",
       [](Cassette* c) {
         protocol::HttpInteraction h = simple_get("/s");
         // Hex doubles the length, so half the limit in raw bytes becomes a scalar of
         // kYamlMaxScalarBytes characters, which the writer refuses.
         h.response.body = Body::from_binary(std::string(kYamlMaxScalarBytes / 2, 'x'));
         c->interactions.push_back(h);
       },
       "YAML serialize error: the text would exceed the reader's limit of 67108864 scalar "
       "bytes"},
  };
  for (const LimitRow& row : rows) {
    SCOPED_TRACE(row.name);
    Cassette c;
    row.build(&c);
    protocol::Result<std::string> r = write_yaml_cassette(c, stored_order(c));
    // Every row must be refused up front with a Parse error, and none may produce text.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, protocol::ErrorKind::Parse);
    EXPECT_EQ(r.error().message, row.message);
  }
}

TEST(YamlCassette, FloatsReadBackAsTheSameDouble) {
  // A fixed seed makes the 20000 random bit patterns the same on each run.
  std::mt19937_64 rng(99);
  // Hand-picked edge cases: both zeros, the smallest subnormal, the largest finite double, and
  // values near 1e16.
  std::vector<double> values = {0.0, -0.0, 1.0, 0.1, 1e16, 1e-5, 9.999999999999999e15, 5e-324,
                                1.7976931348623157e308, -2.5, 123456789.125};
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = rng();
    double d;
    // Reinterprets raw bits as a double. NaNs and infinities are dropped, since the writer refuses
    // them.
    std::memcpy(&d, &bits, sizeof d);
    if (std::isfinite(d)) values.push_back(d);
  }
  for (double d : values) {
    std::string text;
    // Each value goes through the writer's float formatting and then through the reader's
    // plain-scalar resolution, which must classify the text as a float.
    protocol::format_json_float(d, &text);
    const PlainScalar s = resolve_plain_scalar(text);
    ASSERT_EQ(s.kind, PlainKind::Float) << text;
    // A bitwise comparison tells -0.0 from 0.0, which == would treat as equal.
    ASSERT_EQ(std::memcmp(&s.float_value, &d, sizeof d), 0) << text;
  }
}

TEST(YamlCassette, DeepestLoadableNestingIsWritten) {
  JsonValue v = JsonValue::array();
  // 59 nested arrays put the innermost at level 64, the reader's limit, so this cassette must
  // still write and load back.
  for (int i = 0; i < 58; ++i) v = JsonValue::array({v});  // levels 6 to 64
  Cassette c;
  protocol::HttpInteraction h = simple_get("/d");
  h.response.body = Body::from_json(v);
  c.interactions.push_back(h);
  const std::string text = write(c);
  expect_loads_back(c, text);
}

}  // namespace
}  // namespace tavrolink::cassette::format
