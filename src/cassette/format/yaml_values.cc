// Value readers of the document reader: texts, unsigned numbers, JSON
// values and `!!binary` bytes, each reading and consuming the front node.
#include <limits>

#include "cassette/format/binary_prepass.h"
#include "cassette/format/conversions.h"
#include "cassette/format/yaml_events.h"
#include "cassette/format/yaml_reader.h"
#include "cassette/format/yaml_reader_internal.h"
#include "protocol/message.h"
#include "protocol/unicode.h"
#include "protocol/utf8.h"

namespace tavrolink::cassette::format {
namespace {

// Accepts hex letters of either case; the result is -1 when c is not a digit or is not below base,
// so '8' in base 8 gives -1.
int digit_value(char c, unsigned base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v >= 0 && static_cast<unsigned>(v) < base ? v : -1;
}

// An unsigned number's text: optional "+", then a 0x / 0o / 0b prefix
// (either case) with digits of that base, or decimal digits without a
// leading zero; a single "_" may stand between two digits.
bool parse_unsigned_text(std::string_view t, std::uint64_t max, std::uint64_t* out) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  unsigned base = 10;
  // A base prefix needs "0" plus a letter, and a plain decimal then refuses a leading zero: "0"
  // and "0x7" pass, "007" fails.
  if (t.size() >= 2 && t[0] == '0') {
    const char p = t[1];
    if (p == 'x' || p == 'X') base = 16;
    else if (p == 'o' || p == 'O') base = 8;
    else if (p == 'b' || p == 'B') base = 2;
    if (base != 10) t.remove_prefix(2);
  }
  // A bare "+" or a prefix with no digits after it leaves nothing, and fails here.
  if (t.empty()) return false;
  if (base == 10 && t.size() > 1 && t[0] == '0') return false;
  std::uint64_t value = 0;
  bool last_digit = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '_') {
      // An underscore needs a digit of the base on each side, so "1_000" passes, while "1__0",
      // "1_" and "0x_1" fail.
      if (!last_digit || i + 1 == t.size() || digit_value(t[i + 1], base) < 0) return false;
      last_digit = false;
      continue;
    }
    const int d = digit_value(c, base);
    if (d < 0) return false;
    // Checked before multiplying so that value never exceeds max. With max 65535, value 6553 and
    // digit 6, (65535 - 6) / 10 = 6552 < 6553, so "65536" fails; with digit 5 the bound is 6553
    // and 65535 passes.
    if (value > (max - static_cast<std::uint64_t>(d)) / base) return false;
    value = value * base + static_cast<std::uint64_t>(d);
    last_digit = true;
  }
  *out = value;
  return true;
}

}  // namespace

bool YamlReader::binary_bytes(const YamlNode& node, std::string* bytes) {
  if (!decode_base64_yaml(node.text, bytes)) return fail(std::string(kYamlInvalidBinary), node.mark);
  return true;
}

bool YamlReader::binary_text(const YamlNode& node, std::string* text) {
  // Only the bytes after the old length are checked for UTF-8, so text already in *text is not
  // validated again.
  const std::size_t old = text->size();
  if (!binary_bytes(node, text)) return false;
  if (!protocol::is_valid_utf8(std::string_view(*text).substr(old))) {
    return fail(std::string(kYamlBinaryNotUtf8), node.mark);
  }
  return true;
}

// With no marker table set, no text counts as a marker.
const std::string* YamlReader::marker_entry(std::string_view text) const {
  return table_ == nullptr ? nullptr : format::marker_entry(text, *table_);
}

// The first copy of each table entry is free; each later copy adds the entry's size to the source
// budget, and an overrun fails the reader with the source's own message and mark. This is reached
// only for an entry found by marker_entry, so table_ is set and entry points into it. The copied_
// flags are sized on first use, one per entry, and indexed by the entry's offset in the table.
bool YamlReader::count_marker_copy(const std::string* entry, YamlMark mark) {
  if (copied_.empty()) copied_.assign(table_->size(), false);
  const auto index = static_cast<std::size_t>(entry - table_->data());
  if (!copied_[index]) {
    copied_[index] = true;
    return true;
  }
  source_->budget().add_scalar_bytes(entry->size());
  if (source_->check_budget(mark)) return true;
  return fail(source_->error().message, source_->error().mark);
}

// A text that is not in the marker table is copied as written; a marker text is counted first and
// then replaced by its table entry, made valid UTF-8 by utf8_lossy.
bool YamlReader::read_text(std::string_view text, YamlMark mark, std::string* out) {
  const std::string* entry = marker_entry(text);
  if (entry == nullptr) {
    out->assign(text);
    return true;
  }
  if (!count_marker_copy(entry, mark)) return false;
  *out = protocol::utf8_lossy(*entry);
  return true;
}

// The null test uses the same rule as next_string_value, so a node that one refuses as null the
// other reads as absent; under the rule other than AnyTag, a !!str-tagged null-like scalar is read
// as text.
bool YamlReader::next_optional_string_value(std::optional<std::string>* out, NullRule rule) {
  const YamlNode* n = peek();
  if (n == nullptr) return false;
  const bool null_like =
      rule == NullRule::AnyTag ? is_null_like(*n) : is_null_like_str_aware(*n);
  if (null_like) {
    source_->pop();
    out->reset();
    return true;
  }
  std::string text;
  if (!next_string_value(&text, rule)) return false;
  *out = std::move(text);
  return true;
}

// Checks run in order: not a scalar, null-like, typed tag, then binary, which must decode to valid
// UTF-8. The node is popped only after its text was read, so a failure leaves it at the front.
bool YamlReader::next_string_value(std::string* out, NullRule rule) {
  const YamlNode* n = peek();
  if (n == nullptr) return false;
  if (n->kind != YamlNodeKind::Scalar) return fail_expected(kYamlStringScalar, n->mark);
  const bool null_like =
      rule == NullRule::AnyTag ? is_null_like(*n) : is_null_like_str_aware(*n);
  if (null_like) return fail(std::string(kYamlNullIntoString), n->mark);
  if (is_typed_tag(n->tag)) return fail_tagged(n->mark);
  if (n->tag == YamlTag::Binary) {
    std::string text;
    if (!binary_text(*n, &text)) return false;
    *out = std::move(text);
  } else if (!read_text(n->text, n->mark, out)) {
    return false;
  }
  source_->pop();
  return true;
}

// Float, bool, null, str, seq and map tags are refused outright; other tags, int among them, fall
// through to parsing the trimmed text. Both paths fail with the same invalid-number message naming
// type_name, at the node.
bool YamlReader::read_unsigned(std::uint64_t max, std::string_view type_name,
                               std::uint64_t* out) {
  const YamlNode* n = peek();
  if (n == nullptr) return false;
  if (n->kind != YamlNodeKind::Scalar) return fail_expected(kYamlStringScalar, n->mark);
  const bool refused_tag = n->tag == YamlTag::Float || n->tag == YamlTag::Bool ||
                           n->tag == YamlTag::Null || n->tag == YamlTag::Str ||
                           n->tag == YamlTag::Seq || n->tag == YamlTag::Map;
  if (refused_tag || !parse_unsigned_text(protocol::trim_white_space(n->text), max, out)) {
    return fail(protocol::format_message(kYamlInvalidNumber, {type_name}), n->mark);
  }
  source_->pop();
  return true;
}

// read_unsigned has already limited the value to max, so the narrowing cast keeps every bit.
bool YamlReader::next_u16_value(std::uint16_t* out) {
  std::uint64_t v = 0;
  if (!read_unsigned(std::numeric_limits<std::uint16_t>::max(), "u16", &v)) return false;
  *out = static_cast<std::uint16_t>(v);
  return true;
}

bool YamlReader::next_u32_value(std::uint32_t* out) {
  std::uint64_t v = 0;
  if (!read_unsigned(std::numeric_limits<std::uint32_t>::max(), "u32", &v)) return false;
  *out = static_cast<std::uint32_t>(v);
  return true;
}

bool YamlReader::next_u64_value(std::uint64_t* out) {
  return read_unsigned(std::numeric_limits<std::uint64_t>::max(), "u64", out);
}

// This takes no NullRule: any null-like scalar, even a !!str-tagged one, is read as absent here.
bool YamlReader::next_optional_json_value(std::optional<protocol::JsonValue>* out) {
  const YamlNode* n = peek();
  if (n == nullptr) return false;
  if (is_null_like(*n)) {
    source_->pop();
    out->reset();
    return true;
  }
  protocol::JsonValue v;
  if (!read_json(&v)) return false;
  *out = std::move(v);
  return true;
}

bool YamlReader::next_json_value(protocol::JsonValue* out) { return read_json(out); }

// A text scalar equal to a marker is kept as its own text and flagged through *marker, without
// being expanded or counted against the budget; every other node goes through read_json.
bool YamlReader::next_content_value(protocol::JsonValue* out, bool* marker) {
  const YamlNode* n = peek();
  if (n == nullptr) return false;
  PlainScalar r;
  *marker = n->kind == YamlNodeKind::Scalar && classify_scalar(*n, &r) == ScalarClass::Text &&
            marker_entry(n->text) != nullptr;
  if (!*marker) return read_json(out);
  *out = protocol::JsonValue::string(std::string(n->text));
  source_->pop();
  return true;
}

// One node as a JsonValue; recursion is bounded by the nesting limit.
bool YamlReader::read_json(protocol::JsonValue* out) {
  using protocol::JsonValue;
  const YamlNode* n = peek();
  if (n == nullptr) return false;
  switch (n->kind) {
    case YamlNodeKind::Scalar: {
      PlainScalar r;
      // Scalars are classed with the JSON resolver, and each case fills *out. The node is popped
      // once after the switch, so every error path leaves it at the front.
      switch (classify_json_scalar(*n, &r)) {
        case ScalarClass::Null: *out = JsonValue::null(); break;
        case ScalarClass::Binary: {
          std::string text;
          if (!binary_text(*n, &text)) return false;
          *out = JsonValue::string(std::move(text));
          break;
        }
        case ScalarClass::Tagged: return fail_tagged(n->mark);
        case ScalarClass::Bool: *out = JsonValue::boolean(r.boolean); break;
        case ScalarClass::Unsigned: *out = JsonValue::unsigned_int(r.unsigned_value); break;
        case ScalarClass::Negative: *out = JsonValue::negative_int(r.negative_value); break;
        case ScalarClass::Float: *out = JsonValue::floating(r.float_value); break;
        case ScalarClass::NonFinite: return fail_non_finite(n->text, n->mark);
        case ScalarClass::Text: {
          std::string text;
          if (!read_text(n->text, n->mark, &text)) return false;
          *out = JsonValue::string(std::move(text));
          break;
        }
      }
      source_->pop();
      return true;
    }
    // A mapping becomes a JSON object: each key is read by next_map_string_key, and each value is
    // read by a recursive call.
    case YamlNodeKind::MappingStart: {
      if (!enter_mapping()) return false;
      protocol::JsonObject object;
      for (;;) {
        std::string_view key;
        const MapStep step = next_map_string_key(&key);
        if (step == MapStep::Error) return false;
        if (step == MapStep::End) break;
        std::string name(key);
        JsonValue value;
        if (!read_json(&value)) return false;
        object.emplace(std::move(name), std::move(value));
      }
      *out = JsonValue::object(std::move(object));
      return true;
    }
    case YamlNodeKind::SequenceStart: {
      if (!enter_sequence()) return false;
      protocol::JsonArray array;
      for (;;) {
        const SeqStep step = next_element();
        if (step == SeqStep::Error) return false;
        if (step == SeqStep::End) break;
        JsonValue value;
        if (!read_json(&value)) return false;
        array.push_back(std::move(value));
      }
      *out = JsonValue::array(std::move(array));
      return true;
    }
    // Any other node kind, such as a closing event, means no value stands where one is required.
    default:
      return fail(std::string(kYamlUnexpectedEnd), n->mark);
  }
}

}  // namespace tavrolink::cassette::format
