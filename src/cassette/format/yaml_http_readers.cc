// The HTTP request and response records with their lenient status and
// headers readers. Both take the writer's form and the forms that VCR-style
// record-and-replay tools write: status as {code, message}, header values
// as single scalars, numbers and booleans.
#include <limits>
#include <string>
#include <utility>

#include "cassette/format/yaml_readers_internal.h"
#include "cassette/format/yaml_record_readers.h"
#include "cassette/format/yaml_records.h"

namespace tavrolink::cassette::format {
namespace {

// The text a resolved plain scalar stands for as a header value: booleans
// as true/false, integers in decimal, finite floats in their shortest
// positional form. Precondition: cls is Bool, Unsigned, Negative or Float.
std::string resolved_text(ScalarClass cls, const PlainScalar& v) {
  switch (cls) {
    case ScalarClass::Bool: return v.boolean ? "true" : "false";
    case ScalarClass::Unsigned: return std::to_string(v.unsigned_value);
    case ScalarClass::Negative: return std::to_string(v.negative_value);
    default: return float_positional_text(v.float_value);
  }
}

// The first place of the invalid-type error for a resolved plain scalar.
// Precondition: cls is Bool, Unsigned, Negative or Float.
std::string found_resolved(ScalarClass cls, const PlainScalar& v) {
  switch (cls) {
    case ScalarClass::Bool: return found_bool(v.boolean);
    case ScalarClass::Unsigned: return found_integer(v.unsigned_value);
    case ScalarClass::Negative: return found_negative(v.negative_value);
    default: return found_float(v.float_value);
  }
}

// One scalar as a header value. *has is false for a null-like scalar (no
// value). A value that is the marker of a table entry stays the marker
// (raw_headers_to_headers turns it into the entry's text), its copy counted
// here. Consumes the scalar on success.
bool read_header_scalar_text(YamlReader& r, const YamlNode& n, std::string* out, bool* has) {
  PlainScalar v;
  const ScalarClass cls = classify_scalar(n, &v);
  *has = true;
  switch (cls) {
    case ScalarClass::Null: *has = false; break;
    case ScalarClass::Binary:
      if (!r.binary_text(n, out)) return false;
      break;
    case ScalarClass::Tagged: return r.fail_tagged(n.mark);
    case ScalarClass::NonFinite: return r.fail_non_finite(n.text, n.mark);
    case ScalarClass::Text: out->assign(n.text); break;
    default: *out = resolved_text(cls, v); break;
  }
  if (const std::string* entry = *has ? r.marker_entry(*out) : nullptr) {
    if (!r.count_marker_copy(entry, n.mark)) return false;
  }
  r.consume_scalar();
  return true;
}

// One element of a header value list: a scalar's text, or nothing for a
// null-like scalar and for a nested mapping or sequence (read whole and
// dropped).
bool read_header_list_element(YamlReader& r, std::vector<std::string>* out) {
  const YamlNode* n = r.peek();
  if (n == nullptr) return false;
  bool more = true;
  switch (n->kind) {
    case YamlNodeKind::MappingStart:
      if (!r.enter_mapping()) return false;
      while (more) {
        if (!r.next_ignored_key(&more)) return false;
      }
      return true;
    case YamlNodeKind::SequenceStart:
      if (!r.enter_sequence()) return false;
      while (more) {
        if (!r.next_ignored_element(&more)) return false;
      }
      return true;
    default: break;
  }
  std::string text;
  bool has = false;
  if (!read_header_scalar_text(r, *n, &text, &has)) return false;
  if (has) out->push_back(std::move(text));
  return true;
}

// The value of one header: a single scalar as its only value (null-like:
// none), or a sequence of elements; a mapping is refused.
bool read_header_values(YamlReader& r, std::vector<std::string>* out) {
  const YamlNode* n = r.peek();
  if (n == nullptr) return false;
  if (n->kind == YamlNodeKind::MappingStart) {
    return r.fail_invalid_type(kFoundMap, kExpectHeaderValues, n->mark);
  }
  if (n->kind == YamlNodeKind::SequenceStart) {
    if (!r.enter_sequence()) return false;
    for (;;) {
      const SeqStep step = r.next_element();
      if (step == SeqStep::Error) return false;
      if (step == SeqStep::End) return true;
      if (!read_header_list_element(r, out)) return false;
    }
  }
  std::string text;
  bool has = false;
  if (!read_header_scalar_text(r, *n, &text, &has)) return false;
  if (has) out->push_back(std::move(text));
  return true;
}

// The code of a VCR status mapping just entered; other keys skipped.
bool read_vcr_status_mapping(YamlReader& r, YamlMark at, std::uint16_t* out) {
  bool have_code = false;
  for (;;) {
    std::string_view key;
    const MapStep step = r.next_map_string_key(&key);
    if (step == MapStep::Error) return false;
    if (step == MapStep::End) break;
    if (key == "code") {
      if (!r.next_u16_value(out)) return false;
      have_code = true;
    } else if (!r.skip_map_value()) {
      return false;
    }
  }
  if (!have_code) return r.fail(std::string(kVcrStatusMissingCode), at);
  return true;
}

}  // namespace

bool read_raw_http_request_value(YamlReader& r, RawHttpRequest* out) {
  using namespace http_request_keys;
  return read_record_value(r, kRawHttpRequestKeys, [&](std::size_t field) {
    switch (field) {
      case kMethod: return r.next_string_value(&out->method);
      case kUri: return r.next_string_value(&out->uri);
      case kHeaders: return read_http_headers(r, &out->headers);
      case kBody: return read_http_body(r, &out->body);
      case kParsedBody: return r.next_optional_json_value(&out->parsed_body);
    }
    return r.skip_map_value();
  });
}

bool read_raw_http_response_value(YamlReader& r, RawHttpResponse* out) {
  using namespace http_response_keys;
  return read_record_value(r, kRawHttpResponseKeys, [&](std::size_t field) {
    switch (field) {
      case kStatus: return read_http_status(r, &out->status);
      case kHeaders: return read_http_headers(r, &out->headers);
      case kBody: return read_http_body(r, &out->body);
      case kParsedBody: return r.next_optional_json_value(&out->parsed_body);
    }
    return r.skip_map_value();
  });
}

bool read_http_status(YamlReader& r, std::uint16_t* out) {
  const YamlNode* n = r.peek();
  if (n == nullptr) return false;
  if (n->kind == YamlNodeKind::MappingStart) {
    const YamlMark at = n->mark;
    return r.enter_mapping() && read_vcr_status_mapping(r, at, out);
  }
  if (n->kind == YamlNodeKind::SequenceStart) {
    return r.fail_invalid_type(kFoundSequence, kExpectStatus, n->mark);
  }
  PlainScalar v;
  const ScalarClass cls = classify_scalar(*n, &v);
  switch (cls) {
    case ScalarClass::Null: return r.fail_invalid_type(kFoundUnit, kExpectStatus, n->mark);
    case ScalarClass::Binary: {
      const YamlMark at = n->mark;
      std::string text;
      if (!r.binary_text(*n, &text)) return false;
      return r.fail_invalid_type(found_string(text), kExpectStatus, at);
    }
    case ScalarClass::Tagged: return r.fail_tagged(n->mark);
    case ScalarClass::NonFinite: return r.fail_non_finite(n->text, n->mark);
    case ScalarClass::Text: return r.fail_invalid_type(found_string(n->text), kExpectStatus, n->mark);
    case ScalarClass::Unsigned:
      if (v.unsigned_value > std::numeric_limits<std::uint16_t>::max()) {
        return r.fail(std::string(kInvalidStatusNumber), n->mark);
      }
      *out = static_cast<std::uint16_t>(v.unsigned_value);
      r.consume_scalar();
      return true;
    case ScalarClass::Negative: return r.fail(std::string(kInvalidStatusNumber), n->mark);
    default: return r.fail_invalid_type(found_resolved(cls, v), kExpectStatus, n->mark);
  }
}

bool read_http_headers(YamlReader& r, RawHeaderMap* out) {
  const YamlNode* n = r.peek();
  if (n == nullptr) return false;
  if (n->kind == YamlNodeKind::SequenceStart) {
    return r.fail_invalid_type(kFoundSequence, kExpectHeaderMap, n->mark);
  }
  if (n->kind == YamlNodeKind::MappingStart) {
    return r.enter_mapping() && detail::read_name_lists(r, out, read_header_values);
  }
  PlainScalar v;
  const ScalarClass cls = classify_scalar(*n, &v);
  switch (cls) {
    case ScalarClass::Null:
      r.consume_scalar();
      return true;
    case ScalarClass::Binary: {
      const YamlMark at = n->mark;
      std::string text;
      if (!r.binary_text(*n, &text)) return false;
      return r.fail_invalid_type(found_string(text), kExpectHeaderMap, at);
    }
    case ScalarClass::Tagged: return r.fail_tagged(n->mark);
    case ScalarClass::NonFinite: return r.fail_non_finite(n->text, n->mark);
    case ScalarClass::Text:
      return r.fail_invalid_type(found_string(n->text), kExpectHeaderMap, n->mark);
    default: return r.fail_invalid_type(found_resolved(cls, v), kExpectHeaderMap, n->mark);
  }
}

}  // namespace tavrolink::cassette::format
