// The record-reading machinery over the key tables: placing, key rule,
// unknown keys, fields named twice, required keys, lists, positions.
#include "cassette/format/yaml_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cassette/format/record_keys.h"

namespace tavrolink::cassette::format {
namespace {

struct Request {
  std::string method;
  std::string uri;
};

// `read_record_value` calls the lambda once per key with that key's field index. Indices other
// than method and uri, including the index for unknown names, fall through to `skip_map_value`.
// Every value is therefore consumed before the next key.
bool read_request_value(YamlReader& r, Request* out) {
  using namespace http_request_keys;
  return read_record_value(r, kRawHttpRequestKeys, [&](std::size_t field) {
    switch (field) {
      case kMethod: return r.next_string_value(&out->method);
      case kUri: return r.next_string_value(&out->uri);
    }
    return r.skip_map_value();
  });
}

// A root { interactions: [ {request: ..., response: ...} ] } where responses
// are skipped: "METHOD URI;..." or the rendered error.
std::string read(std::string_view text) {
  // Builds "METHOD URI;" for each interaction read; on any failure it returns only the rendered
  // error.
  YamlReader r(text);
  std::string out;
  auto interaction = [&] {
    Request req;
    bool had_response = false;
    // Request fields go to `read_request_value`; every other interaction field is skipped whole.
    const bool ok = read_record_value(r, kRawInteractionKeys, [&](std::size_t field) {
      if (field == interaction_keys::kRequest) return read_request_value(r, &req);
      had_response = had_response || field == interaction_keys::kResponse;
      return r.skip_map_value();
    });
    if (ok) out += req.method + " " + req.uri + ";";
    return ok;
  };
  const bool ok = r.begin_document() &&
                  read_record_value(r, kRawCassetteKeys, [&](std::size_t field) {
                    if (field == cassette_keys::kInteractions) {
                      // Calls `interaction` once per element. A null, empty or `[]` list makes no
                      // calls, which is why those rows give "".
                      return read_record_list_value(r, kRawInteractionKeys, interaction);
                    }
                    return r.skip_map_value();
                  }) &&
                  r.end_document();
  return ok ? out : r.error().render();
}

struct Row {
  const char* text;
  const char* expected;
};

TEST(YamlRecords, KeyTablesInWrittenOrder) {
  // Indices follow the table's written order. An unmatched name returns the table's field count,
  // one past the last index: 5 for requests and 4 for responses. Matching is case-sensitive and
  // gives the empty name no field.
  EXPECT_EQ(raw_http_request_field_from_str("method"), 0u);
  EXPECT_EQ(raw_http_request_field_from_str("parsed_body"), 4u);
  EXPECT_EQ(raw_http_request_field_from_str("Method"), 5u);
  EXPECT_EQ(raw_http_request_field_from_str(""), 5u);
  EXPECT_EQ(raw_http_response_field_from_str("status"), 0u);
  EXPECT_EQ(raw_http_response_field_from_str("other"), 4u);
  EXPECT_EQ(raw_cassette_field_from_str("ws_interactions"), 3u);
  EXPECT_EQ(raw_interaction_field_from_str("recorded_at"), 2u);
  EXPECT_EQ(raw_body_field_from_str("content"), 1u);
  EXPECT_EQ(raw_grpc_interaction_field_from_str("json_debug"), 2u);
  EXPECT_EQ(raw_grpc_request_field_from_str("metadata"), 1u);
  EXPECT_EQ(raw_grpc_response_field_from_str("status_message"), 1u);
  EXPECT_EQ(raw_ws_interaction_field_from_str("frames"), 2u);
  EXPECT_EQ(raw_ws_frame_field_from_str("offset_ms"), 3u);
  // `expected_kind` is the text that type errors name, as in "expected struct RawInteraction".
  EXPECT_EQ(kRawWsFrameKeys.expected_kind, "struct RawWsFrame");
}

// Key order inside a record is free. Unknown keys of any kind are skipped. A root without
// `interactions` reads as no interactions. With a merge, the own `uri` wins on either side of
// `<<`.
TEST(YamlRecords, ReadsRecords) {
  const Row rows[] = {
      {"interactions:\n- request: {method: GET, uri: /a}\n  response: {}\n", "GET /a;"},
      {"interactions:\n- {response: 1, request: {uri: /a, method: GET}}", "GET /a;"},
      {"interactions:\n- request: {method: GET, uri: /a, Method: x, note: [1]}\n  response: 1",
       "GET /a;"},
      {"interactions: ~", ""},
      {"interactions:", ""},
      {"interactions: []", ""},
      {"interactions: !binary ''", ""},
      {"~", ""},
      {"{}", ""},
      // Merge keys: the anchored request's keys that the mapping lacks.
      {"base: &b {method: GET, uri: /b}\ninteractions:\n- request: {<<: *b, uri: /own}\n"
       "  response: 1",
       "GET /own;"},
      {"base: &b {method: GET, uri: /b}\ninteractions:\n- request: {uri: /own, <<: *b}\n"
       "  response: 1",
       "GET /own;"},
      // Keys that name no field.
      {"interactions:\n- request: {method: GET, uri: /, 1: a, true: b, 'null': c, !!str ~: d}\n"
       "  response: 1",
       "GET /;"},
  };
  for (const Row& row : rows) EXPECT_EQ(read(row.text), row.expected) << row.text;
}

// A missing field is reported at the innermost mapping's current mark: its last key read, or its
// start when empty (column 12). A null value counts as an empty record reported at the enclosing
// mapping's key. Keys that differ only by tag or spelling pass the mapping check but name the same
// field. They are refused as a field named twice, without a place. The decoded `!binary` list is
// read as bytes, whose first value 104 is refused as an interaction.
TEST(YamlRecords, RefusesWithThePlaceOfTheFault) {
  const Row rows[] = {
      {"interactions:\n- request: ~\n  response: 1",
       "missing field `method` at line 2 column 3"},
      {"interactions:\n- request:\n  response: 1", "missing field `method` at line 2 column 3"},
      {"interactions:\n- request: 'null'\n  response: 1",
       "expected mapping start at line 2 column 12"},
      {"interactions:\n- request: []\n  response: 1", "expected mapping start at line 2 column 12"},
      {"interactions:\n- request: {uri: /}\n  response: 1",
       "missing field `method` at line 2 column 13"},
      {"interactions:\n- request: {method: GET}\n  response: 1",
       "missing field `uri` at line 2 column 13"},
      {"interactions:\n- request: {}\n  response: 1", "missing field `method` at line 2 column 12"},
      {"interactions:\n- request: {method: GET, uri: /}", "missing field `response` at line 2 column 3"},
      {"interactions:\n- ~", "missing field `request` at line 1 column 1"},
      {"interactions:\n- 5", "expected mapping start at line 2 column 3"},
      {"interactions: {}", "expected sequence start at line 1 column 15"},
      {"interactions: 5", "expected sequence start at line 1 column 15"},
      {"interactions: !binary aGk=",
       "invalid type: integer `104`, expected struct RawInteraction at line 1 column 1"},
      {"interactions: !binary '%%'", "invalid !!binary base64 at line 1 column 15"},
      {"interactions:\n- request: {method: GET, method: PUT, uri: /}",
       "duplicate mapping key: method, set DuplicateKeyPolicy in Options if acceptable at line 2 "
       "column 26"},
      {"interactions:\n- request: {method: GET, 'method': PUT, uri: /}",
       "duplicate mapping key: method, set DuplicateKeyPolicy in Options if acceptable at line 2 "
       "column 26"},
      {"interactions:\n- request: {method: GET, !note method: PUT, uri: /}",
       "duplicate field `method`"},
      {"interactions:\n- request: {method: GET, !!binary bWV0aG9k: PUT, uri: /}",
       "duplicate field `method`"},
      {"interactions:\n- request: {note: a, note: b, method: GET, uri: /}",
       "duplicate mapping key: note, set DuplicateKeyPolicy in Options if acceptable at line 2 "
       "column 22"},
      {"interactions:\n- request: {~: a}", "invalid type: null, expected a string (a null cannot "
                                          "be read into a string; use an optional string for a "
                                          "field that may be null) at line 2 column 13"},
      {"interactions:\n- request: {!!int 1: a}",
       "cannot deserialize tagged scalar into string at line 2 column 13"},
      {"interactions:\n- request: {? [a, b] : c}", "unexpected end of input at line 2 column 15"},
      {"interactions:\n- request: {!!binary '%%': c}", "invalid !!binary base64 at line 2 column 13"},
      {"interactions:\n- request: {method: ~, uri: /}", "invalid type: null, expected a string (a "
                                                        "null cannot be read into a string; use "
                                                        "an optional string for a field that may "
                                                        "be null) at line 2 column 21"},
      {"interactions:\n- request: {<<: 5}", "YAML merge value must be mapping or sequence of "
                                            "mappings at line 2 column 17"},
      // An error inside the second element carries a place inside it.
      {"interactions:\n- request: {method: GET, uri: /}\n  response: 1\n- request: {uri: /}\n"
       "  response: 1",
       "missing field `method` at line 4 column 13"},
      {"[]", "expected mapping start at line 1 column 1"},
      {"5", "expected mapping start at line 1 column 1"},
      {"interactions:\n- request:\n    method: GET\n    uri:\n      [x]",
       "expected string scalar at line 5 column 7"},
  };
  // A failing row prints its input.
  for (const Row& row : rows) EXPECT_EQ(read(row.text), row.expected) << row.text;
}

TEST(YamlRecords, NestingStepAppliesToRecordsAndLists) {
  // The record at level 65 is refused at its start.
  std::string text;
  // The root mapping is level 1 and the 63 wrappers are levels 2 to 64, so `{interactions: ~}` is
  // level 65. Its column is 3 for `x: ` plus 63×4=252, plus 1, which gives 256.
  for (int i = 0; i < 63; ++i) text += "{a: ";
  text += "{interactions: ~}";
  for (int i = 0; i < 63; ++i) text += "}";
  EXPECT_EQ(read("x: " + text), "budget breached: nesting depth 65 exceeds the limit of 64 at "
                                "line 1 column 256");
}

}  // namespace
}  // namespace tavrolink::cassette::format
