// Interaction scrubbing: HTTP, gRPC (json_debug included) and WebSocket
// (close frames included) copies.
#include "security/scrub.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/json_value.h"
#include "testing/records.h"

namespace tavrolink::security {
namespace {

using protocol::Body;
using protocol::JsonValue;

using tavrolink::testing::json;

// The scrubbed copy filters the URI query, removes default headers such as Authorization and
// Set-Cookie, runs text bodies through the expressions and JSON bodies through the walk; method,
// status and recording time carry over.
TEST(ScrubInteractionTest, Http) {
  protocol::HttpInteraction in;
  in.request.method = "POST";
  in.request.uri = "/x?token=abc&page=2";
  in.request.headers = {{"Authorization", {"Bearer a"}}, {"Accept", {"*/*"}}};
  in.request.body = Body::from_text("password=p&user=u");
  in.response.status = 201;
  in.response.headers = {{"Set-Cookie", {"a=1", "b=2"}}};
  in.response.body = Body::from_json(json(R"({"access_token":"t","n":1})"));
  in.recorded_at = "2024-01-01T00:00:00Z";
  const protocol::HttpInteraction original = in;

  const SecurityConfig config;
  const protocol::HttpInteraction out = scrub_interaction(in, config);
  // The input compared with its saved copy shows scrubbing leaves it as it was.
  EXPECT_EQ(in, original);
  EXPECT_EQ(out.request.method, "POST");
  EXPECT_EQ(out.request.uri, "/x?token=[FILTERED]&page=2");
  EXPECT_EQ(out.request.headers, (protocol::HeaderMap{{"Accept", {"*/*"}}}));
  EXPECT_EQ(out.request.body, Body::from_text("password=[FILTERED]&user=u"));
  EXPECT_EQ(out.response.status, 201);
  EXPECT_TRUE(out.response.headers.empty());
  EXPECT_EQ(out.response.body, Body::from_json(json(R"({"access_token":"[FILTERED]","n":1})")));
  EXPECT_EQ(out.recorded_at, original.recorded_at);

  protocol::HttpInteraction plain;
  plain.request.uri = "/a?b=1";
  plain.request.headers = {{"Accept", {"x"}}};
  EXPECT_EQ(scrub_interaction(plain, config), plain);  // nothing matches: an equal copy
}

// Metadata is filtered like headers and json_debug is walked as JSON, but binary bodies pass
// through even when their bytes spell a pattern, and so do the status code and message.
TEST(ScrubInteractionTest, GrpcWithJsonDebug) {
  protocol::GrpcInteraction in;
  in.request.method = "/pkg.Svc/Login";
  in.request.metadata = {{"authorization", {"t"}}, {"x-trace", {"1"}}};
  in.request.body = Body::from_binary(std::string("\x0a\x08password", 10));
  in.response.metadata = {{"Authorization", {"u"}}};
  in.response.body = Body::from_binary("\x01\x02");
  in.response.status_code = 16;
  in.response.status_message = "denied";
  in.json_debug = json(R"({"request":{"user":"u","password":"p"}})");
  const protocol::GrpcInteraction original = in;

  const protocol::GrpcInteraction out = scrub_grpc_interaction(in, SecurityConfig());
  EXPECT_EQ(in, original);
  EXPECT_EQ(out.request.metadata, (protocol::HeaderMap{{"x-trace", {"1"}}}));
  EXPECT_TRUE(out.response.metadata.empty());
  EXPECT_EQ(out.request.body, original.request.body);
  EXPECT_EQ(out.response.body, original.response.body);
  EXPECT_EQ(out.response.status_code, 16u);
  EXPECT_EQ(out.response.status_message, "denied");
  EXPECT_EQ(out.json_debug, json(R"({"request":{"user":"u","password":"[FILTERED]"}})"));

  // An absent json_debug stays absent rather than turning into an empty value.
  in.json_debug.reset();
  EXPECT_FALSE(scrub_grpc_interaction(in, SecurityConfig()).json_debug.has_value());
}

// Text frames are scrubbed as text bodies, so the JSON comes back compacted; binary frames pass
// through, except close frames, which keep their first two bytes and have the rest scrubbed.
// Direction, frame type and offset are copied.
TEST(ScrubInteractionTest, WebSocket) {
  protocol::WsInteraction in;
  in.uri = "/ws?access_token=abc";
  in.headers = {{"Cookie", {"s=1"}}, {"Origin", {"o"}}};
  in.frames = {
      {"send", "text", Body::from_text(R"({"password": "p"})"), 5},
      {"recv", "binary", Body::from_binary("password=1"), 6},
      {"recv", "close", Body::from_binary(std::string("\x03\xE8", 2) + R"({"password": "p"})"), 7},
  };
  const protocol::WsInteraction original = in;

  const protocol::WsInteraction out = scrub_ws_interaction(in, SecurityConfig());
  EXPECT_EQ(in, original);
  EXPECT_EQ(out.uri, "/ws?access_token=[FILTERED]");
  EXPECT_EQ(out.headers, (protocol::HeaderMap{{"Origin", {"o"}}}));
  ASSERT_EQ(out.frames.size(), 3u);
  EXPECT_EQ(out.frames[0].body, Body::from_text(R"({"password":"[FILTERED]"})"));
  EXPECT_EQ(out.frames[0].offset_ms, 5u);
  EXPECT_EQ(out.frames[1].body, original.frames[1].body);
  EXPECT_EQ(out.frames[2].body,
            Body::from_binary(std::string("\x03\xE8", 2) + R"({"password":"[FILTERED]"})"));
  EXPECT_EQ(out.frames[2].direction, "recv");
  EXPECT_EQ(out.frames[2].frame_type, "close");
}

TEST(ScrubInteractionTest, CloseFrames) {
  struct Row {
    const char* label;
    const char* frame_type;
    Body body;
    Body expected;
  };
  // Only the exact type "close" is treated this way. A reason that is not valid UTF-8 gets U+FFFD
  // in place of the bad bytes, bodies of two bytes or fewer stay as they are, and a text body on a
  // close frame is scrubbed as ordinary text.
  const Row rows[] = {
      {"reason scrubbed, code kept", "close",
       Body::from_binary(std::string("\x0F\xA0", 2) + "password=1"),
       Body::from_binary(std::string("\x0F\xA0", 2) + "password=[FILTERED]")},
      {"invalid UTF-8 reason replaced", "close", Body::from_binary(std::string("\x03\xE8\xFFok\xC3", 6)),
       Body::from_binary(std::string("\x03\xE8", 2) + "\xEF\xBF\xBDok\xEF\xBF\xBD")},
      {"code bytes are not UTF-8 checked", "close", Body::from_binary(std::string("\xFF\x00", 2)),
       Body::from_binary(std::string("\xFF\x00", 2))},
      {"one byte stays", "close", Body::from_binary("\x03"), Body::from_binary("\x03")},
      {"empty stays", "close", Body::from_binary(""), Body::from_binary("")},
      {"type is exact", "Close", Body::from_binary(std::string("\x03\xE8\xFFpassword=1", 13)),
       Body::from_binary(std::string("\x03\xE8\xFFpassword=1", 13))},
      {"text close body scrubbed as text", "close", Body::from_text("password=1"),
       Body::from_text("password=[FILTERED]")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    protocol::WsInteraction in;
    in.uri = "/ws";
    in.frames = {{"recv", row.frame_type, row.body, 0}};
    const protocol::WsInteraction out = scrub_ws_interaction(in, SecurityConfig());
    ASSERT_EQ(out.frames.size(), 1u);
    EXPECT_EQ(out.frames[0].body, row.expected);
    EXPECT_EQ(out.uri, "/ws");
  }
}

// Assigning the fields replaces the defaults: Authorization survives because only x-* is filtered,
// and token survives because only sig is. The body patterns are left alone, so password is still
// caught, and the empty replacement leaves each value empty.
TEST(ScrubInteractionTest, ConfigurationSettersTakeEffect) {
  SecurityConfig config;
  config.filter_headers = {"x-*"};
  config.filter_query_parameters = {"sig"};
  config.replacement = "";
  protocol::HttpInteraction in;
  in.request.uri = "/p?sig=1&token=2#sig=3";
  in.request.headers = {{"X-Request-Id", {"1"}}, {"Authorization", {"a"}}};
  in.request.body = Body::from_text("password=1");
  const protocol::HttpInteraction out = scrub_interaction(in, config);
  EXPECT_EQ(out.request.uri, "/p?sig=&token=2#sig=");
  EXPECT_EQ(out.request.headers, (protocol::HeaderMap{{"Authorization", {"a"}}}));
  EXPECT_EQ(out.request.body, Body::from_text("password="));
}

}  // namespace
}  // namespace tavrolink::security
