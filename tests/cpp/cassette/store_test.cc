/*
 * Tests the Cassette store: adding or replacing HTTP, gRPC and WebSocket lists, how takes pick a
 * recorded interaction and set its played flag, and how the cached HTTP match index is built,
 * extended and dropped. Each take returns an optional pair of the chosen position and a copy of
 * the interaction, which these tests reduce to the position through index_of. When every matching
 * entry is already played, a take replays the earliest one, but only while recording is off.
 * Played flags are vectors kept beside each list: set_* calls reset them to false, and add_* calls
 * set each new flag from recording.
 */
#include "cassette/store.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/records.h"

namespace tavrolink::cassette {
namespace {

using protocol::Body;
using protocol::ErrorKind;
using tavrolink::testing::grpc;
using tavrolink::testing::interaction;
using tavrolink::testing::request;
using tavrolink::testing::ws;

using Taken = std::optional<std::size_t>;

// Reduces a take's result to the chosen position, so expectations can compare it with a Taken
// value; an empty result maps to nullopt rather than being dereferenced.
template <typename Result>
Taken index_of(const Result& result) {
  if (!result.has_value()) return std::nullopt;
  return result->first;
}

// A cassette with two interactions that both answer GET /a, and one other.
Cassette two_matching(bool recording_when_added) {
  Cassette c;
  // Recording is set before the adds because add_interaction reads it to choose each new played
  // flag; passing false leaves all three flags false.
  c.recording = recording_when_added;
  // The first two entries both answer GET /a, so tests can tell a first unplayed pick from a
  // replay; their differing third arguments keep them from being equal records.
  c.add_interaction(interaction("GET", "/a", 200));
  c.add_interaction(interaction("GET", "/a", 201));
  c.add_interaction(interaction("GET", "/other", 202));
  return c;
}

TEST(Cassette, NewCassetteIsEmpty) {
  Cassette c;
  EXPECT_TRUE(c.interactions.empty());
  EXPECT_TRUE(c.played.empty());
  EXPECT_TRUE(c.grpc_interactions.empty());
  EXPECT_TRUE(c.ws_interactions.empty());
  EXPECT_FALSE(c.match_index.has_value());
  EXPECT_EQ(c.version, 1u);
  EXPECT_FALSE(c.recording);
  EXPECT_EQ(c.unplayed_count(), 0u);
  // Every take kind on an empty cassette finds nothing and returns nullopt rather than failing.
  matching::MatchConfig config;
  EXPECT_FALSE(c.take_match(request("GET", "/a"), config).has_value());
  EXPECT_FALSE(c.take_ws_match("ws://h").has_value());
  EXPECT_FALSE(c.take_grpc_match("/m").has_value());
  EXPECT_FALSE(c.take_grpc_request_match(protocol::GrpcRequest{}).has_value());
}

// JSON bodies are held packed whichever way they enter; a take hands back
// bodies equal to those added, and the caller's own records stay unpacked.
TEST(Cassette, HeldJsonBodiesArePackedAndReadBack) {
  using tavrolink::testing::json_body;
  protocol::HttpInteraction h = interaction(request("GET", "/a", {}, json_body(R"({"a":[1]})")));
  h.response.body = json_body(R"({"b":2.5})");
  protocol::GrpcInteraction g = grpc("/s/M", json_body("[true]"));
  protocol::WsInteraction w = ws("wss://h/s");
  w.frames.push_back({"send", "text", json_body("{}"), 0});
  // json_is_packed reports the form in which a JSON body is held.
  const auto packed = [](const Body& b) { return b.json_is_packed(); };

  Cassette added;
  added.add_interaction(h);
  added.add_grpc_interaction(g);
  added.add_ws_interaction(w);
  Cassette set;
  set.set_interactions({h});
  set.set_grpc_interactions({g});
  set.set_ws_interactions({w});
  // Per-item adds and whole-list sets must give the same held form and equal copies.
  for (Cassette* c : {&added, &set}) {
    EXPECT_TRUE(packed(c->interactions[0].request.body));
    EXPECT_TRUE(packed(c->interactions[0].response.body));
    EXPECT_TRUE(packed(c->grpc_interactions[0].request.body));
    EXPECT_TRUE(packed(c->ws_interactions[0].frames.back().body));
    // Equality holds between the packed stored entry and the unpacked h, so == compares content
    // rather than held form.
    EXPECT_EQ(c->interactions[0], h);
    EXPECT_EQ(c->grpc_interactions[0], g);
    EXPECT_EQ(c->ws_interactions[0], w);
    matching::MatchConfig config;
    const auto taken = c->take_match(request("GET", "/a"), config);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->second, h);
  }
  EXPECT_FALSE(packed(h.request.body));
  EXPECT_FALSE(packed(g.request.body));
}

TEST(TakeMatch, ReplaysTheEarliestPlayedMatchWhenNotRecording) {
  // The default config names method and uri, so it goes through the lookup index; the uri-only
  // config scans the list, and both must pick the same positions.
  matching::MatchConfig by_index;  // method, uri: through the lookup index
  matching::MatchConfig linear;
  linear.match_on = {"uri"};
  for (const matching::MatchConfig* config : {&by_index, &linear}) {
    SCOPED_TRACE(::testing::PrintToString(config->match_on));
    Cassette c = two_matching(false);
    EXPECT_EQ(c.unplayed_count(), 3u);
    // First take finds unplayed 0, second the next unplayed 1; with both GET /a entries played,
    // each later take replays the earliest match, 0, and leaves the flags as they are.
    const std::vector<Taken> expected = {0, 1, 0, 0, 0};
    for (std::size_t step = 0; step < expected.size(); ++step) {
      SCOPED_TRACE(step);
      auto taken = c.take_match(request("GET", "/a"), *config);
      ASSERT_EQ(index_of(taken), expected[step]);
      // The returned copy equals the stored entry at the chosen position.
      EXPECT_EQ(taken->second, c.interactions[*expected[step]]);
    }
    // Entry 2 (/other) never matches GET /a, so it stays the one unplayed entry.
    EXPECT_EQ(c.played, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(c.unplayed_count(), 1u);
  }
}

TEST(TakeMatch, NeverReplaysWhileRecording) {
  // The cassette is built with recording off so all flags start false; switching recording on
  // afterwards changes only how takes behave.
  Cassette c = two_matching(false);
  c.recording = true;
  matching::MatchConfig config;
  EXPECT_EQ(index_of(c.take_match(request("GET", "/a"), config)), Taken{0});
  EXPECT_EQ(index_of(c.take_match(request("GET", "/a"), config)), Taken{1});
  // Both matches are played and replay is off while recording, so the third take finds nothing.
  EXPECT_EQ(index_of(c.take_match(request("GET", "/a"), config)), std::nullopt);
  EXPECT_EQ(c.played, (std::vector<bool>{true, true, false}));
}

// A miss on either the URI or the method must leave every played flag false.
TEST(TakeMatch, NoMatchChangesNothing) {
  Cassette c = two_matching(false);
  matching::MatchConfig config;
  EXPECT_FALSE(c.take_match(request("GET", "/nowhere"), config).has_value());
  EXPECT_FALSE(c.take_match(request("POST", "/a"), config).has_value());
  EXPECT_EQ(c.played, (std::vector<bool>{false, false, false}));
}

TEST(TakeMatch, MethodIgnoresAsciiCaseThroughTheIndex) {
  Cassette c;
  c.add_interaction(interaction("GET", "/a"));
  // GET and get fall under one upper-cased key, and the lookup must still tell them apart by
  // comparing the method with ASCII case folding.
  c.add_interaction(interaction("get", "/b"));
  matching::MatchConfig config;
  EXPECT_EQ(index_of(c.take_match(request("get", "/a"), config)), Taken{0});
  EXPECT_EQ(index_of(c.take_match(request("GeT", "/b"), config)), Taken{1});
  // Full upper-casing puts ß and SS under one key; the method matcher still
  // tells them apart.
  c.add_interaction(interaction("STRASSE", "/c"));
  EXPECT_EQ(index_of(c.take_match(request("stra\xC3\x9F" "e", "/c"), config)), std::nullopt);
  // strasse equals STRASSE under ASCII folding; entries 0 and 1 are already played, so position 2
  // is returned.
  EXPECT_EQ(index_of(c.take_match(request("strasse", "/c"), config)), Taken{2});
}

TEST(TakeMatch, TheCopyIsIndependent) {
  Cassette c;
  // The stored request carries header H with the value 1 and a text body x, which the test then
  // changes on the copy only.
  c.add_interaction(interaction(request("GET", "/a", {{"H", {"1"}}}, Body::from_text("x"))));
  matching::MatchConfig config;
  auto taken = c.take_match(request("GET", "/a"), config);
  ASSERT_TRUE(taken.has_value());
  taken->second.request.headers["H"].push_back("2");
  taken->second.request.body = Body::none();
  EXPECT_EQ(c.interactions[0].request.headers.at("H"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(c.interactions[0].request.body, Body::from_text("x"));
}

TEST(MatchIndexCache, BuiltByATakeAndDroppedByHttpListChanges) {
  Cassette c = two_matching(false);
  matching::MatchConfig config;
  matching::MatchConfig uri_only;
  uri_only.match_on = {"uri"};

  // A take that cannot use the index does not build one.
  EXPECT_EQ(index_of(c.take_match(request("GET", "/a"), uri_only)), Taken{0});
  EXPECT_FALSE(c.match_index.has_value());

  // The default config can use the index, so this take builds it: GET /a and GET /other give two
  // keys, and position 1 comes back because 0 was played by the uri-only take.
  EXPECT_EQ(index_of(c.take_match(request("GET", "/a"), config)), Taken{1});
  ASSERT_TRUE(c.match_index.has_value());
  EXPECT_EQ(c.match_index->by_key.size(), 2u);

  // Kept by other takes, marks and gRPC / WebSocket changes.
  EXPECT_TRUE(c.take_match(request("GET", "/other"), uri_only).has_value());
  // Marking an entry that is already played still succeeds.
  EXPECT_TRUE(c.mark_played(0).ok());
  c.add_grpc_interaction(grpc("/m"));
  c.set_grpc_interactions({grpc("/m"), grpc("/n")});
  c.add_ws_interaction(ws("ws://h"));
  c.set_ws_interactions({ws("ws://h")});
  EXPECT_TRUE(c.take_grpc_match("/m").has_value());
  EXPECT_TRUE(c.take_ws_match("ws://h").has_value());
  // Toggling recording is a plain field write and must not touch the cache.
  c.recording = true;
  c.recording = false;
  EXPECT_TRUE(c.match_index.has_value());

  // Extended by add_interaction: the next indexed take sees the new entry,
  // and the index equals a fresh build over the longer list.
  c.add_interaction(interaction("PUT", "/new"));
  c.add_interaction(interaction("GET", "/a"));
  ASSERT_TRUE(c.match_index.has_value());
  EXPECT_EQ(c.match_index->by_key, matching::build_match_index(c.interactions).by_key);
  // put upper-cases to the key of PUT /new at 3; GET /a then returns 4, the only unplayed among 0,
  // 1 and 4.
  EXPECT_EQ(index_of(c.take_match(request("put", "/new"), config)), Taken{3});
  EXPECT_EQ(index_of(c.take_match(request("GET", "/a"), config)), Taken{4});

  // Dropped by set_interactions.
  c.set_interactions({interaction("GET", "/z")});
  EXPECT_FALSE(c.match_index.has_value());
  // The next indexed take rebuilds over the one-entry list, so /z is found at 0 and /a no longer
  // matches.
  EXPECT_EQ(index_of(c.take_match(request("GET", "/z"), config)), Taken{0});
  EXPECT_EQ(index_of(c.take_match(request("GET", "/a"), config)), std::nullopt);
}

// Adds and takes interleaved: a cassette whose cached index is extended by
// each add answers every take as one whose index is rebuilt for each take.
TEST(MatchIndexCache, TakesAfterAddsMatchFreshIndex) {
  // Two methods differ only in ASCII case and one URI carries a query, so adds produce both shared
  // and separate keys.
  const char* methods[] = {"GET", "get", "POST"};
  const char* uris[] = {"/a", "/b", "/a?x=1"};
  matching::MatchConfig config;
  Cassette kept;
  Cassette fresh;
  unsigned seed = 12345;
  // A fixed-seed linear congruential step gives the same 400-step sequence on every run, so a
  // failure reproduces at the reported step.
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int step = 0; step < 400; ++step) {
    const char* method = methods[next() % 3];
    const char* uri = uris[next() % 3];
    // About half the steps add the same record to both cassettes; the rest take from both.
    if (next() % 2 == 0) {
      kept.add_interaction(interaction(method, uri, 200 + step % 100));
      fresh.add_interaction(interaction(method, uri, 200 + step % 100));
    } else {
      // Clearing fresh's index makes its take rebuild from the whole list, while kept goes on
      // extending its cached index on each add.
      fresh.match_index.reset();
      EXPECT_EQ(index_of(kept.take_match(request(method, uri), config)),
                index_of(fresh.take_match(request(method, uri), config)))
          << "step " << step;
    }
  }
  // After all steps both cassettes must have played the same entries.
  EXPECT_EQ(kept.played, fresh.played);
}

TEST(AddInteraction, FlagFollowsRecording) {
  Cassette c;
  c.add_interaction(interaction("GET", "/a"));
  c.add_grpc_interaction(grpc("/m"));
  c.add_ws_interaction(ws("ws://h"));
  // From here on each added entry is flagged played at once, so it is not offered by a later take.
  c.recording = true;
  c.add_interaction(interaction("GET", "/a"));
  c.add_grpc_interaction(grpc("/m"));
  c.add_ws_interaction(ws("ws://h"));
  EXPECT_EQ(c.played, (std::vector<bool>{false, true}));
  EXPECT_EQ(c.grpc_played, (std::vector<bool>{false, true}));
  EXPECT_EQ(c.ws_played, (std::vector<bool>{false, true}));
  // Only one is counted although gRPC and WebSocket also hold an unplayed entry, so unplayed_count
  // counts the HTTP list alone.
  EXPECT_EQ(c.unplayed_count(), 1u);
  // While recording, what was just recorded is not handed back.
  matching::MatchConfig config;
  EXPECT_EQ(index_of(c.take_match(request("GET", "/a"), config)), Taken{0});
  EXPECT_EQ(index_of(c.take_match(request("GET", "/a"), config)), std::nullopt);
  EXPECT_EQ(index_of(c.take_grpc_match("/m")), Taken{0});
  EXPECT_EQ(index_of(c.take_grpc_match("/m")), std::nullopt);
  EXPECT_EQ(index_of(c.take_ws_match("ws://h")), Taken{0});
  EXPECT_EQ(index_of(c.take_ws_match("ws://h")), std::nullopt);
}

// Each set_* call replaces its list and resets every flag to false, even while recording; an empty
// list leaves empty flags.
TEST(SetInteractions, ClearsEveryFlag) {
  Cassette c;
  c.recording = true;
  c.add_interaction(interaction("GET", "/a"));
  c.add_grpc_interaction(grpc("/m"));
  c.add_ws_interaction(ws("ws://h"));
  c.set_interactions({interaction("GET", "/a"), interaction("GET", "/b")});
  c.set_grpc_interactions({grpc("/m"), grpc("/n"), grpc("/o")});
  c.set_ws_interactions({});
  EXPECT_EQ(c.played, (std::vector<bool>{false, false}));
  EXPECT_EQ(c.grpc_played, (std::vector<bool>{false, false, false}));
  EXPECT_TRUE(c.ws_played.empty());
  EXPECT_TRUE(c.ws_interactions.empty());
  // Two equals the new HTTP list size, again counting HTTP entries only.
  EXPECT_EQ(c.unplayed_count(), 2u);
}

TEST(Mark, OutOfRangeFailsWithTheListsText) {
  Cassette c;
  c.add_interaction(interaction("GET", "/a"));
  c.add_grpc_interaction(grpc("/m"));
  c.add_ws_interaction(ws("ws://h"));
  // A table of member pointers runs one test body over the three lists, giving each list's mark
  // method, flag vector and exact error text.
  const struct {
    const char* name;
    protocol::Result<void> (Cassette::*mark)(std::size_t);
    const std::vector<bool> Cassette::*flags;
    const char* message;
  } rows[] = {
      {"http", &Cassette::mark_played, &Cassette::played, "interaction index out of range"},
      {"grpc", &Cassette::mark_grpc_played, &Cassette::grpc_played,
       "gRPC interaction index out of range"},
      {"ws", &Cassette::mark_ws_played, &Cassette::ws_played,
       "WebSocket interaction index out of range"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // 1 is just past the end, 2 further, and size_t(-1) the largest value; each fails with
    // ErrorKind::Index and leaves the flag false.
    for (std::size_t bad : {std::size_t{1}, std::size_t{2}, static_cast<std::size_t>(-1)}) {
      auto result = (c.*row.mark)(bad);
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().kind, ErrorKind::Index);
      EXPECT_EQ(result.error().message, row.message);
      EXPECT_EQ(c.*row.flags, (std::vector<bool>{false}));
    }
    EXPECT_TRUE((c.*row.mark)(0).ok());
    EXPECT_TRUE((c.*row.mark)(0).ok());  // marking again changes nothing
    EXPECT_EQ(c.*row.flags, (std::vector<bool>{true}));
  }
}

TEST(TakeGrpcAndWs, ExactComparisonAndOwnFlags) {
  Cassette c;
  // Two gRPC records on /svc/A with the same bytes abc, one binary and one text, let the request
  // take tell body kinds apart.
  c.add_grpc_interaction(grpc("/svc/A", Body::from_binary("abc")));
  c.add_grpc_interaction(grpc("/svc/A", Body::from_text("abc"), {{"k", {"v"}}}));
  c.add_ws_interaction(ws("ws://h/a"));
  c.add_interaction(interaction("GET", "/svc/A"));

  // Methods and URLs are compared byte for byte: a case change, a trailing slash or an upper-case
  // scheme all miss.
  EXPECT_EQ(index_of(c.take_grpc_match("/svc/a")), std::nullopt);
  EXPECT_EQ(index_of(c.take_grpc_match("/svc/A/")), std::nullopt);
  EXPECT_EQ(index_of(c.take_ws_match("ws://h/a/")), std::nullopt);
  EXPECT_EQ(index_of(c.take_ws_match("WS://h/a")), std::nullopt);

  protocol::GrpcRequest text_request;
  text_request.method = "/svc/A";
  text_request.body = Body::from_text("abc");
  text_request.metadata = {{"other", {"x"}}};
  // Only entry 1 has a text body abc; its metadata k differs from the request's other, yet the
  // take succeeds, so metadata does not decide this match.
  auto taken = c.take_grpc_request_match(text_request);
  ASSERT_EQ(index_of(taken), Taken{1});
  EXPECT_EQ(taken->second, c.grpc_interactions[1]);
  EXPECT_EQ(c.grpc_played, (std::vector<bool>{false, true}));

  // A take by method alone finds unplayed entry 0, and the next call replays it because recording
  // is off.
  EXPECT_EQ(index_of(c.take_grpc_match("/svc/A")), Taken{0});
  EXPECT_EQ(index_of(c.take_grpc_match("/svc/A")), Taken{0});  // replay of the earliest
  EXPECT_EQ(index_of(c.take_ws_match("ws://h/a")), Taken{0});
  EXPECT_EQ(c.ws_played, (std::vector<bool>{true}));
  // The HTTP entry on /svc/A stays unplayed: each kind has its own list and flags.
  EXPECT_EQ(c.played, (std::vector<bool>{false}));

  protocol::GrpcRequest none_request;
  none_request.method = "/svc/A";
  // With its body left at the default, the request matches neither the binary nor the text record.
  EXPECT_EQ(index_of(c.take_grpc_request_match(none_request)), std::nullopt);
}

// Lists pushed directly leave their flag vectors empty; a missing flag counts as unplayed and is
// not written by a take.
TEST(Cassette, ShortFlagListCountsAsUnplayedAndIsNotWrittenPast) {
  Cassette c;
  c.interactions.push_back(interaction("GET", "/a"));
  c.grpc_interactions.push_back(grpc("/m"));
  c.ws_interactions.push_back(ws("ws://h"));
  matching::MatchConfig config;
  EXPECT_EQ(index_of(c.take_match(request("GET", "/a"), config)), Taken{0});
  // The first take recorded no flag, so the same entry comes back unplayed.
  EXPECT_EQ(index_of(c.take_match(request("GET", "/a"), config)), Taken{0});
  EXPECT_EQ(index_of(c.take_grpc_match("/m")), Taken{0});
  EXPECT_EQ(index_of(c.take_ws_match("ws://h")), Taken{0});
  EXPECT_TRUE(c.played.empty());
  EXPECT_TRUE(c.grpc_played.empty());
  EXPECT_TRUE(c.ws_played.empty());
  // Index 0 is inside the one-entry list but past the empty flag vector, so the mark fails.
  EXPECT_FALSE(c.mark_played(0).ok());
}

// The lists are public fields; a caller that replaces one directly instead
// of through set_interactions leaves a stale index behind. Takes must stay
// in bounds even then.
TEST(MatchIndexCache, StaleIndexNeverReadsPastTheList) {
  Cassette c;
  c.add_interaction(interaction("GET", "/a"));
  c.add_interaction(interaction("GET", "/a"));
  matching::MatchConfig config;
  // This take builds the index with positions 0 and 1 under GET /a.
  EXPECT_EQ(index_of(c.take_match(request("GET", "/a"), config)), Taken{0});
  c.interactions.clear();
  c.played.clear();
  // The cached index still lists 0 and 1 but both vectors are empty, so the take must report no
  // match.
  EXPECT_EQ(index_of(c.take_match(request("GET", "/a"), config)), std::nullopt);
}

}  // namespace
}  // namespace tavrolink::cassette
