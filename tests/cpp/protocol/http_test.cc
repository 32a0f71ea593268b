// Record constructors, record equality and independent copies.
#include <gtest/gtest.h>

#include "protocol/http.h"

namespace tavrolink::protocol {
namespace {

// With every optional left empty, the status message becomes OK, the metadata stays empty and the
// body has kind None.
TEST(RecordConstructorsTest, GrpcResponseDefaults) {
  GrpcResponse r = new_grpc_response(0, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(r.status_code, 0u);
  EXPECT_EQ(r.status_message, "OK");
  EXPECT_TRUE(r.metadata.empty());
  EXPECT_EQ(r.body.kind, BodyKind::None);

  GrpcResponse failed = new_grpc_response(13, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(failed.status_message, "OK");  // the default does not depend on the code

  // An empty string passed in is kept as the message: OK replaces only an absent value, not an
  // empty one.
  GrpcResponse given = new_grpc_response(5, std::string(), HeaderMap{{"k", {"v"}}},
                                         Body::from_binary("\x08\x01"));
  EXPECT_EQ(given.status_code, 5u);
  EXPECT_EQ(given.status_message, "");
  EXPECT_EQ(given.metadata.at("k"), std::vector<std::string>{"v"});
  EXPECT_EQ(given.body, Body::from_binary("\x08\x01"));
}

// Each of the four kinds maps to its name and back again.
TEST(BodyKindNameTest, NamesAndBack) {
  const struct {
    BodyKind kind;
    std::string_view name;
  } kRows[] = {{BodyKind::Json, "json"},
               {BodyKind::Text, "text"},
               {BodyKind::Binary, "binary"},
               {BodyKind::None, "none"}};
  for (const auto& row : kRows) {
    EXPECT_EQ(body_kind_name(row.kind), row.name) << row.name;
    EXPECT_EQ(body_kind_from_name(row.name), row.kind) << row.name;
  }
  // Name lookup is exact: wrong case, a short form, a trailing space or an empty name each give
  // nullopt.
  for (std::string_view name : {"", "JSON", "Text", "bin", "none "}) {
    EXPECT_EQ(body_kind_from_name(name), std::nullopt) << name;
  }
  // A value outside the four kinds gets an empty name rather than one of theirs.
  EXPECT_EQ(body_kind_name(static_cast<BodyKind>(9)), "");
}

// An absent header map, frame list or recorded_at each leaves that field empty.
TEST(RecordConstructorsTest, WsInteractionDefaults) {
  WsInteraction w = new_ws_interaction("wss://h/s", std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(w.uri, "wss://h/s");
  EXPECT_TRUE(w.headers.empty());
  EXPECT_TRUE(w.frames.empty());
  EXPECT_EQ(w.recorded_at, "");

  std::vector<WsFrame> frames{{"send", "text", Body::from_text("a"), 0},
                              {"recv", "close", Body::none(), 7}};
  // Given values are kept: both frames come back equal and in order, and a header with no values
  // still counts as present.
  WsInteraction full = new_ws_interaction("ws://x", HeaderMap{{"H", {}}}, frames, "t");
  EXPECT_EQ(full.frames, frames);
  EXPECT_EQ(full.headers.count("H"), 1u);
  EXPECT_EQ(full.recorded_at, "t");
}

// Header maps compare by content, not insertion order, but the order of values under one name
// matters and names compare with case.
TEST(RecordEqualityTest, HeadersAndBodies) {
  HttpRequest a{"GET", "/", {}, Body::none()};
  HttpRequest b = a;
  a.headers["A"] = {"1"};
  a.headers["B"] = {"2"};
  b.headers["B"] = {"2"};
  b.headers["A"] = {"1"};
  EXPECT_EQ(a, b);  // filled in different orders

  HttpRequest c{"GET", "/", {{"A", {"a", "b"}}}, Body::none()};
  HttpRequest d{"GET", "/", {{"A", {"b", "a"}}}, Body::none()};
  EXPECT_NE(c, d);
  HttpRequest e{"GET", "/", {{"a", {"a", "b"}}}, Body::none()};
  EXPECT_NE(c, e);  // names are case sensitive

  EXPECT_NE(Body::from_text("x"), Body::from_binary("x"));
  EXPECT_EQ(Body::none(), Body::none());
  // JSON numbers compare by kind as well as value: 0.0 equals -0.0, yet unsigned 1 differs from
  // floating 1.0.
  EXPECT_EQ(Body::from_json(JsonValue::floating(0.0)), Body::from_json(JsonValue::floating(-0.0)));
  EXPECT_NE(Body::from_json(JsonValue::unsigned_int(1)), Body::from_json(JsonValue::floating(1.0)));

  // json_debug is optional, so a default record differs from one holding JSON null.
  GrpcInteraction g1;
  GrpcInteraction g2;
  EXPECT_EQ(g1, g2);
  g2.json_debug = JsonValue::null();
  EXPECT_NE(g1, g2);  // absent differs from present null
}

// Each clone function is checked by changing the copy, through headers, a JSON array, a frame
// body, the frame list or binary data, and then reading the original back unchanged.
TEST(RecordCloneTest, CopiesAreIndependent) {
  HttpInteraction original;
  original.request.headers["A"] = {"1"};
  original.response.body = Body::from_json(JsonValue::array({JsonValue::unsigned_int(1)}));
  HttpInteraction copy = clone_http_interaction(original);
  copy.request.headers["A"].push_back("2");
  copy.response.body.mutable_json().as_array().clear();
  EXPECT_EQ(original.request.headers.at("A").size(), 1u);
  EXPECT_EQ(original.response.body.json().as_array().size(), 1u);

  WsInteraction ws = new_ws_interaction("ws://x", std::nullopt,
                                        std::vector<WsFrame>{{"send", "text", Body::from_text("a"), 1}},
                                        std::nullopt);
  WsInteraction ws_copy = clone_ws_interaction(ws);
  ws_copy.frames[0].body.mutable_data() = "b";
  ws_copy.frames.push_back({});
  EXPECT_EQ(ws.frames.size(), 1u);
  EXPECT_EQ(ws.frames[0].body.data(), "a");

  GrpcInteraction g;
  g.json_debug = JsonValue::string("d");
  GrpcInteraction g_copy = clone_grpc_interaction(g);
  EXPECT_EQ(g_copy, g);
  g_copy.json_debug->as_string() = "e";
  EXPECT_EQ(g.json_debug->as_string(), "d");

  Body body = Body::from_binary("xy");
  Body body_copy = clone_body(body);
  body_copy.mutable_data()[0] = 'z';
  EXPECT_EQ(body.data(), "xy");
}

// Copies share one payload until one of them changes: then only the changed
// copy holds a new payload, and every other copy keeps the old one.
TEST(BodyPayloadTest, CopiesShareUntilChanged) {
  struct Row {
    const char* label;
    Body body;
  };
  const Row kRows[] = {
      {"json", Body::from_json(JsonValue::array({JsonValue::unsigned_int(1)}))},
      {"text", Body::from_text("abc")},
      {"binary", Body::from_binary(std::string("\x00\xff", 2))},
  };
  // first is copied from original and second from first, so all three share one payload until
  // first is changed.
  for (const Row& row : kRows) {
    const Body original = row.body;
    Body first = original;
    const Body second = first;
    EXPECT_TRUE(first.shares_payload_with(original)) << row.label;
    EXPECT_TRUE(second.shares_payload_with(original)) << row.label;
    // JSON bodies are changed through mutable_json, the others through mutable_data.
    if (original.kind == BodyKind::Json) {
      first.mutable_json().as_array().push_back(JsonValue::unsigned_int(2));
      EXPECT_EQ(first.json().as_array().size(), 2u) << row.label;
    } else {
      first.mutable_data().push_back('!');
      EXPECT_EQ(first.data(), row.body.data() + "!") << row.label;
    }
    // Only first now holds a new payload; original and second still share one and still equal the
    // row.
    EXPECT_FALSE(first.shares_payload_with(original)) << row.label;
    EXPECT_TRUE(second.shares_payload_with(original)) << row.label;
    EXPECT_EQ(original, row.body) << row.label;
    EXPECT_EQ(second, row.body) << row.label;
    EXPECT_NE(first, row.body) << row.label;
  }
}

// A record copy shares its bodies; changing one copy's body leaves the
// other record as it was.
TEST(BodyPayloadTest, RecordCopyIsIndependent) {
  // kept is a plain copy and changed is a clone; both start out sharing the body payload of
  // original.
  HttpInteraction original;
  original.response.body = Body::from_text("secret");
  const HttpInteraction kept = original;
  HttpInteraction changed = clone_http_interaction(original);
  EXPECT_TRUE(changed.response.body.shares_payload_with(original.response.body));
  // set_data on the clone gives it a payload of its own, so original stays equal to kept.
  changed.response.body.set_data("[REDACTED]");
  EXPECT_EQ(original.response.body.data(), "secret");
  EXPECT_EQ(original, kept);
  EXPECT_NE(changed, kept);
  // A sole holder changes its payload in place.
  Body alone = Body::from_text("x");
  // The string's address is taken before the change; the same address afterwards shows that no new
  // payload was made.
  const std::string* before = &alone.data();
  alone.mutable_data().push_back('y');
  EXPECT_EQ(&alone.data(), before);
  // None bodies hold no payload and read as empty.
  const Body none = Body::none();
  EXPECT_EQ(none.data(), "");
  EXPECT_TRUE(none.json().is_null());
}

}  // namespace
}  // namespace tavrolink::protocol
