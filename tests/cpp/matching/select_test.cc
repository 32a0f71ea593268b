/*
 * Checks how a recorded interaction is picked for an incoming HTTP, WebSocket or gRPC request,
 * comparing each select_* and find_* result with a table of rows. In these rows the first unplayed
 * match wins, and positions past the end of a short played vector count as unplayed. Once every
 * match is played, the find_* functions, and select with replay allowed, return the first match
 * again; select without replay returns nothing. HTTP methods compare without case and
 * MatchConfig.match_on chooses the compared parts, while WebSocket URIs and gRPC methods compare
 * exactly.
 */
#include "matching/select.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "matching/match_index.h"
#include "testing/records.h"

namespace tavrolink::matching {
namespace {

using protocol::Body;
using protocol::HttpInteraction;
using tavrolink::testing::grpc;
using tavrolink::testing::interaction;
using tavrolink::testing::json_body;
using tavrolink::testing::request;
using tavrolink::testing::ws;

// Positions 1, 2 and 3 all match GET /a: 1 differs only in method case, and 3 carries a body the
// request lacks yet still matches under the default config; 0 differs in method and 4 in URI.
TEST(SelectHttpMatch, IndexNarrowsButNeverChangesTheChoice) {
  std::vector<HttpInteraction> list = {
      interaction("POST", "/a"), interaction("get", "/a"), interaction("GET", "/a"),
      interaction(request("GET", "/a", {}, Body::from_text("x"))), interaction("GET", "/c")};
  // Built once from the list; every row is then run with and without it, and both runs must give
  // the same position.
  MatchIndex index = build_match_index(list);
  MatchConfig config;
  const struct {
    protocol::HttpRequest req;
    std::vector<bool> played;
    bool allow_replay;
    std::optional<std::size_t> expected;
  } rows[] = {
      {request("GET", "/a"), {}, true, 1},
      {request("GET", "/a"), {false, true}, true, 2},
      {request("GET", "/a"), {false, true, true, true}, true, 1},
      {request("GET", "/a"), {false, true, true, true}, false, std::nullopt},
      {request("GET", "/a"), {false, true, true, false}, false, 3},
      {request("GET", "/b"), {}, true, std::nullopt},
      {request("geT", "/c"), {true, true, true, true, true}, true, 4},
  };
  // Row three: with 1, 2 and 3 played and replay allowed, the first match, 1, is returned again;
  // without replay the same row gives nullopt, and leaving 3 unplayed makes 3 the answer.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.req.method + " " + row.req.uri + " played " +
                 ::testing::PrintToString(row.played));
    EXPECT_EQ(select_http_match(row.req, list, row.played, config, &index, row.allow_replay),
              row.expected);
    EXPECT_EQ(select_http_match(row.req, list, row.played, config, nullptr, row.allow_replay),
              row.expected);
  }
}

// find_match takes no replay flag: it returns the first unplayed match and, when all matches are
// played, the first match.
TEST(FindMatch, PlayedListMayBeShorterOrLonger) {
  const std::vector<HttpInteraction> list = {interaction("GET", "/a", 200),
                                             interaction("GET", "/b", 201),
                                             interaction("GET", "/a", 202)};
  MatchConfig config;
  const struct {
    std::vector<bool> played;
    std::optional<std::size_t> expected;
  } rows[] = {
      {{}, 0},
      {{true}, 2},                              // position 2 lies past the end: unplayed
      {{true, false, true}, 0},                 // every match played: the first of them
      {{true, true, false, true, true}, 2},     // longer than the list
      {{false, true, true, false, false}, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.played));
    // The flags are compared after the call to show that find_match leaves them as given.
    const std::vector<bool> before = row.played;
    auto found = find_match(request("get", "/a"), list, row.played, config);
    ASSERT_EQ(found.has_value(), row.expected.has_value());
    // Every row expects a match, so found is dereferenced only after the assertion above has
    // passed.
    EXPECT_EQ(found->first, *row.expected);
    EXPECT_EQ(found->second, list[*row.expected]);
    EXPECT_EQ(row.played, before);
  }
  // A URI that no interaction has, and an empty list, both give nullopt.
  EXPECT_FALSE(find_match(request("GET", "/z"), list, {}, config).has_value());
  EXPECT_FALSE(find_match(request("GET", "/a"), {}, {}, config).has_value());
}

// With match_on set to body alone, method and URI are not compared: DELETE /zz matches positions 1
// and 2 by body, 1 is played and 2 is not, so 2 wins.
TEST(FindMatch, WithoutMethodAndUriEveryInteractionIsACandidate) {
  const std::vector<HttpInteraction> list = {
      interaction(request("GET", "/a", {}, Body::from_text("1"))),
      interaction(request("POST", "/b", {}, Body::from_text("2"))),
      interaction(request("PUT", "/c", {}, Body::from_text("2")))};
  MatchConfig config;
  config.match_on = {"body"};
  auto found = find_match(request("DELETE", "/zz", {}, Body::from_text("2")), list, {true, true},
                          config);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->first, 2u);

  // Method and URI named with another matcher: all three must hold.
  config.match_on = {"body", "uri", "method"};
  // All three parts now count: DELETE fails on method, while post /b matches position 1 because
  // methods compare without case.
  EXPECT_FALSE(find_match(request("DELETE", "/b", {}, Body::from_text("2")), list, {}, config));
  found = find_match(request("post", "/b", {}, Body::from_text("2")), list, {}, config);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->first, 1u);
}

// Positions 0 and 2 share a URI. A trailing slash or an upper-case scheme finds nothing, and
// select_ws_match with replay off gives nullopt once every match of the URI is played, where
// find_ws_match returns the first.
TEST(FindWsMatch, ComparesUriExactly) {
  const std::vector<protocol::WsInteraction> list = {ws("ws://h/a"), ws("ws://h/b"),
                                                     ws("ws://h/a")};
  const struct {
    const char* uri;
    std::vector<bool> played;
    std::optional<std::size_t> expected;
    std::optional<std::size_t> without_replay;
  } rows[] = {
      {"ws://h/a", {}, 0, 0},
      {"ws://h/a", {true}, 2, 2},
      {"ws://h/a", {true, false, true, true}, 0, std::nullopt},
      {"ws://h/a/", {}, std::nullopt, std::nullopt},
      {"WS://h/a", {}, std::nullopt, std::nullopt},
      {"ws://h/b", {false, true}, 1, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.uri) + " " + ::testing::PrintToString(row.played));
    EXPECT_EQ(select_ws_match(row.uri, list, row.played, false), row.without_replay);
    auto found = find_ws_match(row.uri, list, row.played);
    ASSERT_EQ(found.has_value(), row.expected.has_value());
    if (!found) continue;
    EXPECT_EQ(found->first, *row.expected);
    EXPECT_EQ(found->second, list[*row.expected]);
  }
  EXPECT_FALSE(find_ws_match("ws://h/a", {}, {}).has_value());
}

// find_grpc_match receives only a method name, so the differing bodies and metadata of positions 0
// and 2 play no part; a case change or a trailing slash in the method finds nothing.
TEST(FindGrpcMatch, ComparesMethodExactlyAndIgnoresTheRest) {
  const std::vector<protocol::GrpcInteraction> list = {
      grpc("/svc/A", Body::from_binary("\x01"), {{"k", {"v"}}}), grpc("/svc/B"),
      grpc("/svc/A", Body::from_text("other"))};
  const struct {
    const char* method;
    std::vector<bool> played;
    std::optional<std::size_t> expected;
  } rows[] = {
      {"/svc/A", {}, 0},
      {"/svc/A", {true}, 2},
      {"/svc/A", {true, true, true}, 0},
      {"/svc/a", {}, std::nullopt},
      {"/svc/A/", {}, std::nullopt},
      {"/svc/B", {false, true, false}, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.method) + " " + ::testing::PrintToString(row.played));
    auto found = find_grpc_match(row.method, list, row.played);
    ASSERT_EQ(found.has_value(), row.expected.has_value());
    if (!found) continue;
    EXPECT_EQ(found->first, *row.expected);
    EXPECT_EQ(found->second, list[*row.expected]);
  }
}

// Bodies compare by kind and content: text and binary abc differ, and JSON ignores member order
// but not number kind, so 1.0 does not match 1. Metadata is not compared.
TEST(SelectGrpcRequestMatch, MethodAndBodyButNotMetadata) {
  const std::vector<protocol::GrpcInteraction> list = {
      grpc("/svc/A", Body::from_binary("abc")), grpc("/svc/A", Body::from_text("abc")),
      grpc("/svc/A", Body::none(), {{"k", {"v"}}}), grpc("/svc/A", json_body(R"({"a":1,"b":2})"))};
  // Builds a request for /svc/A with the given body and metadata, so the rows differ only there.
  auto req = [](Body body, protocol::HeaderMap metadata = {}) {
    protocol::GrpcRequest r;
    r.method = "/svc/A";
    r.body = std::move(body);
    r.metadata = std::move(metadata);
    return r;
  };
  const struct {
    const char* name;
    protocol::GrpcRequest request;
    std::vector<bool> played;
    bool allow_replay;
    std::optional<std::size_t> expected;
  } rows[] = {
      {"text body", req(Body::from_text("abc")), {}, true, 1},
      {"binary body", req(Body::from_binary("abc")), {}, true, 0},
      {"none with other metadata", req(Body::none(), {{"x", {"y"}}}), {}, true, 2},
      {"json member order", req(json_body(R"({"b":2,"a":1})")), {}, true, 3},
      {"json number kind", req(json_body(R"({"a":1.0,"b":2})")), {}, true, std::nullopt},
      {"played, replay", req(Body::from_text("abc")), {false, true}, true, 1},
      {"played, no replay", req(Body::from_text("abc")), {false, true}, false, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(select_grpc_request_match(row.request, list, row.played, row.allow_replay),
              row.expected);
  }
  // The method compares with case, so the same request sent to /svc/a matches nothing.
  protocol::GrpcRequest other = req(Body::from_text("abc"));
  other.method = "/svc/a";
  EXPECT_EQ(select_grpc_request_match(other, list, {}, true), std::nullopt);
}

}  // namespace
}  // namespace tavrolink::matching
