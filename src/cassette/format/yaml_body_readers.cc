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

// The entries of a body mapping just entered, keys in order of appearance,
// turned into the body record: the record form when `type` names a body
// type and no key but `type` and `content` stands there, else the VCR form
// when there is a `string` entry, else a JSON body of the whole mapping.
bool read_body_mapping(YamlReader& r, RawBody* out) {
  std::vector<std::pair<std::string, JsonValue>> entries;
  for (;;) {
    std::string_view key;
    const MapStep step = r.next_map_string_key(&key);
    if (step == MapStep::Error) return false;
    if (step == MapStep::End) break;
    entries.emplace_back(std::string(key), JsonValue());
    if (!r.next_map_json_value(&entries.back().second)) return false;
  }
  JsonValue* type = nullptr;
  JsonValue* content = nullptr;
  JsonValue* vcr_string = nullptr;
  bool only_record_keys = true;
  for (auto& [key, value] : entries) {
    if (key == kTypeKey) {
      type = &value;
    } else if (key == kContentKey) {
      content = &value;
    } else {
      only_record_keys = false;
      if (key == kVcrStringKey) vcr_string = &value;
    }
  }
  if (only_record_keys && type != nullptr && type->is_string() &&
      is_body_type_name(type->as_string())) {
    out->type = type->as_string();
    out->content.reset();
    if (content != nullptr) out->content = std::move(*content);
    return true;
  }
  if (vcr_string != nullptr) {
    *out = vcr_string->is_string() ? raw_body_from_text(vcr_string->as_string()) : RawBody{};
    return true;
  }
  protocol::JsonObject object;
  for (auto& [key, value] : entries) object.emplace(std::move(key), std::move(value));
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
  return read_record_value(r, kRawBodyKeys, [&](std::size_t field) {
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
        out->content.emplace();
        return r.next_json_value(&*out->content);
      }
    }
    return r.skip_map_value();
  });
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
