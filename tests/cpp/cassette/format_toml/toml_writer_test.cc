/*
 * Checks the TOML cassette writer against exact expected text: a sample interaction, empty
 * cassettes and bare sections, the string and key quoting chosen by content, and the refusals for
 * gRPC or WebSocket interactions, invalid UTF-8, non-finite numbers and JSON nested past the
 * reader's depth. The JSON-body tests write each cassette twice, once plain and once after
 * `pack_bodies`, and require the same text or the same error from both. Where only a round trip
 * can show that a value survives, the written text is loaded again through `read_toml_cassette`
 * and compared with what was saved. The last test calls the record conversion directly, with no
 * text involved.
 */
#include "cassette/format_toml/toml_writer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "cassette/format_toml/toml_reader.h"
#include "cassette/format_toml/toml_records.h"

namespace tavrolink::cassette::format_toml {
namespace {

using protocol::Body;
using protocol::JsonValue;

// On a failed write this records the error through `EXPECT_TRUE` and returns an empty text, so the
// caller's comparison fails as well instead of dereferencing an error result.
std::string write(const Cassette& c, std::vector<std::uint64_t> order) {
  protocol::Result<std::string> r = write_toml_cassette(c, order);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  return r.ok() ? *r : std::string();
}

TEST(TomlWriter, Example) {
  Cassette c;
  protocol::HttpInteraction h;
  h.request.method = "GET";
  h.request.uri = "/items?page=2";
  h.request.headers["Accept"] = {"application/json"};
  h.request.headers["X-Trace"] = {"a", "b"};
  h.response.status = 200;
  h.response.headers["Content-Type"] = {"application/json"};
  protocol::JsonObject o;
  o.emplace("id", JsonValue::unsigned_int(7));
  o.emplace("tags", JsonValue::array({JsonValue::string("x")}));
  h.response.body = Body::from_json(JsonValue::object(std::move(o)));
  h.recorded_at = "2024-05-01T12:00:00Z";
  c.interactions.push_back(h);
  // The request table's scalars come before its headers subtable. A body of type none still writes
  // `body_type` but no `body_content`. One header value stays inline, while several go one per
  // line with a trailing comma. The JSON body is written compact in a literal string because it
  // holds double quotes.
  EXPECT_EQ(write(c, {0}),
            "version = 1\n"
            "\n"
            "[[interactions]]\n"
            "recorded_at = \"2024-05-01T12:00:00Z\"\n"
            "\n"
            "[interactions.request]\n"
            "method = \"GET\"\n"
            "uri = \"/items?page=2\"\n"
            "body_type = \"none\"\n"
            "\n"
            "[interactions.request.headers]\n"
            "Accept = [\"application/json\"]\n"
            "X-Trace = [\n"
            "    \"a\",\n"
            "    \"b\",\n"
            "]\n"
            "\n"
            "[interactions.response]\n"
            "status = 200\n"
            "body_type = \"json\"\n"
            "body_content = '{\"id\":7,\"tags\":[\"x\"]}'\n"
            "\n"
            "[interactions.response.headers]\n"
            "Content-Type = [\"application/json\"]\n");
}

TEST(TomlWriter, EmptyAndBareSections) {
  Cassette c;
  c.version = 4294967295u;
  // With nothing to write, the interactions key is an inline empty array rather than an absent
  // key.
  EXPECT_EQ(write(c, {}), "version = 4294967295\ninteractions = []\n");
  protocol::HttpInteraction h;
  h.request.method = "GET";
  h.request.uri = "/";
  h.request.body = Body::from_binary("");
  h.response.status = 204;
  h.response.body = Body::from_text("");
  // Headers come out in byte order, so "Content-Type" precedes "accept" ('C' sorts before 'a'). An
  // empty value list still writes `accept = []`.
  h.response.headers["accept"] = {};
  h.response.headers["Content-Type"] = {"x"};
  c.interactions.push_back(h);
  // Index 5 is beyond the one stored interaction and is skipped without an error. An empty binary
  // or text body still writes `body_content = ""`, and empty request headers still get their table
  // line.
  EXPECT_EQ(write(c, {0, 5}),
            "version = 4294967295\n"
            "\n"
            "[[interactions]]\n"
            "\n"
            "[interactions.request]\n"
            "method = \"GET\"\n"
            "uri = \"/\"\n"
            "body_type = \"binary\"\n"
            "body_content = \"\"\n"
            "\n"
            "[interactions.request.headers]\n"
            "\n"
            "[interactions.response]\n"
            "status = 204\n"
            "body_type = \"text\"\n"
            "body_content = \"\"\n"
            "\n"
            "[interactions.response.headers]\n"
            "Content-Type = [\"x\"]\n"
            "accept = []\n");
  // Only out-of-range indices: nothing to write.
  EXPECT_EQ(write(c, {7}), "version = 4294967295\ninteractions = []\n");
}

struct StringRow {
  std::string text;
  std::string written;
};

TEST(TomlWriter, StringForms) {
  const StringRow rows[] = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"tab\there", "\"tab\\there\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"back\\slash", "'back\\slash'"},
      {"it's \"q\"", "\"\"\"it's \"q\"\"\"\""},
      {"a\nb", "\"\"\"\na\nb\"\"\""},
      {"a\n\"\"\"b", "'''\na\n\"\"\"b'''"},
      {"it's \\", "'''it's \\'''"},
      {"x\n'''\\", "\"\"\"\nx\n'''\\\\\"\"\""},
      {"ctl\x01", "\"ctl\\u0001\""},
      {"del\x7f", "\"del\\u007F\""},
      {"cr\r", "\"cr\\r\""},
      {"cr\r\nlf", "\"\"\"\ncr\\r\nlf\"\"\""},
      {"q\n\"\"\"\"\"\"\x01", "\"\"\"\nq\n\"\"\\\"\"\"\\\"\\u0001\"\"\""},
      {"bs\b ff\f", "\"bs\\b ff\\f\""},
      {"esc\x1b", "\"esc\\u001B\""},
  };
  for (const StringRow& row : rows) {
    SCOPED_TRACE(row.text);
    std::string out;
    append_toml_string(row.text, &out);
    EXPECT_EQ(out, row.written);
  }
}

// A key stays bare only when it is letters, digits, '_' and '-'. Others are quoted: literal when
// holding a quote or backslash but no apostrophe or line feed (a tab may stay raw there),
// otherwise basic with escapes. Keys never take a multi-line form.
TEST(TomlWriter, KeyForms) {
  const StringRow rows[] = {
      {"Content-Type", "Content-Type"},
      {"x_y-1", "x_y-1"},
      {"", "\"\""},
      {":authority", "\":authority\""},
      {"a\"b", "'a\"b'"},
      {"a\\b", "'a\\b'"},
      {"a'\"b", "\"a'\\\"b\""},
      {"a\"\tb", "'a\"\tb'"},
      {"a\"\nb", "\"a\\\"\\nb\""},
      {"sp ace", "\"sp ace\""},
      {"\xC3\xA9", "\"\xC3\xA9\""},
  };
  for (const StringRow& row : rows) {
    SCOPED_TRACE(row.text);
    std::string out;
    append_toml_key(row.text, &out);
    EXPECT_EQ(out, row.written);
  }
}

TEST(TomlWriter, RefusesGrpcAndWebSocket) {
  Cassette grpc;
  grpc.grpc_interactions.emplace_back();
  Cassette ws;
  ws.ws_interactions.emplace_back();
  for (const Cassette* c : {&grpc, &ws}) {
    // The refusal comes even with an empty write order, so it depends only on what the cassette
    // holds.
    protocol::Result<std::string> r = write_toml_cassette(*c, {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, protocol::ErrorKind::InvalidValue);
    EXPECT_EQ(r.error().message,
              "TOML cassettes cannot store gRPC or WebSocket interactions; use YAML");
  }
}

TEST(TomlWriter, RefusesTextsThatCannotBeReadBack) {
  Cassette c;
  protocol::HttpInteraction h;
  h.request.uri = "/\xff";
  c.interactions.push_back(h);
  protocol::Result<std::string> r = write_toml_cassette(c, {0});
  ASSERT_FALSE(r.ok());
  // Unlike the refusal of gRPC and WebSocket interactions, text the reader could not load back is
  // reported as a Parse error.
  EXPECT_EQ(r.error().kind, protocol::ErrorKind::Parse);
  EXPECT_EQ(r.error().message, "TOML serialize error: text is not valid UTF-8");
  // `mutate()` gives in-place access to the stored interaction, so the same cassette is tried
  // again with only the failing field changed.
  c.interactions.mutate()[0].request.uri = "/";
  c.interactions.mutate()[0].response.body = Body::from_json(JsonValue::floating(NAN));
  r = write_toml_cassette(c, {0});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message,
            "TOML serialize error: non-finite floating-point number cannot be stored");
}

// JSON bodies held packed are refused with the same texts, checked on the
// packed form, and a packed body that can be stored is written as before.
TEST(TomlWriter, PackedJsonBodiesCheckedAndWrittenAlike) {
  struct Row {
    const char* label;
    JsonValue value;
    const char* message;  // nullptr: written
  };
  // The third row holds both faults and gets the non-finite message, so finiteness is checked
  // before UTF-8. The last row must write the same bytes from both forms.
  const Row kRows[] = {
      {"nan", JsonValue::array({JsonValue::floating(NAN)}),
       "TOML serialize error: non-finite floating-point number cannot be stored"},
      {"bad text", JsonValue::array({JsonValue::string("\xff")}),
       "TOML serialize error: text is not valid UTF-8"},
      {"both: finite checked first",
       JsonValue::array({JsonValue::string("\xff"), JsonValue::floating(INFINITY)}),
       "TOML serialize error: non-finite floating-point number cannot be stored"},
      {"storable", JsonValue::array({JsonValue::floating(0.25), JsonValue::string("ok")}),
       nullptr},
  };
  for (const Row& row : kRows) {
    Cassette plain;
    protocol::HttpInteraction h;
    h.request.uri = "/";
    h.response.body = Body::from_json(row.value);
    plain.interactions.push_back(h);
    Cassette packed = plain;
    packed.pack_bodies();
    // Makes sure packing really happened, so the test compares two forms and not one form twice.
    ASSERT_TRUE(packed.interactions[0].response.body.json_is_packed()) << row.label;
    const protocol::Result<std::string> a = write_toml_cassette(plain, {0});
    const protocol::Result<std::string> b = write_toml_cassette(packed, {0});
    ASSERT_EQ(a.ok(), row.message == nullptr) << row.label;
    ASSERT_EQ(b.ok(), a.ok()) << row.label;
    if (row.message != nullptr) {
      EXPECT_EQ(a.error().message, row.message) << row.label;
      EXPECT_EQ(b.error().message, row.message) << row.label;
    } else {
      EXPECT_EQ(*b, *a) << row.label;
    }
  }
}

// `levels` nested arrays (objects when `objects`) around a 1.
JsonValue nested(int levels, bool objects) {
  JsonValue v = JsonValue::unsigned_int(1);
  for (int i = 0; i < levels; ++i) {
    if (objects) {
      protocol::JsonObject o;
      o.emplace("k", std::move(v));
      v = JsonValue::object(std::move(o));
    } else {
      v = JsonValue::array({std::move(v)});
    }
  }
  return v;
}

// What a save writes a load reads: JSON bodies as deep as the JSON reader
// accepts are written and load back equal; one level more is refused
// before any text is built, naming the body and the interaction.
TEST(TomlWriter, JsonBodyDepthAtTheReaderLimit) {
  constexpr int kLimit = protocol::kJsonReadMaxDepth;
  struct Row {
    const char* label;
    bool in_request;
    int levels;
    bool objects;
    const char* message;  // nullptr: written and read back
  };
  const Row kRows[] = {
      {"request at the limit", true, kLimit, false, nullptr},
      {"response at the limit", false, kLimit, false, nullptr},
      {"objects at the limit", false, kLimit, true, nullptr},
      {"request one deeper", true, kLimit + 1, false,
       "TOML serialize error: the request body of interaction 1 would exceed the reader's limit "
       "of 127 nesting levels"},
      {"response one deeper", false, kLimit + 1, false,
       "TOML serialize error: the response body of interaction 1 would exceed the reader's limit "
       "of 127 nesting levels"},
      {"objects one deeper", false, kLimit + 1, true,
       "TOML serialize error: the response body of interaction 1 would exceed the reader's limit "
       "of 127 nesting levels"},
  };
  // Each row runs unpacked and packed. Interaction 0 is flat and the deep body sits at index 1,
  // which the message names as "interaction 1".
  for (const Row& row : kRows) {
    for (const bool packed : {false, true}) {
      Cassette c;
      protocol::HttpInteraction flat;
      flat.request.uri = "/";
      c.interactions.push_back(flat);
      protocol::HttpInteraction deep = flat;
      Body& body = row.in_request ? deep.request.body : deep.response.body;
      body = Body::from_json(nested(row.levels, row.objects));
      c.interactions.push_back(deep);
      if (packed) c.pack_bodies();
      const protocol::Result<std::string> text = write_toml_cassette(c, {0, 1});
      ASSERT_EQ(text.ok(), row.message == nullptr) << row.label << " packed=" << packed;
      if (row.message != nullptr) {
        EXPECT_EQ(text.error().kind, protocol::ErrorKind::Parse) << row.label;
        EXPECT_EQ(text.error().message, row.message) << row.label << " packed=" << packed;
        continue;
      }
      const protocol::Result<Cassette> back = read_toml_cassette(*text);
      ASSERT_TRUE(back.ok()) << row.label << ": " << back.error().message;
      ASSERT_EQ(back->interactions.size(), 2u) << row.label;
      const Body& read = row.in_request ? back->interactions[1].request.body
                                        : back->interactions[1].response.body;
      // Compares with a freshly built value, so the original cassette cannot make the comparison
      // pass.
      EXPECT_EQ(read, Body::from_json(nested(row.levels, row.objects))) << row.label;
    }
  }
}

TEST(TomlWriter, JsonMemberOrderKept) {
  Cassette c;
  protocol::HttpInteraction h;
  protocol::JsonObject o;
  o.emplace("b", JsonValue::unsigned_int(1));
  o.emplace("a", JsonValue::unsigned_int(2));
  h.request.body = Body::from_json(JsonValue::object(std::move(o)));
  c.interactions.push_back(h);
  // Members come out in insertion order, "b" before "a", not sorted by key.
  EXPECT_NE(write(c, {0}).find("body_content = '{\"b\":1,\"a\":2}'\n"), std::string::npos);
}

TEST(TomlRecords, FromCassette) {
  Cassette c;
  protocol::HttpInteraction h;
  h.request.method = "PUT";
  h.request.body = Body::from_binary("\xab");
  h.response.body = Body::from_text("t");
  c.interactions.push_back(h);
  // Order {0, 3} drops the index that does not exist. The binary byte 0xAB becomes the content
  // "ab", text content is kept as is, and an empty recording time becomes no value.
  const TomlCassette t = toml_records_from_cassette(c, {0, 3});
  ASSERT_EQ(t.interactions.size(), 1u);
  EXPECT_EQ(t.interactions[0].request.body_type, "binary");
  EXPECT_EQ(t.interactions[0].request.body_content, "ab");
  EXPECT_EQ(t.interactions[0].response.body_content, "t");
  EXPECT_EQ(t.interactions[0].recorded_at, std::nullopt);
  // A none body has no content field at all, not an empty one.
  EXPECT_EQ(toml_body_fields(Body::none()).second, std::nullopt);
}

}  // namespace
}  // namespace tavrolink::cassette::format_toml
