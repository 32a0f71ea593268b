// The document's top mapping and the HTTP interaction list: defaults,
// skipped keys, merge keys, and the error texts in the order they win.
#include <gtest/gtest.h>

#include "cassette/format/yaml_read_util.h"

namespace tavrolink::testing_read {
namespace {

constexpr const char* kOne =
    "interactions:\n- request: {method: GET, uri: /}\n  response: {status: 200}\n";

TEST(YamlRootReader, EmptyDocumentsAndDefaults) {
  // Each text must load as an empty cassette. The cases are a null or empty top mapping, and
  // unknown keys with nested values under them. Key matching is case-sensitive, so Interactions is
  // skipped as unknown. A byte order mark may precede the document, and each interaction list may
  // be null, empty or an empty !binary value.
  const char* empty[] = {"~\n", "null\n", "NULL\n", "!!null x\n", "{}\n", "other: 1\n",
                         "\xEF\xBB\xBF~\n", "Interactions: [1, 2]\n", "interactions:\n",
                         "interactions: ~\n", "interactions: []\n", "grpc_interactions: ~\n",
                         "ws_interactions: []\n", "interactions: !binary ''\n",
                         "x: {a: [b, {c: d}]}\ny: [[1], [2]]\n"};
  for (const char* text : empty) {
    SCOPED_TRACE(text);
    const Cassette c = must_load(text);
    // A text without a version key loads with version 1, and recording is false after a load.
    EXPECT_EQ(c.version, 1u);
    EXPECT_TRUE(c.interactions.empty() && c.grpc_interactions.empty() &&
                c.ws_interactions.empty());
    EXPECT_FALSE(c.recording);
  }
  // The version is read as a u32 from plain or quoted text: 0 and 4294967295 bound the range, '7'
  // is accepted, and 0x10 reads as 16. The Errors rows show that 4294967296, -1, 1.0 and null are
  // refused.
  EXPECT_EQ(must_load("version: 0\n").version, 0u);
  EXPECT_EQ(must_load("version: 4294967295\n").version, 4294967295u);
  EXPECT_EQ(must_load("version: '7'\n").version, 7u);
  EXPECT_EQ(must_load("version: 0x10\n").version, 16u);
}

TEST(YamlRootReader, InteractionsInDocumentOrderUnplayed) {
  // Keys inside an interaction may come in any order, and unknown keys such as recorded_with and
  // extra are skipped at both levels.
  const Cassette c = must_load(
      "version: 2\n"
      "recorded_with: someone\n"
      "interactions:\n"
      "- request: {method: GET, uri: /a}\n"
      "  response: {status: 200}\n"
      "  recorded_at: 2024-01-01T00:00:00Z\n"
      "  extra: {nested: [1, 2]}\n"
      "- response: {status: 404}\n"
      "  request: {uri: /b, method: POST}\n"
      "  recorded_at: ~\n"
      "- request: {method: GET, uri: /c}\n"
      "  response: {status: 500}\n"
      "  recorded_at: ''\n");
  ASSERT_EQ(c.interactions.size(), 3u);
  EXPECT_EQ(c.version, 2u);
  EXPECT_EQ(c.interactions[0].recorded_at, "2024-01-01T00:00:00Z");
  EXPECT_EQ(c.interactions[1].request.method, "POST");
  EXPECT_EQ(c.interactions[1].request.uri, "/b");
  EXPECT_EQ(c.interactions[1].response.status, 404);
  // A null recorded_at and an empty quoted one both load as the empty string.
  EXPECT_EQ(c.interactions[1].recorded_at, "");
  EXPECT_EQ(c.interactions[2].recorded_at, "");
  // A load starts with every interaction unplayed and no match index set.
  EXPECT_EQ(c.played, std::vector<bool>(3, false));
  EXPECT_FALSE(c.match_index.has_value());
}

TEST(YamlRootReader, MergeKeysBringInWhatTheMappingLacks) {
  // base is an unknown root key, so its anchored mapping adds no interaction; it only feeds the
  // merges below.
  const Cassette c = must_load(
      "base: &base\n"
      "  request: {method: GET, uri: /m}\n"
      "  response: {status: 201}\n"
      "  recorded_at: anchored\n"
      "interactions:\n"
      "- <<: *base\n"
      "  recorded_at: own\n"
      "- recorded_at: own2\n"
      "  <<: *base\n"
      "- <<: [{request: {method: PUT, uri: /p}}, *base]\n"
      "- <<: ~\n"
      "  request: {method: A, uri: /n}\n"
      "  response: {status: 1}\n");
  ASSERT_EQ(c.interactions.size(), 4u);
  EXPECT_EQ(c.interactions[0].request.uri, "/m");
  EXPECT_EQ(c.interactions[0].response.status, 201);
  // A key the element sets itself beats the merged one, whether it stands after the merge key
  // (own) or before it (own2).
  EXPECT_EQ(c.interactions[0].recorded_at, "own");
  EXPECT_EQ(c.interactions[1].recorded_at, "own2");
  // With a sequence of merge sources, the earlier one wins on a shared key. Here request comes
  // from the inline mapping, while response and recorded_at still come from base.
  EXPECT_EQ(c.interactions[2].request.method, "PUT");
  EXPECT_EQ(c.interactions[2].response.status, 201);
  EXPECT_EQ(c.interactions[2].recorded_at, "anchored");
  // A null merge value brings in nothing and is no error, unlike the scalar merge values refused
  // in the Errors rows.
  EXPECT_EQ(c.interactions[3].request.method, "A");
}

TEST(YamlRootReader, Errors) {
  // Each row pairs a text with a piece its load error must contain. A quoted 'null' is a string,
  // not a mapping. A !binary list becomes a sequence of integers, so its first element fails as a
  // record. A repeated key is a duplicate mapping key even when one copy is quoted, while a repeat
  // behind a tag passes that check and is caught as a duplicate field. Null, tagged and collection
  // keys are refused.
  const ErrorRow rows[] = {
      {"", "unexpected end of input"},
      {"# only a comment\n", "unexpected end of input"},
      {"[]\n", "expected mapping start"},
      {"5\n", "expected mapping start"},
      {"'null'\n", "expected mapping start"},
      {"a: 1\n---\nb: 2\n", "multiple YAML documents detected"},
      {"version: 1\n---\nversion: 1\n", "multiple YAML documents detected"},
      {"version: ~\n", "invalid u32"},
      {"version: -1\n", "invalid u32"},
      {"version: 4294967296\n", "invalid u32"},
      {"version: 1.0\n", "invalid u32"},
      {"version: [1]\n", "expected"},
      {"interactions: {}\n", "expected sequence start"},
      {"interactions: x\n", "expected sequence start"},
      {"interactions: 'a'\n", "expected sequence start"},
      {"interactions: !binary aGk=\n",
       "invalid type: integer `104`, expected struct RawInteraction"},
      {"interactions: !binary QQ==\n", "invalid type: integer `65`, expected struct RawInteraction"},
      {"interactions: !binary '%%'\n", "invalid !!binary base64"},
      {"interactions:\n- ~\n", "missing field `request`"},
      {"interactions:\n- {}\n", "missing field `request`"},
      {"interactions:\n- 5\n", "expected mapping start"},
      {"interactions:\n- [a]\n", "expected mapping start"},
      {"interactions:\n- request: {method: a, uri: b}\n", "missing field `response`"},
      {"interactions:\n- response: {status: 1}\n", "missing field `request`"},
      {"interactions:\n- {recorded_at: x}\n", "missing field `request`"},
      {"interactions:\n- request: ~\n  response: ~\n", "missing field `method`"},
      {"interactions:\n- request:\n  response: ~\n", "missing field `method`"},
      {"interactions:\n- request: {method: a, uri: b}\n  response: ~\n", "missing field `status`"},
      // An error inside the mapping wins over a missing field.
      {"interactions:\n- response: [x]\n", "expected mapping start"},
      {"interactions:\n- response: {status: x}\n", "invalid type: string \"x\""},
      {"interactions: []\ninteractions: []\n", "duplicate mapping key: interactions"},
      {"version: 1\n'version': 2\n", "duplicate mapping key: version"},
      {"interactions:\n- request: {method: a, uri: b}\n  request: {method: a, uri: b}\n",
       "duplicate mapping key: request"},
      {"a: 1\na: 2\n", "duplicate mapping key: a"},
      {"version: 1\n!note version: 2\n", "duplicate field `version`"},
      {"interactions:\n- request: {method: a, uri: b}\n  !x request: {}\n",
       "duplicate field `request`"},
      {"interactions:\n- recorded_at: a\n  !x recorded_at: b\n", "duplicate field `recorded_at`"},
      {"<<: 5\n", "YAML merge value must be mapping or sequence of mappings"},
      {"interactions:\n- <<: x\n", "YAML merge value must be mapping or sequence of mappings"},
      {"~: 1\n", "null"},
      {"!!int 1: x\n", "cannot deserialize tagged scalar into string"},
      {"? [a, b]\n: c\n", "unexpected end of input"},
      {"interactions:\n- recorded_at: [a]\n", "expected"},
      {"interactions:\n- recorded_at: !!int 5\n", "cannot deserialize tagged scalar into string"},
  };
  expect_errors(rows);
}

TEST(YamlRootReader, FirstFaultyElementWinsAndLaterOnesAreNotRead) {
  // The second element lacks uri and the third is null; only the second's fault is reported,
  // because reading stops at the first faulty element.
  const std::string text = std::string(kOne) +
                           "- request: {method: GET}\n  response: {status: 200}\n"
                           "- ~\n";
  EXPECT_NE(load_error(text).find("missing field `uri`"), std::string::npos);
}

TEST(YamlRootReader, ErrorsNameTheLineOfTheSecondElement) {
  const std::string message = load_error(std::string(kOne) + "- request: {method: GET, uri: /}\n");
  EXPECT_NE(message.find("missing field `response`"), std::string::npos);
  EXPECT_NE(message.find("line 4"), std::string::npos) << message;
}

TEST(YamlRootReader, LinesAfterALiftedBinaryBlockAreCountedAsParsed) {
  const std::string text =
      "interactions:\n- request:\n    method: GET\n    uri: /\n    headers:\n"
      "      X: !!binary |\n        aGVs\n        bG8g\n        d29y\n        bGQ=\n"
      "  response: {status: x}\n";  // line 11 of the file
  const std::string message = load_error(text);
  EXPECT_NE(message.find("invalid type: string \"x\""), std::string::npos) << message;
  EXPECT_NE(message.find("line 7 "), std::string::npos) << message;
}

TEST(YamlRootReader, NestingBeyondTheLimitIsRefused) {
  // A top mapping plus 70 nested flow sequences is deeper than the reader allows, so the load must
  // fail with its budget message.
  std::string deep = "x: ";
  for (int i = 0; i < 70; ++i) deep += "[";
  for (int i = 0; i < 70; ++i) deep += "]";
  EXPECT_NE(load_error(deep + "\n").find("budget breached"), std::string::npos);
}

}  // namespace
}  // namespace tavrolink::testing_read

namespace tavrolink::testing_read {
namespace {

// When a record has several faults, the first in document order wins; a
// repeated key or field is refused before its value is looked at; missing
// fields are tested only after the last entry.
TEST(YamlRootReader, WhichFaultWins) {
  // A repeated key is reported even when its value is also faulty, because the key is refused
  // first. Of headers and body, whichever faulty one comes first in the text is reported. The
  // request's missing method beats the response's missing status. A fault in the first
  // interactions list, or in version, is found before the later key is reached, and likewise the
  // first of the grpc and ws lists decides the message.
  const ErrorRow rows[] = {
      {"interactions:\n- request: {method: a, uri: b}\n  request: !!int 5\n",
       "duplicate mapping key: request"},
      {"interactions:\n- request: {method: a, uri: b}\n  !x request: !!int 5\n",
       "duplicate field `request`"},
      {"interactions:\n- request: {method: a, !x method: [x], uri: b}\n  response: {status: 1}\n",
       "duplicate field `method`"},
      {"interactions:\n- response: {status: 1, headers: 5}\n", "invalid type: integer `5`"},
      {"interactions:\n- request: {headers: [a], body: [b]}\n  response: {status: 1}\n",
       "expected a header mapping"},
      {"interactions:\n- request: {body: [b], headers: [a]}\n  response: {status: 1}\n",
       "expected a body string, mapping, or null"},
      {"interactions:\n- request: {}\n  response: {}\n", "missing field `method`"},
      {"interactions:\n- {request: {method: a, uri: b}, response: {}}\n- ~\n",
       "missing field `status`"},
      {"interactions: [~]\ninteractions: []\n", "missing field `request`"},
      {"version: x\ninteractions: [~]\n", "invalid u32"},
      {"grpc_interactions: [{request: {}}]\nws_interactions: [~]\n", "missing field `method`"},
      {"ws_interactions: [~]\ngrpc_interactions: [{request: {}}]\n", "missing field `uri`"},
      {"grpc_interactions:\n- request: {metadata: {k: v}}\n", "expected sequence start"},
      {"ws_interactions:\n- frames: [{direction: ~}]\n", "null"},
  };
  expect_errors(rows);
}

}  // namespace
}  // namespace tavrolink::testing_read
