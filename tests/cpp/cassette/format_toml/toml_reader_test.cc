/*
 * Tests read_toml_cassette, which turns TOML text into a Cassette, and body_from_toml_fields,
 * which builds a Body from a body type and optional content. Refusals come from two stages. Record
 * reading produces a multi-line report that starts with kTomlParseErrorPrefix; the tests check
 * only its last line, through report_message. Body building produces a one-line message naming
 * request or response and the interaction index, and runs only after every record has read.
 * Helpers wrap request or response lines into a one-interaction document. Accepted documents are
 * checked field by field, including what absent fields become and the per-interaction played
 * flags.
 */
#include "cassette/format_toml/toml_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrolink::cassette::format_toml {
namespace {

using protocol::Body;
using protocol::ErrorKind;
using protocol::JsonValue;

// The message of a report whose last line is `message` (the layout itself
// is tested in toml_report_test.cc): the text after the fourth line break.
std::string report_message(const std::string& error) {
  std::size_t at = 0;
  // Each search starts one past the last break found, so after four passes `at` is the fourth line
  // break, or npos if there are fewer.
  for (int i = 0; i < 4 && at != std::string::npos; ++i) at = error.find('\n', at + 1);
  // A text that is not a report gives a marker holding the whole text, so the failed comparison
  // shows what came back.
  if (at == std::string::npos || error.back() != '\n') return "<not a report: " + error + ">";
  // For "a\nb\nc\nd\nmsg\n" (size 12) the fourth break is at 7, and substr(8, 12 - 7 - 2) gives
  // "msg" without the trailing line break.
  return error.substr(at + 1, error.size() - at - 2);
}

// The smallest accepted document with one interaction, with request and response as sections. Rows
// append subtables of that interaction to it.
constexpr const char* kOneInteraction =
    "version = 1\n"
    "[[interactions]]\n"
    "[interactions.request]\n"
    "method = \"GET\"\n"
    "uri = \"/\"\n"
    "[interactions.response]\n"
    "status = 200\n";

std::string with_request(const std::string& request_lines) {
  // Every request line must end in a line break, because the response header follows at once.
  return "version = 1\n[[interactions]]\n[interactions.request]\n" + request_lines +
         "[interactions.response]\nstatus = 200\n";
}

std::string with_response(const std::string& response_lines) {
  // The response lines come last, so an empty argument leaves a response section with no `status`.
  return "version = 1\n[[interactions]]\n[interactions.request]\nmethod = \"GET\"\nuri = \"/\"\n"
         "[interactions.response]\n" + response_lines;
}

// Documents refused in the first stage, with the last line of the report.
struct RefusedRow {
  std::string text;
  std::string message;
};

TEST(TomlReader, RefusedRecordsAndValues) {
  // Integers past i64 are reported "as i128", and those past i128 up to the largest u128 are
  // reported "as u128". Past u128 the parser's overflow message is the one shown. Floats are
  // printed with a fraction and with their exponent written out. Date-times are reported as a map,
  // so in a record position they give a missing-field message. An array record shorter than its
  // required fields is refused with a length message that states the record's total field count:
  // 3, 5 or 4.
  const std::vector<RefusedRow> rows = {
      {"", "missing field `version`"},
      {"interactions = []", "missing field `version`"},
      {"version = -1", "invalid value: integer `-1`, expected u32"},
      {"version = 4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"version = \"1\"", "invalid type: string \"1\", expected u32"},
      {"version = 1.0", "invalid type: floating point `1.0`, expected u32"},
      {"version = 1e21", "invalid type: floating point `1000000000000000000000.0`, expected u32"},
      {"version = 0.0001", "invalid type: floating point `0.0001`, expected u32"},
      {"version = -inf", "invalid type: floating point `-inf`, expected u32"},
      {"version = nan", "invalid type: floating point `NaN`, expected u32"},
      {"version = true", "invalid type: boolean `true`, expected u32"},
      {"version = []", "invalid type: sequence, expected u32"},
      {"version = {}", "invalid type: map, expected u32"},
      {"version = 1979-05-27", "invalid type: map, expected u32"},
      {"version = 9223372036854775808",
       "invalid type: integer `9223372036854775808` as i128, expected u32"},
      {"version = -9223372036854775809",
       "invalid type: integer `-9223372036854775809` as i128, expected u32"},
      {"version = 0xffffffffffffffffffffffffffffffff",
       "invalid type: integer `340282366920938463463374607431768211455` as u128, expected u32"},
      {"version = 0x1ffffffffffffffffffffffffffffffff", "integer number overflowed"},
      {"version = 999999999999999999999999999999999999999", "integer number overflowed"},
      {"version = \"a\\\"b\\\\c\\td\\u0001\"",
       "invalid type: string \"a\\\"b\\\\c\\td\\u{1}\", expected u32"},
      {"version = 1\nversion = 2", "duplicate key"},
      {"version = 1\ninteractions = 5", "invalid type: integer `5`, expected a sequence"},
      {"version = 1\n[interactions]", "invalid type: map, expected a sequence"},
      {"version = 1\ninteractions = [1]",
       "invalid type: integer `1`, expected struct TomlInteraction"},
      {"version = 1\ninteractions = [1979-05-27T00:00:00Z]", "missing field `request`"},
      {"version = 1\ninteractions = [{}]", "missing field `request`"},
      {"version = 1\ninteractions = [{request = [\"GET\", \"/\"]}]", "missing field `response`"},
      {"version = 1\ninteractions = [[]]",
       "invalid length 0, expected struct TomlInteraction with 3 elements"},
      {"version = 1\ninteractions = [[[\"GET\", \"/\"]]]",
       "invalid length 1, expected struct TomlInteraction with 3 elements"},
      {"version = 1\ninteractions = [{request = \"GET /\", response = {status = 1}}]",
       "invalid type: string \"GET /\", expected struct TomlRequest"},
      {"version = 1\ninteractions = [{request = [\"GET\"], response = {status = 1}}]",
       "invalid length 1, expected struct TomlRequest with 5 elements"},
      {"version = 1\ninteractions = [{request = 12:00:00, response = {status = 1}}]",
       "missing field `method`"},
      {"version = 1\ninteractions = [[[\"GET\", \"/\"], []]]",
       "invalid length 0, expected struct TomlResponse with 4 elements"},
      {"version = 1\ninteractions = [[[\"GET\", \"/\"], 1979-05-27]]", "missing field `status`"},
      {"version = 1\ninteractions = [[[\"GET\", \"/\"], false]]",
       "invalid type: boolean `false`, expected struct TomlResponse"},
      {with_request("uri = \"/\"\n"), "missing field `method`"},
      {with_request("method = \"GET\"\n"), "missing field `uri`"},
      {with_request("method = 1\nuri = \"/\"\n"), "invalid type: integer `1`, expected a string"},
      {with_request("method = \"GET\"\nuri = \"/\"\nbody_type = 1\n"),
       "invalid type: integer `1`, expected a string"},
      {with_request("method = \"GET\"\nuri = \"/\"\nbody_content = []\n"),
       "invalid type: sequence, expected a string"},
      // Keys are visited in byte order: headers before method.
      {with_request("method = 1\nuri = \"/\"\nheaders = 2\n"),
       "invalid type: integer `2`, expected a map"},
      {with_request("method = \"GET\"\nuri = \"/\"\nheaders = 1979-05-27\n"),
       "invalid type: map, expected a map"},
      {with_request("method = \"GET\"\nuri = \"/\"\nheaders = {A = \"x\"}\n"),
       "invalid type: string \"x\", expected a sequence"},
      {with_request("method = \"GET\"\nuri = \"/\"\nheaders = {A = [\"x\", 2]}\n"),
       "invalid type: integer `2`, expected a string"},
      {with_request("method = \"GET\"\nuri = \"/\"\nheaders = {B = 1, A = 2}\n"),
       "invalid type: integer `2`, expected a sequence"},
      {with_response(""), "missing field `status`"},
      {with_response("status = 65536\n"), "invalid value: integer `65536`, expected u16"},
      {with_response("status = -1\n"), "invalid value: integer `-1`, expected u16"},
      {with_response("status = \"200\"\n"), "invalid type: string \"200\", expected u16"},
      {with_response("status = 200\nheaders = []\n"), "invalid type: sequence, expected a map"},
      {std::string(kOneInteraction) + "[interactions.request.headers]\nA = [[]]\n",
       "invalid type: sequence, expected a string"},
      {"version = 1\n[[interactions]]\nrecorded_at = 2024-01-01T00:00:00Z\n",
       "invalid type: map, expected a string"},
      // A record failure anywhere comes before a body failure earlier on.
      {"version = 1\n"
       "[[interactions]]\nrequest = {method = \"GET\", uri = \"/\", body_type = \"x\", "
       "body_content = \"\"}\nresponse = {status = 200}\n"
       "[[interactions]]\nrequest = {method = \"GET\"}\nresponse = {status = 200}\n",
       "missing field `uri`"},
      // Even one found after the last interaction (`version` is read after
      // `interactions`, in key order).
      {"[[interactions]]\nrequest = {method = \"GET\", uri = \"/\", body_type = \"x\", "
       "body_content = \"\"}\nresponse = {status = 200}\n",
       "missing field `version`"},
      {"x = " + std::string(129, '[') + std::string(129, ']'), "nested deeper than 128 levels"},
      {"version = 1\nversion = 1\n", "duplicate key"},
      {"version = 1\n[a]\n[a]\n", "duplicate key"},
      {"version = 1\na = 1\n[a]\n", "duplicate key"},
      {"version = 1\n[[a]]\n[a]\n", "duplicate key"},
      {"version = 1\na = {}\n[a.b]\n", "duplicate key"},
      {"version = 1\na = {b = 1}\na.c = 2\n", "duplicate key"},
      {"version = 1\na = []\n[[a]]\n", "duplicate key"},
      {"version = 1\na.b = 1\n[a]\n", "duplicate key"},
      {"version = 1\n[a.b.c]\n[a]\nb.c.d = 1\n", "duplicate key"},
      {"version = 1\n[a]\nb.c = 1\n[a.b]\n", "duplicate key"},
      {"version = 1\n[a.b]\n[[a]]\n", "duplicate key"},
  };
  for (const RefusedRow& row : rows) {
    protocol::Result<Cassette> r = read_toml_cassette(row.text);
    ASSERT_FALSE(r.ok()) << row.text;
    // Every refusal, whichever stage gave it, is of kind Parse.
    EXPECT_EQ(r.error().kind, ErrorKind::Parse) << row.text;
    // ASSERT on the prefix, so report_message is only applied to a report.
    ASSERT_TRUE(r.error().message.starts_with(kTomlParseErrorPrefix)) << r.error().message;
    EXPECT_EQ(report_message(r.error().message), row.message) << row.text;
  }
}

// Documents refused when their bodies are built, with the whole message.
TEST(TomlReader, RefusedBodies) {
  // The type and content are pasted in as TOML values, so callers pass them already quoted.
  const auto request = [](const std::string& type, const std::string& content) {
    return "version = 1\n[[interactions]]\nrequest = {method = \"GET\", uri = \"/\", body_type = " +
           type + ", body_content = " + content + "}\nresponse = {status = 200}\n";
  };
  // Body types match only by their exact lower-case names, so "JSON", "Text", "none" and the empty
  // type are all unsupported. Binary content must be hex of even length with only ASCII digits.
  // The interaction index counts from 0. Only the first failing interaction is reported, which is
  // 1 here even though 2 also fails.
  const std::vector<RefusedRow> rows = {
      {request("\"binary\"", "\"0G\""),
       "invalid TOML request body in interaction 0: invalid binary content: invalid digit found "
       "in string"},
      {request("\"binary\"", "\"abc\""),
       "invalid TOML request body in interaction 0: invalid binary content: odd-length hex string"},
      {request("\"binary\"", "\"\xC3\xA9\xC3\xA9\""),
       "invalid TOML request body in interaction 0: invalid binary content: non-ASCII hex string"},
      {request("\"JSON\"", "\"{}\""),
       "invalid TOML request body in interaction 0: unsupported body type: JSON"},
      {request("\"none\"", "\"\""),
       "invalid TOML request body in interaction 0: unsupported body type: none"},
      {request("\"\"", "\"x\""), "invalid TOML request body in interaction 0: unsupported body type: "},
      {with_response("status = 200\nbody_type = \"Text\"\nbody_content = \"x\"\n"),
       "invalid TOML response body in interaction 0: unsupported body type: Text"},
      {"version = 1\n"
       "[[interactions]]\nrequest = [\"GET\", \"/\"]\nresponse = [200]\n"
       "[[interactions]]\nrequest = [\"GET\", \"/\", {}, \"x\", \"\"]\nresponse = [200]\n"
       "[[interactions]]\nrequest = [\"GET\", \"/\", {}, \"y\", \"\"]\nresponse = [200]\n",
       "invalid TOML request body in interaction 1: unsupported body type: x"},
      // Within one interaction the request body fails first.
      {"version = 1\n[[interactions]]\n"
       "request = {method = \"GET\", uri = \"/\", body_type = \"a\", body_content = \"\"}\n"
       "response = {status = 200, body_type = \"b\", body_content = \"\"}\n",
       "invalid TOML request body in interaction 0: unsupported body type: a"},
  };
  for (const RefusedRow& row : rows) {
    protocol::Result<Cassette> r = read_toml_cassette(row.text);
    ASSERT_FALSE(r.ok()) << row.text;
    EXPECT_EQ(r.error().kind, ErrorKind::Parse) << row.text;
    // These messages are compared whole, not through report_message, since body messages are not
    // reports.
    EXPECT_EQ(r.error().message, row.message) << row.text;
  }
  // An empty content is present, not absent, so "json" parses it and fails instead of giving none.
  protocol::Result<Cassette> r = read_toml_cassette(request("\"json\"", "\"\""));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().message.starts_with(
      "invalid TOML request body in interaction 0: invalid JSON content: "))
      << r.error().message;
  // Only the prefix and the presence of a position are pinned; the rest of the message comes from
  // the JSON parser.
  EXPECT_NE(r.error().message.find(" at line 1 column "), std::string::npos) << r.error().message;
}

struct BodyRow {
  std::string type;
  // nullopt stands for a body_content key that is absent.
  std::optional<std::string> content;
  Body expected;
};

TEST(TomlReader, BodyFromFields) {
  protocol::JsonObject members;
  // Members are inserted with "b" before "a", so the order check further down can tell insertion
  // order from sorted order.
  members.emplace("b", JsonValue::unsigned_int(1));
  members.emplace("a", JsonValue::floating(1.0));
  // Without content, every type gives none, even unknown ones, which fail once content is present.
  // Hex digits may be of either case. JSON "1" becomes an unsigned integer, "1.0" a float and "-1"
  // a negative integer, matching the expected values built above.
  const std::vector<BodyRow> rows = {
      {"json", std::nullopt, Body::none()},
      {"binary", std::nullopt, Body::none()},
      {"text", std::nullopt, Body::none()},
      {"", std::nullopt, Body::none()},
      {"whatever", std::nullopt, Body::none()},
      {"text", "", Body::from_text("")},
      {"text", "a\nb", Body::from_text("a\nb")},
      {"binary", "", Body::from_binary("")},
      {"binary", "00ffA0", Body::from_binary(std::string("\x00\xff\xa0", 3))},
      {"json", " {\"b\":1,\"a\":1.0} ", Body::from_json(JsonValue::object(members))},
      {"json", "-1", Body::from_json(JsonValue::negative_int(-1))},
      {"json", "\"s\"", Body::from_json(JsonValue::string("s"))},
  };
  for (const BodyRow& row : rows) {
    protocol::Result<Body> b = body_from_toml_fields(row.type, row.content);
    ASSERT_TRUE(b.ok()) << row.type << ": " << b.error().message;
    EXPECT_EQ(*b, row.expected) << row.type << " " << row.content.value_or("<absent>");
    // Only JSON objects have a member order to check.
    if (b->kind == protocol::BodyKind::Json && b->json().is_object()) {
      EXPECT_EQ(b->json().as_object().begin()->first, "b") << "members keep their order";
    }
  }
}

TEST(TomlReader, MinimalDocuments) {
  // A document with no trailing line break, one with an empty interaction list, one with a leading
  // byte order mark, and one with a table the records do not define.
  for (const char* text : {"version = 1", "version = 1\ninteractions = []\n",
                           "\xEF\xBB\xBFversion = 1\n", "version = 1\n[other]\nx = [1, 2]\n"}) {
    protocol::Result<Cassette> r = read_toml_cassette(text);
    ASSERT_TRUE(r.ok()) << text << ": " << r.error().message;
    EXPECT_EQ(r->version, 1u);
    EXPECT_TRUE(r->interactions.empty());
    // recording is false in every read cassette.
    EXPECT_FALSE(r->recording);
  }
  // The largest u32 is accepted; one more is refused in RefusedRecordsAndValues.
  protocol::Result<Cassette> r = read_toml_cassette("version = 4294967295\n");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->version, 4294967295u);
}

TEST(TomlReader, RecordForms) {
  // Sections, inline tables, arrays of values, dotted keys, any key order,
  // keys the records do not define, integers in other bases.
  const std::string text =
      "extra = 18446744073709551616\n"
      "version = 0b11\n"
      "[[interactions]]\n"
      "response.status = 0x1F4\n"
      "response.headers.B = []\n"
      "response.unknown = {deep = [1, 2.5]}\n"
      "request = [\"GET\", \"/\"]\n"
      "[[interactions]]\n"
      "recorded_at = \"not a time\"\n"
      "[interactions.response]\n"
      "status = 2_0_1\n"
      "body_content = 'x'\n"
      "body_type = \"text\"\n"
      "[interactions.request]\n"
      "uri = '/p'\n"
      "method = \"POST\"\n"
      "headers = {\"X-A\" = [\"1\", \"2\"], ':authority' = [\"h\"]}\n"
      "body_type = \"text\"\n"
      "[[interactions]]\n"
      "request = {method = \"PUT\", uri = \"/q\", body_type = \"text\"}\n"
      "response = [204, {}, \"binary\", \"00\"]\n";
  protocol::Result<Cassette> r = read_toml_cassette(text);
  // `extra` holds 2^64 under a key the records never read, and the document is still accepted.
  ASSERT_TRUE(r.ok()) << r.error().message;
  ASSERT_EQ(r->interactions.size(), 3u);
  // 0b11 is 3.
  EXPECT_EQ(r->version, 3u);
  // One false played flag per interaction.
  EXPECT_EQ(r->played, std::vector<bool>(3, false));
  const protocol::HttpInteraction& a = r->interactions[0];
  EXPECT_EQ(a.request.method, "GET");
  EXPECT_EQ(a.request.uri, "/");
  EXPECT_TRUE(a.request.headers.empty());
  // A two-element request array leaves headers empty and the body none.
  EXPECT_EQ(a.request.body, Body::none());
  // 0x1F4 is 500.
  EXPECT_EQ(a.response.status, 500);
  // A header with an empty list keeps its key.
  EXPECT_EQ(a.response.headers.at("B"), std::vector<std::string>{});
  // An absent recorded_at reads as an empty string.
  EXPECT_EQ(a.recorded_at, "");
  const protocol::HttpInteraction& b = r->interactions[1];
  EXPECT_EQ(b.request.method, "POST");
  EXPECT_EQ(b.request.headers.at("X-A"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(b.request.headers.at(":authority"), std::vector<std::string>{"h"});
  EXPECT_EQ(b.request.body, Body::none()) << "text without content is none";
  // 2_0_1 is 201, since underscores between digits are ignored.
  EXPECT_EQ(b.response.status, 201);
  EXPECT_EQ(b.response.body, Body::from_text("x"));
  EXPECT_EQ(b.recorded_at, "not a time");
  const protocol::HttpInteraction& c = r->interactions[2];
  EXPECT_EQ(c.request.method, "PUT");
  EXPECT_EQ(c.response.status, 204);
  // The hex content "00" decodes to one zero byte.
  EXPECT_EQ(c.response.body, Body::from_binary(std::string(1, '\0')));
}

}  // namespace
}  // namespace tavrolink::cassette::format_toml
