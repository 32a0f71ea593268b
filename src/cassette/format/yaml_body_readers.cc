// Body readers, and the text and JSON field rules of the typed records.
// HTTP bodies are lenient: the writer's {type, content} record, a bare text,
// a VCR {string: ...} mapping (its `encoding` and other keys dropped), any
// other mapping as a JSON object, or nothing. gRPC and WebSocket bodies take
// only the {type, content} record or a null-like scalar; their `type`, like
// every text field of the gRPC and WebSocket records, follows the strict
// text rule of read_record_text.
#include <string>
#include <utility>
#include <vector>

#include "cassette/format/conversions.h"
#include "cassette/format/yaml_record_readers.h"
#include "cassette/format/yaml_records.h"

namespace tavrolink::cassette::format {
namespace {

using protocol::JsonValue;

constexpr std::string_view kTypeKey = "type";
constexpr std::string_view kContentKey = "content";
constexpr std::string_view kVcrStringKey = "string";

bool is_body_type_name(std::string_view t) {
  return t == kBodyTypeJson || t == kBodyTypeText || t == kBodyTypeBinary || t == kBodyTypeNone;
}

bool is_empty_block(const YamlNode& n) {
  return n.kind == YamlNodeKind::Scalar && n.text.empty() &&
         (n.style == ScalarStyle::Literal || n.style == ScalarStyle::Folded);
}

// A body's content read as a marker (next_content_value) where the content
// is a JSON value, not bytes: the marker becomes the entry's text.
bool marker_content_to_text(YamlReader& r, YamlMark mark, JsonValue* content) {
  std::string text;
  if (!r.read_text(content->as_string(), mark, &text)) return false;
  *content = JsonValue::string(std::move(text));
  return true;
}

// The entries of a body mapping just entered, keys in order of appearance,
// turned into the body record: the record form when `type` names a body
// type and no key but `type` and `content` stands there, else the VCR form
// when there is a `string` entry, else a JSON body of the whole mapping.
// `content` and `string` are read as a body's content; their markers become
// text where the body turns out to hold them as JSON values.
bool read_body_mapping(YamlReader& r, RawBody* out) {
  struct Entry {
    std::string key;
    JsonValue value;
    bool marker = false;
    YamlMark mark;
  };
  std::vector<Entry> entries;
  for (;;) {
    std::string_view key;
    const MapStep step = r.next_map_string_key(&key);
    if (step == MapStep::Error) return false;
    if (step == MapStep::End) break;
    const YamlNode* n = r.peek();
    if (n == nullptr) return false;
    entries.push_back(Entry{std::string(key), JsonValue(), false, n->mark});
    Entry& e = entries.back();
    const bool ok = e.key == kContentKey || e.key == kVcrStringKey
                        ? r.next_content_value(&e.value, &e.marker)
                        : r.next_map_json_value(&e.value);
    if (!ok) return false;
  }
  JsonValue* type = nullptr;
  Entry* content = nullptr;
  JsonValue* vcr_string = nullptr;
  bool only_record_keys = true;
  for (Entry& e : entries) {
    if (e.key == kTypeKey) {
      type = &e.value;
    } else if (e.key == kContentKey) {
      content = &e;
    } else {
      only_record_keys = false;
      if (e.key == kVcrStringKey) vcr_string = &e.value;
    }
  }
  if (only_record_keys && type != nullptr && type->is_string() &&
      is_body_type_name(type->as_string())) {
    out->type = type->as_string();
    out->content.reset();
    if (content == nullptr) return true;
    if (content->marker && out->type == kBodyTypeJson &&
        !marker_content_to_text(r, content->mark, &content->value)) {
      return false;
    }
    out->content = std::move(content->value);
    return true;
  }
  if (vcr_string != nullptr) {
    *out = vcr_string->is_string() ? raw_body_from_text(vcr_string->as_string()) : RawBody{};
    return true;
  }
  protocol::JsonObject object;
  for (Entry& e : entries) {
    if (e.marker && !marker_content_to_text(r, e.mark, &e.value)) return false;
    object.emplace(std::move(e.key), std::move(e.value));
  }
  out->type = std::string(kBodyTypeJson);
  out->content = JsonValue::object(std::move(object));
  return true;
}

}  // namespace

bool read_http_body(YamlReader& r, RawBody* out) {
  const YamlNode* n = r.peek();
  if (n == nullptr) return false;
  if (n->kind == YamlNodeKind::MappingStart) return r.enter_mapping() && read_body_mapping(r, out);
  if (n->kind == YamlNodeKind::SequenceStart) {
    return r.fail_invalid_type(kFoundSequence, kExpectBody, n->mark);
  }
  PlainScalar v;
  switch (classify_scalar(*n, &v)) {
    case ScalarClass::Binary: {
      std::string text;
      if (!r.binary_text(*n, &text)) return false;
      *out = raw_body_from_text(text);
      break;
    }
    case ScalarClass::Tagged: return r.fail_tagged(n->mark);
    case ScalarClass::NonFinite: return r.fail_non_finite(n->text, n->mark);
    case ScalarClass::Text: *out = raw_body_from_text(n->text); break;
    default: *out = RawBody{}; break;  // null-like, booleans and numbers carry no body
  }
  r.consume_scalar();
  return true;
}

bool read_raw_body_value(YamlReader& r, RawBody* out) {
  using namespace body_keys;
  out->type = std::string(kBodyTypeNone);
  out->content.reset();
  bool marker = false;
  YamlMark content_mark;
  const bool ok = read_record_value(r, kRawBodyKeys, [&](std::size_t field) {
    switch (field) {
      case kType: return read_record_text(r, &out->type);
      case kContent: {
        const YamlNode* n = r.peek();
        if (n == nullptr) return false;
        if (is_null_like(*n)) {
          // The writer writes a JSON null body as `content: null`; reading
          // it as no content would load such a body as `none`.
          out->content = JsonValue::null();
          r.consume_scalar();
          return true;
        }
        if (is_empty_block(*n)) {
          r.consume_scalar();
          return true;
        }
        content_mark = n->mark;
        out->content.emplace();
        return r.next_content_value(&*out->content, &marker);
      }
    }
    return r.skip_map_value();
  });
  if (!ok) return false;
  if (marker && out->type == kBodyTypeJson) {
    return marker_content_to_text(r, content_mark, &*out->content);
  }
  return true;
}

bool read_record_text(YamlReader& r, std::string* out) {
  const YamlNode* n = r.peek();
  if (n == nullptr) return false;
  if (n->kind == YamlNodeKind::MappingStart || n->kind == YamlNodeKind::SequenceStart) {
    return r.fail_expected(kYamlStringScalar, n->mark);
  }
  return r.next_string_value(out, NullRule::StrTagIsText);
}

bool read_optional_record_text(YamlReader& r, std::optional<std::string>* out) {
  const YamlNode* n = r.peek();
  if (n == nullptr) return false;
  if (n->kind == YamlNodeKind::MappingStart || n->kind == YamlNodeKind::SequenceStart) {
    return r.fail_expected(kYamlStringScalar, n->mark);
  }
  if (is_empty_block(*n)) {
    out->reset();
    r.consume_scalar();
    return true;
  }
  return r.next_optional_string_value(out, NullRule::StrTagIsText);
}

bool read_optional_record_json(YamlReader& r, std::optional<protocol::JsonValue>* out) {
  const YamlNode* n = r.peek();
  if (n == nullptr) return false;
  if (is_empty_block(*n)) {
    out->reset();
    r.consume_scalar();
    return true;
  }
  return r.next_optional_json_value(out);
}

}  // namespace tavrolink::cassette::format
