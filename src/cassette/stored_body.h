// The stored form of a body, shared by every cassette format: its type name
// (protocol::kBodyType*) and its content, which is the text of a text body,
// the lowercase hex of a binary body's bytes, the value of a JSON body, and
// absent for `none`. The converters to stored records and the writers that
// work straight from the model records both go through stored_body(), so a
// save writes what the conversions produce. Pure functions; any thread.
#ifndef TAVROLINK_CASSETTE_STORED_BODY_H_
#define TAVROLINK_CASSETTE_STORED_BODY_H_

#include <optional>
#include <string>
#include <string_view>

#include "protocol/http.h"
#include "protocol/json_value.h"

namespace tavrolink::cassette {

// A view of one body's stored form. `type` is a static text; `text` points
// into the body or into the scratch text given to stored_body(), `json` into
// the body or the scratch value given to it; both stay valid until any of
// those changes or goes.
struct StoredBody {
  std::string_view type;
  // Text content (text and binary bodies); nothing for json and none.
  std::optional<std::string_view> text;
  // JSON content (json bodies only); null otherwise.
  const protocol::JsonValue* json = nullptr;
};

// The stored form of `body`. A binary body's hex is built in *scratch
// (replacing what it held); other kinds leave *scratch unchanged. Given
// `json_scratch`, a packed JSON value whose tree is not built is unpacked
// there and not kept in the body (Body::json_transient); without it, the
// body builds and keeps its tree.
StoredBody stored_body(const protocol::Body& body, std::string* scratch,
                       protocol::JsonValue* json_scratch = nullptr);

// The stored form for formats whose content is always a text: as
// stored_body(), with a JSON value's content its compact JSON text, built
// in *scratch. The returned content points into `body` or *scratch. Given
// `json_scratch`, a packed value whose tree is not built is unpacked there
// for the text only, as stored_body() does.
struct StoredBodyText {
  std::string_view type;
  std::optional<std::string_view> content;
};
StoredBodyText stored_body_text(const protocol::Body& body, std::string* scratch,
                                protocol::JsonValue* json_scratch = nullptr);

}  // namespace tavrolink::cassette

#endif  // TAVROLINK_CASSETTE_STORED_BODY_H_
