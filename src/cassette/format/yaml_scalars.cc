// Scalar rules of the document reader: tag names, null-like scalars, the
// classification of a scalar for the lenient readers, and the texts that
// name a refused node in "invalid type: {}, expected {}".
#include <charconv>
#include <cstring>

#include "cassette/format/yaml_reader.h"
#include "protocol/repr.h"

namespace tavrolink::cassette::format {
namespace {

// The core-schema prefix of long tag forms; the name after it is looked up like a short tag.
constexpr std::string_view kCorePrefix = "tag:yaml.org,2002:";

struct TagName {
  std::string_view name;
  YamlTag tag;
};
// Short tag names and their tags, searched in order; "timestamp" and "time" both give Timestamp.
constexpr TagName kTagNames[] = {
    {"str", YamlTag::Str},       {"null", YamlTag::Null},       {"binary", YamlTag::Binary},
    {"int", YamlTag::Int},       {"float", YamlTag::Float},     {"bool", YamlTag::Bool},
    {"timestamp", YamlTag::Timestamp}, {"time", YamlTag::Timestamp}, {"seq", YamlTag::Seq},
    {"map", YamlTag::Map},       {"degrees", YamlTag::Degrees}, {"radians", YamlTag::Radians},
};

}  // namespace

// Empty is None and a lone "!" is NonSpecific; the bare core prefix is Secondary. Otherwise one
// leading "!" is dropped, after the prefix if there is one, and the rest is looked up. So
// "tag:yaml.org,2002:int" and "!int" both give Int, while "int" without "!" gives Other. The empty
// check comes first, so name.front() below always has a character to read.
YamlTag normalise_tag(std::string_view tag) {
  if (tag.empty()) return YamlTag::None;
  if (tag == "!") return YamlTag::NonSpecific;
  std::string_view name = tag;
  if (name.substr(0, kCorePrefix.size()) == kCorePrefix) {
    name.remove_prefix(kCorePrefix.size());
    if (name.empty()) return YamlTag::Secondary;
    if (name.front() == '!') name.remove_prefix(1);
  } else if (name.front() == '!') {
    name.remove_prefix(1);
  } else {
    return YamlTag::Other;
  }
  for (const TagName& t : kTagNames) {
    if (t.name == name) return t.tag;
  }
  return YamlTag::Other;
}

// An explicit null tag makes any scalar null-like whatever its text; without it only plain scalars
// can qualify, so a quoted text never counts as null.
bool is_null_like(const YamlNode& node) {
  if (node.kind != YamlNodeKind::Scalar) return false;
  if (node.tag == YamlTag::Null) return true;
  return node.style == ScalarStyle::Plain && is_null_like_plain(node.text);
}

// The same, except that a !!str tag keeps a plain null-like text, such as a tagged "~", from
// counting as null.
bool is_null_like_str_aware(const YamlNode& node) {
  return node.tag != YamlTag::Str && is_null_like(node);
}

namespace {

// Order matters: null-likeness is tested first, so a null-tagged scalar is Null before any tag
// check, and Binary is split off before the other typed tags. Only plain scalars with no tag, an
// unrecognised tag or the bare core prefix are resolved; other styles and tags give Text.
// *resolved is written only on the resolving path.
ScalarClass classify_with(const YamlNode& node, PlainScalar* resolved,
                          PlainScalar (*resolve)(std::string_view)) {
  if (is_null_like(node)) return ScalarClass::Null;
  if (node.tag == YamlTag::Binary) return ScalarClass::Binary;
  if (is_typed_tag(node.tag)) return ScalarClass::Tagged;
  const bool resolvable = node.tag == YamlTag::None || node.tag == YamlTag::Other ||
                          node.tag == YamlTag::Secondary;
  if (node.style != ScalarStyle::Plain || !resolvable) return ScalarClass::Text;
  *resolved = resolve(node.text);
  switch (resolved->kind) {
    case PlainKind::Null: return ScalarClass::Null;
    case PlainKind::Bool: return ScalarClass::Bool;
    case PlainKind::Unsigned: return ScalarClass::Unsigned;
    case PlainKind::Negative: return ScalarClass::Negative;
    // A float that resolves to a non-finite value is classed apart so that JSON readers can refuse
    // it.
    case PlainKind::Float: return resolved->finite ? ScalarClass::Float : ScalarClass::NonFinite;
    case PlainKind::String: return ScalarClass::Text;
  }
  return ScalarClass::Text;
}

}  // namespace

ScalarClass classify_scalar(const YamlNode& node, PlainScalar* resolved) {
  return classify_with(node, resolved, resolve_plain_scalar);
}

// Differs from classify_scalar only in the resolver it passes.
ScalarClass classify_json_scalar(const YamlNode& node, PlainScalar* resolved) {
  return classify_with(node, resolved, resolve_json_plain_scalar);
}

// These build the found half of "invalid type: {}, expected {}"; signed and unsigned integers are
// written the same way.
std::string found_bool(bool value) { return value ? "boolean `true`" : "boolean `false`"; }
std::string found_integer(std::uint64_t value) {
  return "integer `" + std::to_string(value) + "`";
}
std::string found_negative(std::int64_t value) {
  return "integer `" + std::to_string(value) + "`";
}
// The text always shows a decimal point: 1e20 becomes "100000000000000000000.0", while 2.5 stays
// "2.5".
std::string found_float(double value) {
  std::string text = float_positional_text(value);
  if (text.find('.') == std::string::npos) text += ".0";
  return "floating point `" + text + "`";
}
std::string found_string(std::string_view text) { return "string " + protocol::quoted(text); }

std::string float_positional_text(double value) {
  // The shortest round-trip digits, taken from the scientific form and laid
  // out without an exponent.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  // Splits mantissa and exponent: for 0.00125 the scientific form "1.25e-03" gives the digits
  // "125" and the exponent -3.
  const std::size_t e = sci.find('e');
  std::string digits;
  for (const char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e + 1);
  // The "+" is dropped because from_chars for integers does not accept it.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // Only zero is left as the digits "0" once trailing zeros are dropped; its sign is kept, so -0.0
  // gives "-0".
  if (digits == "0") {
    out += "0";
    return out;
  }
  // Worked cases with digits "125": exponent -3 gives point -2 and "0.00125", exponent 1 gives
  // "12.5", and exponent 4 gives "12500".
  const int point = exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

}  // namespace tavrolink::cassette::format
