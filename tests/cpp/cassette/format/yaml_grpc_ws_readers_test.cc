// The gRPC and WebSocket records, their {type, content} body record and
// their metadata and handshake-header maps, with the error texts.
#include <gtest/gtest.h>

#include <string>

#include "cassette/format/yaml_read_util.h"

namespace tavrolink::testing_read {
namespace {

// Builds a one-record gRPC section with request and response given as flow text. extra is appended
// at the record's own indent, so it must start with two spaces and end with a line feed.
std::string grpc_with(const std::string& request, const std::string& response,
                      const std::string& extra = "") {
  return "grpc_interactions:\n- request: " + request + "\n  response: " + response + "\n" + extra;
}

std::string grpc_response(const std::string& response) {
  // The request is fixed to method /m so that only the response varies.
  return grpc_with("{method: /m}", response);
}

std::string ws_frame(const std::string& frame) {
  // Builds one WebSocket record at /ws holding a single frame. frame is placed after the item
  // dash, usually as a flow mapping.
  return "ws_interactions:\n- uri: /ws\n  frames:\n  - " + frame + "\n";
}

struct BodyRow {
  const char* yaml;  // the value under a frame's `body`
  // The body as rendered by show(): either "none" or kind:content. The prefixed-numeral test
  // reuses this field for plain JSON text.
  const char* shown;
};

TEST(YamlTypedBody, Forms) {
  // Null forms, an empty value and an empty mapping all give no body, as do a missing or null
  // content, an unknown or differently cased type, and type none. Key order and extra keys do not
  // matter. Plain content is resolved first: 42 under text and all-digit 1234 under binary give no
  // body, while quoted forms keep their text and non-hex xyz under binary falls back to text.
  // Under json, 0x10, 1_000 and TRUE become numbers and booleans, while yes and ' true ' stay
  // strings.
  const BodyRow rows[] = {
      {"~", "none"}, {"null", "none"}, {"NULL", "none"}, {"Null", "none"}, {"!!null ''", "none"},
      {"", "none"}, {"{}", "none"},
      {"{content: hi, type: text}", "text:hi"}, {"{type: text, content: hi}", "text:hi"},
      {"{type: text}", "none"}, {"{type: text, content: ~}", "none"},
      {"{type: text, content: ''}", "text:"},
      {"{type: text, content: 42}", "none"}, {"{type: text, content: '42'}", "text:42"},
      {"{type: binary, content: 0a1b}", "binary:0a1b"}, {"{type: binary, content: 1234}", "none"},
      {"{type: binary, content: '1234'}", "binary:1234"}, {"{type: binary, content: xyz}", "text:xyz"},
      {"{type: json, content: {b: 1, a: [true, x, ~]}}", "json:{\"b\":1,\"a\":[true,\"x\",null]}"},
      {"{type: json, content: 5}", "json:5"}, {"{type: json, content: -5}", "json:-5"},
      {"{type: json, content: 1.5}", "json:1.5"}, {"{type: json, content: hello}", "json:\"hello\""},
      {"{type: json, content: TRUE}", "json:true"}, {"{type: json, content: ' true '}", "json:\" true \""},
      {"{type: json, content: 0x10}", "json:16"}, {"{type: json, content: 1_000}", "json:1000"},
      {"{type: json, content: yes}", "json:\"yes\""}, {"{type: json, content: !!str ~}", "json:null"},
      {"{type: json, content: !!null x}", "json:null"}, {"{type: json, content: '~'}", "json:\"~\""},
      // The writer writes a JSON null body as `content: null`: it loads back equal.
      {"{type: json, content: null}", "json:null"}, {"{type: json, content: ~}", "json:null"},
      {"{type: json, content: [~, {a: ~}]}", "json:[null,{\"a\":null}]"},
      {"{type: json}", "none"},
      {"{type: JSON, content: {a: 1}}", "none"}, {"{type: 123}", "none"},
      {"{type: none, content: hello}", "none"},
      {"{type: !!str ~, content: x}", "none"},
      {"{type: text, content: hi, encoding: utf-8, string: other}", "text:hi"},
  };
  for (const BodyRow& row : rows) {
    SCOPED_TRACE(row.yaml);
    // Each row's body is wrapped in one send frame of a one-record cassette.
    const Cassette c = must_load(ws_frame("{direction: send, frame_type: text, body: " +
                                          std::string(row.yaml) + "}"));
    ASSERT_EQ(c.ws_interactions.size(), 1u);
    // Exactly one record holding exactly one frame must load from each row.
    ASSERT_EQ(c.ws_interactions[0].frames.size(), 1u);
    EXPECT_EQ(show(c.ws_interactions[0].frames[0].body), row.shown);
  }
}

TEST(YamlTypedBody, BlockScalarContent) {
  // Three frames: a literal block under type text, an empty ">-" block under type json, and an
  // empty quoted string under type text.
  const Cassette c = must_load(
      "ws_interactions:\n- uri: /ws\n  frames:\n  - direction: send\n    frame_type: text\n"
      "    body:\n      type: text\n      content: |\n        two\n        lines\n"
      "  - direction: send\n    frame_type: text\n    body:\n      type: json\n"
      "      content: >-\n\n  - direction: recv\n    frame_type: text\n    body:\n"
      "      type: text\n      content: \"\"\n");
  ASSERT_EQ(c.ws_interactions.size(), 1u);
  ASSERT_EQ(c.ws_interactions[0].frames.size(), 3u);
  EXPECT_EQ(show(c.ws_interactions[0].frames[0].body), "text:two\nlines\n");
  EXPECT_EQ(show(c.ws_interactions[0].frames[1].body), "none");  // an empty block: no content
  // An empty quoted string counts as content, unlike the empty block: it gives a text body with
  // nothing after the colon.
  EXPECT_EQ(show(c.ws_interactions[0].frames[2].body), "text:");
}

TEST(YamlTypedBody, BinaryBlocks) {
  // Each !!binary literal is decoded to bytes before the body record sees it.
  const Cassette c = must_load(
      "grpc_interactions:\n- request:\n    method: /m\n    metadata:\n      k:\n"
      "      - !!binary |\n        aGk=\n    body:\n      type: binary\n      content: !!binary |\n"
      "        AAH/\n  response:\n    status_code: 0\n    body:\n      type: text\n"
      "      content: !!binary |\n        aGk=\n");
  ASSERT_EQ(c.grpc_interactions.size(), 1u);
  const auto& g = c.grpc_interactions[0];
  EXPECT_EQ(show(g.request.body), "binary:0001ff");
  // The response declares type text, yet its !!binary content still gives a binary body.
  EXPECT_EQ(show(g.response.body), "binary:6869");
  // A block in metadata reads as its bytes as text.
  EXPECT_EQ(show(g.request.metadata), "k=[hi]");
}

TEST(YamlTypedBody, Errors) {
  // The body value must be a mapping or null. A quoted empty string, a plain word, a number, a
  // sequence and a literal block are all refused with "expected mapping start", whereas an empty
  // value reads as no body in the Forms rows. A key with an unknown tag such as !x escapes the
  // duplicate-key check but is caught by the field check as "duplicate field".
  const ErrorRow rows[] = {
      {"ws_interactions:\n- uri: u\n  frames:\n  - {direction: a, frame_type: b, body: ''}\n",
       "expected mapping start"},
      {"ws_interactions:\n- uri: u\n  frames:\n  - {direction: a, frame_type: b, body: hello}\n",
       "expected mapping start"},
      {"ws_interactions:\n- uri: u\n  frames:\n  - {direction: a, frame_type: b, body: 42}\n",
       "expected mapping start"},
      {"ws_interactions:\n- uri: u\n  frames:\n  - {direction: a, frame_type: b, body: [a, b]}\n",
       "expected mapping start"},
      {"ws_interactions:\n- uri: u\n  frames:\n  - direction: a\n    frame_type: b\n    body: |\n"
       "      x\n", "expected mapping start"},
      {"ws_interactions:\n- uri: u\n  frames:\n  - {direction: a, frame_type: b, body: {type: ~}}\n",
       "null"},
      {"ws_interactions:\n- uri: u\n  frames:\n  - {direction: a, frame_type: b, body: {type: [text]}}\n",
       "expected string scalar"},
      {"ws_interactions:\n- uri: u\n  frames:\n  - {direction: a, frame_type: b, body: {type: !!int 1}}\n",
       "cannot deserialize tagged scalar into string"},
      {"ws_interactions:\n- uri: u\n  frames:\n  - {direction: a, frame_type: b, body: {type: json, "
       "content: {a: .inf}}}\n",
       "non-finite float `.inf` rejected by reject_non_finite_typeless_float"},
      {"ws_interactions:\n- uri: u\n  frames:\n  - {direction: a, frame_type: b, body: {type: json, "
       "content: [!!int 1]}}\n",
       "cannot deserialize tagged scalar into string"},
      {"ws_interactions:\n- uri: u\n  frames:\n  - {direction: a, frame_type: b, body: {type: json, "
       "content: '1', !x content: 2}}\n",
       "duplicate field `content`"},
      {"ws_interactions:\n- uri: u\n  frames:\n  - {direction: a, frame_type: b, body: {type: text, "
       "!x type: json}}\n",
       "duplicate field `type`"},
      // !!str and no tag are the same kind of key.
      {"ws_interactions:\n- uri: u\n  frames:\n  - {direction: a, frame_type: b, body: {type: text, "
       "!!str type: json}}\n",
       "duplicate mapping key: type"},
      {"ws_interactions:\n- uri: u\n  frames:\n  - {direction: a, frame_type: b, body: {type: text, "
       "type: json}}\n",
       "duplicate mapping key: type"},
      {"ws_interactions:\n- uri: u\n  frames:\n  - {direction: a, frame_type: b, body: {type: json, "
       "content: {k: 1, k: 2}}}\n",
       "duplicate mapping key: k"},
  };
  // Each row pairs a text with the error it must raise.
  expect_errors(rows);
}

TEST(YamlGrpcReaders, RecordsDefaultsAndKeyOrder) {
  // The first record lists its keys out of order and adds unknown keys (extra inside the request,
  // other at the top), which are skipped. The second record gives non-string scalars and nulls for
  // its optional fields.
  const Cassette c = must_load(
      "grpc_interactions:\n"
      "- recorded_at: 2024-01-01T00:00:00Z\n"
      "  response: {status_code: 0}\n"
      "  json_debug: {a: ~, n: [5, -5, 1.5, TRUE, yes, hello]}\n"
      "  request: {method: /pkg.Svc/Get, extra: {x: [1, {y: z}]}}\n"
      "  other: [1]\n"
      "- request: {method: 123, metadata: {b: [2, true], a: ~, c: []}}\n"
      "  response: {status_code: '7', status_message: '', metadata: ~, body: ~}\n"
      "  json_debug: ~\n"
      "  recorded_at: ~\n");
  ASSERT_EQ(c.grpc_interactions.size(), 2u);
  const auto& g0 = c.grpc_interactions[0];
  EXPECT_EQ(g0.request.method, "/pkg.Svc/Get");
  EXPECT_EQ(g0.response.status_code, 0u);
  // A missing status_message defaults to OK, while the second record's explicit '' stays empty.
  EXPECT_EQ(g0.response.status_message, "OK");
  EXPECT_TRUE(g0.response.metadata.empty());
  EXPECT_EQ(show(g0.response.body), "none");
  EXPECT_EQ(show(g0.request.body), "none");
  ASSERT_TRUE(g0.json_debug.has_value());
  // Plain scalars in json_debug are resolved: TRUE becomes true, while yes and hello stay strings.
  EXPECT_EQ(protocol::to_json(*g0.json_debug),
            "{\"a\":null,\"n\":[5,-5,1.5,true,\"yes\",\"hello\"]}");
  EXPECT_EQ(g0.recorded_at, "2024-01-01T00:00:00Z");
  const auto& g1 = c.grpc_interactions[1];
  // A plain 123 is taken as the method's text.
  EXPECT_EQ(g1.request.method, "123");
  // The keys, written as b, a, c, come out as a, b, c. A null value reads as an empty list, and 2
  // and true are kept as text.
  EXPECT_EQ(show(g1.request.metadata), "a=[];b=[2|true];c=[]");
  // A quoted '7' is accepted as status code 7.
  EXPECT_EQ(g1.response.status_code, 7u);
  EXPECT_EQ(g1.response.status_message, "");
  // json_debug: ~ leaves no value, and recorded_at: ~ leaves an empty string.
  EXPECT_FALSE(g1.json_debug.has_value());
  EXPECT_EQ(g1.recorded_at, "");
  // One false play flag is kept per loaded gRPC record.
  EXPECT_EQ(c.grpc_played, std::vector<bool>(2, false));
}

// Prefixed numerals in JSON values may hold a single "_" between two digits
// of their base; any other underscore leaves the text a string.
TEST(YamlGrpcReaders, PrefixedNumeralsWithUnderscoresInJsonValues) {
  // Accepted values reach the unsigned 64-bit maximum and the signed 64-bit minimum. One past
  // either bound leaves the text a string, as does every misplaced or doubled underscore and any
  // quoted form.
  const BodyRow rows[] = {
      {"0x1_0", "16"}, {"0b1_1", "3"}, {"0o1_7", "15"}, {"0X1_f", "31"}, {"0xa_B", "171"},
      {"0x1_0_0", "256"}, {"-0x1_0", "-16"}, {"+0b1_0", "2"}, {"1_000", "1000"},
      {"0xFFFF_FFFF_FFFF_FFFF", "18446744073709551615"},
      {"-0x8000_0000_0000_0000", "-9223372036854775808"},
      {"0x_1", "\"0x_1\""}, {"0x1__0", "\"0x1__0\""}, {"0x1_", "\"0x1_\""},
      {"0b1_2", "\"0b1_2\""}, {"0o_7", "\"0o_7\""}, {"0_x10", "\"0_x10\""},
      {"_0x10", "\"_0x10\""}, {"0x1_g", "\"0x1_g\""}, {"0x_", "\"0x_\""},
      {"0x1_0000_0000_0000_0000", "\"0x1_0000_0000_0000_0000\""},
      {"-0x8000_0000_0000_0001", "\"-0x8000_0000_0000_0001\""},
      {"'0x1_0'", "\"0x1_0\""},
  };
  for (const BodyRow& row : rows) {
    SCOPED_TRACE(row.yaml);
    const std::string yaml(row.yaml);
    // Each row is checked both inside a gRPC json_debug sequence and as a WebSocket JSON body, so
    // both paths must resolve numerals alike.
    const Cassette g = must_load(grpc_with("{method: m}", "{status_code: 0}",
                                           "  json_debug: [" + yaml + "]\n"));
    ASSERT_EQ(g.grpc_interactions.size(), 1u);
    ASSERT_TRUE(g.grpc_interactions[0].json_debug.has_value());
    EXPECT_EQ(protocol::to_json(*g.grpc_interactions[0].json_debug),
              "[" + std::string(row.shown) + "]");
    const Cassette w = must_load(ws_frame("{direction: send, frame_type: text, body: {type: json, "
                                          "content: {n: " + yaml + "}}}"));
    ASSERT_EQ(w.ws_interactions.size(), 1u);
    EXPECT_EQ(show(w.ws_interactions[0].frames[0].body),
              "json:{\"n\":" + std::string(row.shown) + "}");
  }
}

struct CodeRow {
  const char* yaml;
  // The status code expected after a successful load.
  std::uint32_t code;
};

TEST(YamlGrpcReaders, StatusCodeForms) {
  // Accepted forms: a plus sign; 0x, 0X, 0o and 0b prefixes, with hex digits in either case;
  // single underscores between digits; values up to 4294967295; and quoted digits, even with
  // surrounding spaces as in " 12 ".
  const CodeRow ok[] = {{"5", 5}, {"+5", 5}, {"0", 0}, {"0x1F", 31}, {"0X1f", 31}, {"0o17", 15},
                        {"0b101", 5}, {"1_000", 1000}, {"4294967295", 4294967295u}, {"'200'", 200},
                        {"\" 12 \"", 12}};
  for (const CodeRow& row : ok) {
    SCOPED_TRACE(row.yaml);
    const Cassette c = must_load(grpc_response("{status_code: " + std::string(row.yaml) + "}"));
    ASSERT_EQ(c.grpc_interactions.size(), 1u);
    EXPECT_EQ(c.grpc_interactions[0].response.status_code, row.code);
  }
  // Refused as invalid u32: any minus sign, including -0; a leading zero, as in 007; one past the
  // maximum; floats and exponents; misplaced underscores; a bare 0x; null; empty; words; and the
  // !!str, !!float and !!bool tags, even though quoted digits pass.
  const char* bad[] = {"-1", "-0", "007", "4294967296", "1.0", "1e3", "_1", "1_", "1__0", "0x",
                       "~", "", "!!str 5", "!!float 5", "!!bool 1", "true", "x"};
  for (const char* yaml : bad) {
    SCOPED_TRACE(yaml);
    // Only the "invalid u32" part of the message is looked for.
    const std::string message = load_error(grpc_response("{status_code: " + std::string(yaml) + "}"));
    EXPECT_NE(message.find("invalid u32"), std::string::npos) << message;
  }
  // A sequence fails earlier, at the scalar check, rather than as a bad number.
  EXPECT_NE(load_error(grpc_response("{status_code: [200]}")).find("expected string scalar"),
            std::string::npos);
}

TEST(YamlGrpcReaders, Errors) {
  // The section must be a sequence and each record a mapping. A null record reads like an empty
  // one, so it fails on the missing request field. A null status_message, method or metadata list
  // item is refused, though a null metadata map is allowed in the defaults test. Metadata values
  // must be lists of string scalars.
  const ErrorRow rows[] = {
      {"grpc_interactions: {}\n", "expected sequence start"},
      {"grpc_interactions: x\n", "expected sequence start"},
      {"grpc_interactions: !binary aGk=\n",
       "invalid type: integer `104`, expected struct RawGrpcInteraction"},
      {"grpc_interactions:\n- ~\n", "missing field `request`"},
      {"grpc_interactions:\n- {}\n", "missing field `request`"},
      {"grpc_interactions:\n- x\n", "expected mapping start"},
      {"grpc_interactions:\n- request: {method: m}\n", "missing field `response`"},
      {"grpc_interactions:\n- {request: ~, response: ~}\n", "missing field `method`"},
      {"grpc_interactions:\n- {request: {method: m}, response: ~}\n", "missing field `status_code`"},
      {"grpc_interactions:\n- {request: {method: m}, response: {}}\n", "missing field `status_code`"},
      {"grpc_interactions:\n- {request: text, response: {status_code: 0}}\n", "expected mapping start"},
      {"grpc_interactions:\n- {request: {method: m}, response: [0]}\n", "expected mapping start"},
      {grpc_response("{status_code: 0, status_message: ~}"), "null"},
      {grpc_response("{status_code: 0, status_message: [a]}"), "expected string scalar"},
      {grpc_response("{status_code: 0, status_message: !!int 1}"),
       "cannot deserialize tagged scalar into string"},
      {grpc_response("{status_code: 0, status_message: a, status_message: b}"),
       "duplicate mapping key: status_message"},
      {grpc_response("{status_code: 0, status_message: a, !!str status_message: b}"),
       "duplicate mapping key: status_message"},
      {grpc_response("{status_code: 0, status_message: a, !x status_message: b}"),
       "duplicate field `status_message`"},
      {grpc_with("{method: ~}", "{status_code: 0}"), "null"},
      {grpc_with("{method: {a: b}}", "{status_code: 0}"), "expected string scalar"},
      {grpc_with("{method: m, metadata: [a]}", "{status_code: 0}"), "expected mapping start"},
      {grpc_with("{method: m, metadata: x}", "{status_code: 0}"), "expected mapping start"},
      {grpc_with("{method: m, metadata: {k: v}}", "{status_code: 0}"),
       "expected sequence start"},
      {grpc_with("{method: m, metadata: {k: {a: b}}}", "{status_code: 0}"),
       "expected sequence start"},
      {grpc_with("{method: m, metadata: {k: [~]}}", "{status_code: 0}"), "null"},
      {grpc_with("{method: m, metadata: {k: [[a]]}}", "{status_code: 0}"),
       "expected string scalar"},
      {grpc_with("{method: m, metadata: {k: [!!int 1]}}", "{status_code: 0}"),
       "cannot deserialize tagged scalar into string"},
      {grpc_with("{method: m, metadata: {k: [], k: []}}", "{status_code: 0}"),
       "duplicate mapping key: k"},
      {grpc_with("{method: m}", "{status_code: 0}", "  json_debug: {a: .inf}\n"),
       "non-finite float `.inf` rejected by reject_non_finite_typeless_float"},
      {grpc_with("{method: m}", "{status_code: 0}", "  recorded_at: [a]\n"),
       "expected string scalar"},
      {grpc_with("{method: m}", "{status_code: 0}", "  recorded_at: !!int 1\n"),
       "cannot deserialize tagged scalar into string"},
      {grpc_with("{method: m}", "{status_code: 0}", "  !x request: {}\n"),
       "duplicate field `request`"},
      {grpc_with("{method: m, !x method: n}", "{status_code: 0}"), "duplicate field `method`"},
      {grpc_with("{method: m, body: {}, !x body: {}}", "{status_code: 0}"),
       "duplicate field `body`"},
  };
  expect_errors(rows);
}

TEST(YamlWsReaders, RecordsDefaultsAndKeyOrder) {
  // Only uri is required: the first record has nothing else, and the second lists its keys with
  // uri last.
  const Cassette c = must_load(
      "ws_interactions:\n"
      "- uri: /only\n"
      "- recorded_at: 2024-01-01T00:00:00Z\n"
      "  frames:\n"
      "  - {direction: send, frame_type: text}\n"
      "  - {offset_ms: 0x1F, frame_type: ping, direction: SEND, body: {type: text, content: hi},"
      " opcode: 9}\n"
      "  - {direction: 1, frame_type: true, offset_ms: '5', data: [1, {a: b}]}\n"
      "  headers: {Host: [a], host: [b, 1, true], Empty: ~}\n"
      "  uri: /ws\n"
      "- uri: /n\n  headers: ~\n  frames: ~\n  recorded_at: ~\n");
  ASSERT_EQ(c.ws_interactions.size(), 3u);
  const auto& w0 = c.ws_interactions[0];
  EXPECT_EQ(w0.uri, "/only");
  EXPECT_TRUE(w0.headers.empty() && w0.frames.empty() && w0.recorded_at.empty());
  const auto& w1 = c.ws_interactions[1];
  EXPECT_EQ(w1.uri, "/ws");
  // The names print in byte order, upper case first.
  EXPECT_EQ(show(w1.headers), "Empty=[];Host=[a];host=[b|1|true]");
  EXPECT_EQ(w1.recorded_at, "2024-01-01T00:00:00Z");
  ASSERT_EQ(w1.frames.size(), 3u);
  EXPECT_EQ(w1.frames[0].direction, "send");
  EXPECT_EQ(show(w1.frames[0].body), "none");
  // A frame without offset_ms gets 0, and a frame without body gets no body.
  EXPECT_EQ(w1.frames[0].offset_ms, 0u);
  EXPECT_EQ(w1.frames[1].direction, "SEND");
  EXPECT_EQ(w1.frames[1].frame_type, "ping");
  EXPECT_EQ(w1.frames[1].offset_ms, 31u);
  EXPECT_EQ(show(w1.frames[1].body), "text:hi");
  EXPECT_EQ(w1.frames[2].direction, "1");
  EXPECT_EQ(w1.frames[2].frame_type, "true");
  EXPECT_EQ(w1.frames[2].offset_ms, 5u);
  // Nulls for headers, frames and recorded_at all read as empty.
  EXPECT_TRUE(c.ws_interactions[2].frames.empty());
  // One false play flag is kept per WebSocket record.
  EXPECT_EQ(c.ws_played, std::vector<bool>(3, false));
}

TEST(YamlWsReaders, OffsetForms) {
  struct Row {
    const char* yaml;
    std::uint64_t offset;
  };
  // The same forms as status codes are accepted, bounded here by the unsigned 64-bit maximum.
  const Row ok[] = {{"0", 0}, {"5", 5}, {"+5", 5}, {"0x1F", 31}, {"0X1f", 31}, {"0o17", 15},
                    {"0b101", 5}, {"1_000", 1000}, {"18446744073709551615", 18446744073709551615ull},
                    {"'5'", 5}};
  for (const Row& row : ok) {
    SCOPED_TRACE(row.yaml);
    const Cassette c =
        must_load(ws_frame("{direction: a, frame_type: b, offset_ms: " + std::string(row.yaml) + "}"));
    ASSERT_EQ(c.ws_interactions.size(), 1u);
    EXPECT_EQ(c.ws_interactions[0].frames[0].offset_ms, row.offset);
  }
  // Also refused: a quoted '~', whose text is not digits; one past the maximum; and a far longer
  // numeral.
  const char* bad[] = {"-1", "-0", "007", "1.5", "1e3", "_1", "1_", "1__0", "0x", "~", "", "'~'",
                       "18446744073709551616", "99999999999999999999999", "!!str 5"};
  for (const char* yaml : bad) {
    SCOPED_TRACE(yaml);
    const std::string message =
        load_error(ws_frame("{direction: a, frame_type: b, offset_ms: " + std::string(yaml) + "}"));
    // Only the "invalid u64" part of the message is looked for.
    EXPECT_NE(message.find("invalid u64"), std::string::npos) << message;
  }
  // A sequence fails at the scalar check, before any number parsing.
  EXPECT_NE(load_error(ws_frame("{direction: a, frame_type: b, offset_ms: [5]}"))
                .find("expected string scalar"),
            std::string::npos);
}

TEST(YamlWsReaders, Errors) {
  // These errors take the same shape as the gRPC ones. uri is required, as are direction and
  // frame_type in each frame. Handshake headers must map names to lists of non-null string
  // scalars.
  const ErrorRow rows[] = {
      {"ws_interactions: {}\n", "expected sequence start"},
      {"ws_interactions: text\n", "expected sequence start"},
      {"ws_interactions: !binary aGk=\n", "invalid type: integer `104`, expected struct RawWsInteraction"},
      {"ws_interactions:\n- ~\n", "missing field `uri`"},
      {"ws_interactions:\n- {}\n", "missing field `uri`"},
      {"ws_interactions:\n- text\n", "expected mapping start"},
      {"ws_interactions:\n- {uri: ~}\n", "null"},
      {"ws_interactions:\n- {uri: [a]}\n", "expected string scalar"},
      {"ws_interactions:\n- {uri: !!int 1}\n", "cannot deserialize tagged scalar into string"},
      {"ws_interactions:\n- {uri: u, frames: {}}\n", "expected sequence start"},
      {"ws_interactions:\n- {uri: u, frames: x}\n", "expected sequence start"},
      {"ws_interactions:\n- {uri: u, frames: !binary aGk=}\n",
       "invalid type: integer `104`, expected struct RawWsFrame"},
      {"ws_interactions:\n- {uri: u, frames: [~]}\n", "missing field `direction`"},
      {"ws_interactions:\n- {uri: u, frames: [{}]}\n", "missing field `direction`"},
      {"ws_interactions:\n- {uri: u, frames: [{frame_type: t}]}\n", "missing field `direction`"},
      {"ws_interactions:\n- {uri: u, frames: [{direction: d}]}\n", "missing field `frame_type`"},
      {"ws_interactions:\n- {uri: u, frames: [x]}\n", "expected mapping start"},
      {"ws_interactions:\n- {uri: u, frames: [{direction: ~, frame_type: t}]}\n", "null"},
      {"ws_interactions:\n- {uri: u, frames: [{direction: d, frame_type: [t]}]}\n",
       "expected string scalar"},
      {"ws_interactions:\n- {uri: u, headers: [a]}\n", "expected mapping start"},
      {"ws_interactions:\n- {uri: u, headers: x}\n", "expected mapping start"},
      {"ws_interactions:\n- {uri: u, headers: {Upgrade: websocket}}\n", "expected sequence start"},
      {"ws_interactions:\n- {uri: u, headers: {Upgrade: {a: b}}}\n", "expected sequence start"},
      {"ws_interactions:\n- {uri: u, headers: {Upgrade: [~]}}\n", "null"},
      {"ws_interactions:\n- {uri: u, headers: {Upgrade: [[a]]}}\n", "expected string scalar"},
      {"ws_interactions:\n- {uri: u, recorded_at: [a]}\n", "expected string scalar"},
      {"ws_interactions:\n- {uri: u, !x uri: v}\n", "duplicate field `uri`"},
      {"ws_interactions:\n- {uri: u, frames: [], !x frames: []}\n", "duplicate field `frames`"},
      {"ws_interactions:\n- {uri: u, frames: [{direction: d, frame_type: t, offset_ms: 1, "
       "!x offset_ms: 2}]}\n",
       "duplicate field `offset_ms`"},
      // Missing fields are reported only after a faulty value has had its say.
      {"ws_interactions:\n- {headers: [a]}\n", "expected mapping start"},
      {"ws_interactions:\n- {uri: u, frames: [{offset_ms: x}]}\n", "invalid u64"},
  };
  expect_errors(rows);
}

TEST(YamlWsReaders, OneCharacterTextsAndBinaryBlocks) {
  // !!str turns ~ and null into the literal texts "~" and "null" instead of null. An empty quoted
  // frame_type is accepted as an empty string.
  const Cassette c = must_load(
      "ws_interactions:\n- uri: !!str ~\n  headers:\n    k:\n    - !!binary |\n      aGk=\n"
      "  frames:\n  - {direction: !!str null, frame_type: ''}\n");
  ASSERT_EQ(c.ws_interactions.size(), 1u);
  EXPECT_EQ(c.ws_interactions[0].uri, "~");
  // A !!binary block in headers reads as its bytes taken as text, as it does in gRPC metadata.
  EXPECT_EQ(show(c.ws_interactions[0].headers), "k=[hi]");
  EXPECT_EQ(c.ws_interactions[0].frames[0].direction, "null");
  EXPECT_EQ(c.ws_interactions[0].frames[0].frame_type, "");
}

}  // namespace
}  // namespace tavrolink::testing_read
