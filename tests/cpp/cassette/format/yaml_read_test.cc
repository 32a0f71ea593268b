// The whole message of a failed load: the reader's text, its position and
// the lines of the cassette around it.
#include "cassette/format/yaml_read.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "cassette/format/yaml_limits.h"
#include "cassette/format/yaml_read_util.h"
#include "protocol/json_value.h"

namespace tavrolink::cassette::format {
namespace {

using testing_read::must_load;

std::string message_of(std::string_view text) {
  protocol::Result<Cassette> r = read_yaml_cassette(text);
  if (r.ok()) return "loaded";
  return r.error().message;
}

TEST(YamlLoadError, ShowsTheLinesAroundThePosition) {
  struct Row {
    std::string text;
    std::string message;
  } rows[] = {
      {"version: 1\ninteractions:\n- 5\n",
       "YAML parse error: expected mapping start at line 3 column 3\n"
       "2 | interactions:\n"
       "3 | - 5\n"
       "  |   ^"},
      // The first line has no line before it.
      {"- 1\n",
       "YAML parse error: expected mapping start at line 1 column 1\n"
       "1 | - 1\n"
       "  | ^"},
      // libyaml's own syntax errors, a carriage return before the line feed.
      {"a: [1, 2\r\n",
       "YAML parse error: did not find expected ',' or ']' while parsing a flow sequence"
       " at line 2 column 1\n"
       "1 | a: [1, 2\n"
       "2 | \n"
       "  | ^"},
      // The gutter is as wide as the largest line number shown.
      {std::string(9, '\n') + "interactions: x\n",
       "YAML parse error: expected sequence start at line 10 column 15\n"
       " 9 | \n"
       "10 | interactions: x\n"
       "   |               ^"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(message_of(row.text), row.message) << row.text;
  }
}

TEST(YamlLoadError, LongLinesAreCutAndFarColumnsHaveNoCaret) {
  const std::string text = "interactions: " + std::string(1000, 'x') + "\n";
  const std::string message = message_of(text);
  const std::string shown = "1 | interactions: " + std::string(160 - 14, 'x');
  EXPECT_NE(message.find(shown + "\n"), std::string::npos) << message;
  // A position past the shown characters gets no caret line.
  const std::string far = "a: " + std::string(300, 'y') + " [\n";
  EXPECT_EQ(message_of(far).find('^'), std::string::npos) << message_of(far);
}

// A text read from a `!!binary` block reads as the block's bytes as text,
// in every field, just as the same value written on one line.
TEST(YamlLoadBinary, BlockAndOneLineFormReadAlikeInEveryTextField) {
  using Get = std::function<std::string(const Cassette&)>;
  const std::string http =
      "interactions:\n- response: {status: 200}\n  request:\n    method: GET\n    uri: /\n";
  const std::string grpc =
      "grpc_interactions:\n- response: {status_code: 0}\n  request:\n    method: /m\n";
  const std::string grpc_response =
      "grpc_interactions:\n- request: {method: /m}\n  response:\n    status_code: 0\n";
  const std::string ws = "ws_interactions:\n- uri: /w\n";
  auto json = [](const protocol::JsonValue& v) { return protocol::to_json(v); };
  struct Row {
    const char* field;
    std::string text;  // "@V" stands for the value
    Get get;
  } rows[] = {
      {"HTTP method",
       "interactions:\n- response: {status: 200}\n  request:\n    method: @V\n    uri: /\n",
       [](const Cassette& c) { return c.interactions[0].request.method; }},
      {"HTTP uri",
       "interactions:\n- response: {status: 200}\n  request:\n    method: GET\n    uri: @V\n",
       [](const Cassette& c) { return c.interactions[0].request.uri; }},
      {"HTTP header value", http + "    headers:\n      X-A: @V\n",
       [](const Cassette& c) { return c.interactions[0].request.headers.at("X-A").at(0); }},
      {"HTTP recorded_at", http + "  recorded_at: @V\n",
       [](const Cassette& c) { return c.interactions[0].recorded_at; }},
      {"HTTP parsed_body",
       "interactions:\n- request: {method: GET, uri: /}\n  response:\n    status: 200\n"
       "    parsed_body: @V\n",
       [&](const Cassette& c) { return json(c.interactions[0].response.body.json()); }},
      {"JSON body content", http + "    body:\n      type: json\n      content: @V\n",
       [&](const Cassette& c) { return json(c.interactions[0].request.body.json()); }},
      {"JSON body member", http + "    body:\n      type: json\n      content:\n        k: @V\n",
       [&](const Cassette& c) { return json(c.interactions[0].request.body.json()); }},
      {"HTTP body mapping member", http + "    body:\n      content: @V\n      other: 1\n",
       [&](const Cassette& c) { return json(c.interactions[0].request.body.json()); }},
      {"gRPC method", "grpc_interactions:\n- response: {status_code: 0}\n  request:\n    method: @V\n",
       [](const Cassette& c) { return c.grpc_interactions[0].request.method; }},
      {"gRPC metadata value", grpc + "    metadata:\n      k:\n      - @V\n",
       [](const Cassette& c) { return c.grpc_interactions[0].request.metadata.at("k").at(0); }},
      {"gRPC status_message", grpc_response + "    status_message: @V\n",
       [](const Cassette& c) { return c.grpc_interactions[0].response.status_message; }},
      {"gRPC recorded_at", grpc + "  recorded_at: @V\n",
       [](const Cassette& c) { return c.grpc_interactions[0].recorded_at; }},
      {"gRPC json_debug", grpc + "  json_debug:\n  - @V\n",
       [&](const Cassette& c) { return json(c.grpc_interactions[0].json_debug.value()); }},
      {"gRPC JSON body", grpc + "    body:\n      content: @V\n      type: json\n",
       [&](const Cassette& c) { return json(c.grpc_interactions[0].request.body.json()); }},
      {"WebSocket uri", "ws_interactions:\n- uri: @V\n",
       [](const Cassette& c) { return c.ws_interactions[0].uri; }},
      {"WebSocket header value", ws + "  headers:\n    k:\n    - @V\n",
       [](const Cassette& c) { return c.ws_interactions[0].headers.at("k").at(0); }},
      {"WebSocket recorded_at", ws + "  recorded_at: @V\n",
       [](const Cassette& c) { return c.ws_interactions[0].recorded_at; }},
      {"WebSocket frame direction", ws + "  frames:\n  - direction: @V\n    frame_type: text\n",
       [](const Cassette& c) { return c.ws_interactions[0].frames.at(0).direction; }},
  };
  auto with = [](std::string text, const std::string& value) {
    text.replace(text.find("@V"), 2, value);
    return text;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.field);
    // Content lines deeper than any header line of the rows.
    const Cassette block = must_load(with(row.text, "!!binary |\n" + std::string(12, ' ') + "aGVs\n" +
                                                        std::string(12, ' ') + "bG8="));
    const Cassette line = must_load(with(row.text, "!!binary aGVsbG8="));
    auto records = [](const Cassette& c) {
      return c.interactions.size() + c.grpc_interactions.size() + c.ws_interactions.size();
    };
    if (records(block) != 1 || records(line) != 1) continue;  // reported by must_load
    EXPECT_NE(row.get(line).find("hello"), std::string::npos) << row.get(line);
    EXPECT_EQ(row.get(block), row.get(line));
  }
  // Bytes that are not UTF-8 read as U+FFFD, as in an HTTP header value.
  const Cassette bad = must_load("ws_interactions:\n- uri: !!binary |\n    aP9p\n");
  ASSERT_EQ(bad.ws_interactions.size(), 1u);
  EXPECT_EQ(bad.ws_interactions[0].uri, "h\xEF\xBF\xBDi");
}

std::string base64_of_x(std::size_t n) {
  // "xxx" is "eHh4" in base64; n is a multiple of 3. Lines are indented
  // deeper than the header lines of the rows below.
  std::string out;
  out.reserve(n / 3 * 4 + n / 57);
  for (std::size_t i = 0; i < n / 3; ++i) {
    out += "eHh4";
    if (i % 19 == 18) out += "\n          ";
  }
  return out;
}

// An anchored `!!binary` block used many times costs its bytes once as a
// body (every body shares them) and counts every copy past the first
// against the scalar budget as a text.
TEST(YamlLoadBinary, CopiesOfABlockAreSharedOrCounted) {
  std::string bodies = "interactions:\n";
  for (int i = 0; i < 100; ++i) {
    bodies += "- request: {method: GET, uri: /}\n  response:\n    status: 200\n    body:\n"
              "      type: text\n      content: ";
    bodies += i == 0 ? "&b !!binary |\n        aGVsbG8=\n" : "*b\n";
  }
  const Cassette c = must_load(bodies);
  ASSERT_EQ(c.interactions.size(), 100u);
  EXPECT_EQ(c.interactions[99].response.body.data(), "hello");
  EXPECT_TRUE(c.interactions[99].response.body.shares_payload_with(c.interactions[0].response.body));

  // 8 MiB of bytes: eight copies stay under the 64 MiB budget (the first
  // is free), nine pass it, whatever brings the copies in.
  const std::string block = "!!binary |\n          " + base64_of_x(8 * 1024 * 1024 + 2) + "\n";
  const std::string marker = "__tavrolink@binary@scalar@0__";
  struct Row {
    const char* how;
    std::string head;   // the first value: the anchored block
    std::string again;  // every later value
  } rows[] = {
      {"HTTP header aliases", "interactions:\n- response: {status: 200}\n  request:\n"
                              "    method: GET\n    uri: /\n"
                              "    headers:\n      X:\n      - &b ", "      - *b\n"},
      {"metadata aliases", "grpc_interactions:\n- response: {status_code: 0}\n  request:\n"
                           "    method: /m\n    metadata:\n      k:\n      - &b ", "      - *b\n"},
      {"metadata markers", "grpc_interactions:\n- response: {status_code: 0}\n  request:\n"
                           "    method: /m\n    metadata:\n      k:\n      - ", "      - " + marker + "\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    std::string eight = row.head + block;
    for (int i = 1; i < 8; ++i) eight += row.again;
    EXPECT_EQ(message_of(eight), "loaded");
    const std::string nine = message_of(eight + row.again);
    EXPECT_EQ(nine.rfind("YAML parse error: budget breached: scalar bytes ", 0), 0u) << nine;
    EXPECT_NE(nine.find("exceeds the limit of 67108864 at line "), std::string::npos) << nine;
  }
}

// The input limit holds for the file's own bytes, before the pre-pass
// lengthens them.
TEST(YamlLoadBinary, InputLimitIsTestedBeforeThePrepass) {
  std::string blocks = "x:\n";
  while (blocks.size() < 200) blocks += "- !!binary |\n";
  const std::size_t limit = blocks.size();
  // Within the limit, the longer text after the pre-pass loads.
  protocol::Result<Cassette> within = read_yaml_cassette(blocks, limit);
  EXPECT_TRUE(within.ok()) << within.error().message;
  // One byte more fails on the size, before anything is read.
  protocol::Result<Cassette> past = read_yaml_cassette(blocks + "- [", limit);
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(past.error().message,
            "YAML parse error: input size limit of " + std::to_string(limit) + " bytes exceeded");
  // So does a file past the real limit (no pre-pass runs over it).
  const std::string huge = "x: !!binary |\n" + std::string(kYamlMaxInputBytes, ' ');
  EXPECT_EQ(message_of(huge), "YAML parse error: input size limit of 268435456 bytes exceeded");
}

}  // namespace
}  // namespace tavrolink::cassette::format
