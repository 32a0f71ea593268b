// The stored form of every body kind, as values and as texts.
#include "cassette/stored_body.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrolink::cassette {
namespace {

using protocol::Body;
using protocol::JsonValue;

TEST(StoredBodyTest, EveryKind) {
  JsonValue object = JsonValue::object();
  object.as_object().insert_or_assign("a", JsonValue::unsigned_int(1));
  // Each row gives a body, its type tag, its expected text (hex pairs for binary, compact text for
  // JSON, none for a none body) and whether stored_body should point at the JSON value.
  const struct {
    const char* label;
    Body body;
    std::string_view type;
    std::optional<std::string> text;  // text content, or the JSON text
    bool json;
  } kRows[] = {
      {"text", Body::from_text("h\xc3\xa9llo\n"), "text", "h\xc3\xa9llo\n", false},
      {"empty text", Body::from_text(""), "text", "", false},
      {"binary", Body::from_binary(std::string("\x00\xff\x10", 3)), "binary", "00ff10", false},
      {"empty binary", Body::from_binary(""), "binary", "", false},
      {"json", Body::from_json(object), "json", "{\"a\":1}", true},
      {"json string", Body::from_json(JsonValue::string("x")), "json", "\"x\"", true},
      {"none", Body::none(), "none", std::nullopt, false},
  };
  for (const auto& row : kRows) {
    // The scratch starts non-empty, so old content must not leak into the result.
    std::string scratch = "left over";
    const StoredBody stored = stored_body(row.body, &scratch);
    EXPECT_EQ(stored.type, row.type) << row.label;
    if (row.json) {
      ASSERT_NE(stored.json, nullptr) << row.label;
      // For JSON, stored_body points at the body's own value rather than copying it, so row.body
      // must outlive stored.
      EXPECT_EQ(stored.json, &row.body.json()) << row.label;
      EXPECT_FALSE(stored.text) << row.label;
    } else {
      EXPECT_EQ(stored.json, nullptr) << row.label;
      EXPECT_EQ(stored.text.has_value(), row.text.has_value()) << row.label;
      if (stored.text) {
        EXPECT_EQ(*stored.text, *row.text) << row.label;
      }
    }
    std::string text_scratch;
    // stored_body_text always gives text: JSON comes back as compact text, and only a none body
    // has no content.
    const StoredBodyText as_text = stored_body_text(row.body, &text_scratch);
    EXPECT_EQ(as_text.type, row.type) << row.label;
    EXPECT_EQ(as_text.content.has_value(), row.text.has_value()) << row.label;
    if (as_text.content) {
      EXPECT_EQ(*as_text.content, *row.text) << row.label;
    }
  }
}

}  // namespace
}  // namespace tavrolink::cassette
