/*
 * Maps each body kind to its stored type name and content. Text content is a view into the body,
 * binary content is hex written into the caller's scratch text, and JSON content is a pointer to a
 * tree. stored_body_text builds on stored_body and renders a JSON tree as compact text in that
 * same scratch, so the scratch must outlive every view returned.
 */
#include "cassette/stored_body.h"

#include "body/hex.h"

namespace tavrolink::cassette {

using protocol::BodyKind;

StoredBody stored_body(const protocol::Body& body, std::string* scratch,
                       protocol::JsonValue* json_scratch) {
  switch (body.kind) {
    case BodyKind::Text:
      return StoredBody{protocol::kBodyTypeText, std::string_view(body.data()), nullptr};
    case BodyKind::Binary:
      *scratch = body::hex::encode_hex(body.data());
      return StoredBody{protocol::kBodyTypeBinary, std::string_view(*scratch), nullptr};
    case BodyKind::Json:
      return StoredBody{protocol::kBodyTypeJson, std::nullopt,
                        json_scratch != nullptr ? &body.json_transient(json_scratch)
                                                : &body.json()};
    case BodyKind::None:
      break;
  }
  return StoredBody{protocol::kBodyTypeNone, std::nullopt, nullptr};
}

StoredBodyText stored_body_text(const protocol::Body& body, std::string* scratch,
                                protocol::JsonValue* json_scratch) {
  const StoredBody stored = stored_body(body, scratch, json_scratch);
  if (stored.json == nullptr) return StoredBodyText{stored.type, stored.text};
  // A JSON result never wrote into the scratch text, so clearing it only discards what the caller
  // left there before the JSON text is written.
  scratch->clear();
  protocol::write_json(*stored.json, scratch);
  return StoredBodyText{stored.type, std::string_view(*scratch)};
}

}  // namespace tavrolink::cassette
