// The writer works from the model records directly (each body's content is
// built through stored_body_text() only while its line is written), producing the same text as laying
// out toml_records_from_cassette would. Keys and section names come from
// the key tables of toml_keys.h, walked in their order.
#include "cassette/format_toml/toml_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

#include "cassette/format_toml/toml_keys.h"
#include "cassette/stored_body.h"
#include "protocol/json_pack.h"
#include "protocol/json_value.h"
#include "protocol/unicode.h"

namespace tavrolink::cassette::format_toml {
namespace {

using protocol::Body;
using protocol::BodyKind;
using protocol::HeaderMap;
using protocol::JsonValue;

constexpr std::string_view kNotUtf8 = "text is not valid UTF-8";
constexpr std::string_view kNonFinite = "non-finite floating-point number cannot be stored";
// Indentation of the items of a multi-line array.
constexpr std::string_view kArrayItemIndent = "    ";

// Control characters of string values: below U+0020 except tab and line
// feed, and U+007F.
bool is_value_control(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F; }
// Control characters of key names: below U+0020 except tab, and U+007F.
bool is_key_control(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

void append_hex4(unsigned c, std::string* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out->append("\\u");
  for (int k = 3; k >= 0; --k) out->push_back(kHex[(c >> (4 * k)) & 0xF]);
}

// Escapes of basic strings; `multiline` keeps line feeds and escapes only
// every third double quote of a run.
void append_escaped(std::string_view text, bool multiline, std::string* out) {
  int quote_run = 0;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '"') quote_run = 0;
    switch (c) {
      case '\b': out->append("\\b"); continue;
      case '\t': out->append("\\t"); continue;
      case '\n':
        if (multiline) {
          out->push_back('\n');
        } else {
          out->append("\\n");
        }
        continue;
      case '\f': out->append("\\f"); continue;
      case '\r': out->append("\\r"); continue;
      case '\\': out->append("\\\\"); continue;
      case '"':
        if (!multiline) {
          out->append("\\\"");
        } else if (++quote_run == 3) {
          out->append("\\\"");
          quote_run = 0;
        } else {
          out->push_back('"');
        }
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      append_hex4(c, out);
    } else {
      out->push_back(ch);
    }
  }
}

bool is_bare_key(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

void append_array(const std::vector<std::string>& values, std::string* out) {
  if (values.empty()) {
    out->append("[]");
  } else if (values.size() == 1) {
    out->push_back('[');
    append_toml_string(values[0], out);
    out->push_back(']');
  } else {
    out->append("[\n");
    for (const std::string& v : values) {
      out->append(kArrayItemIndent);
      append_toml_string(v, out);
      out->append(",\n");
    }
    out->push_back(']');
  }
}

void string_line(std::string_view key, std::string_view value, std::string* out) {
  out->append(key);
  out->append(" = ");
  append_toml_string(value, out);
  out->push_back('\n');
}

void integer_line(std::string_view key, std::uint64_t value, std::string* out) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out->append(key);
  out->append(" = ");
  out->append(buf, static_cast<std::size_t>(res.ptr - buf));
  out->push_back('\n');
}

void headers_section(std::string_view header, const HeaderMap& headers, std::string* out) {
  out->push_back('\n');
  out->append(header);
  out->push_back('\n');
  for (const auto& [name, values] : headers) {
    append_toml_key(name, out);
    out->append(" = ");
    append_array(values, out);
    out->push_back('\n');
  }
}

std::string_view body_type_name(const Body& body) {
  return protocol::body_kind_name(body.kind);
}

// The `body_content` line; none for a `none` body. The content is built
// only here, one body at a time, in `scratch`.
void body_content_line(std::string_view key, const Body& body, std::string* scratch,
                       std::string* out) {
  // A packed value is unpacked for this line only, so a save leaves no
  // tree built.
  protocol::JsonValue unpacked;
  const StoredBodyText stored = stored_body_text(body, scratch, &unpacked);
  if (stored.content) string_line(key, *stored.content, out);
}

// Section header lines, built from the key tables: the interaction's
// "[[interactions]]" and the dotted names of its sub-tables.
struct SectionNames {
  std::string interaction;
  std::string request;
  std::string request_headers;
  std::string response;
  std::string response_headers;
};

const SectionNames& section_names() {
  static const SectionNames names = [] {
    const std::string list(field_key(kCassetteFields, CassetteField::Interactions));
    const std::string request = list + "." + std::string(field_key(kInteractionFields,
                                                                  InteractionField::Request));
    const std::string response = list + "." + std::string(field_key(kInteractionFields,
                                                                   InteractionField::Response));
    SectionNames n;
    n.interaction = "[[" + list + "]]";
    n.request = "[" + request + "]";
    n.request_headers = "[" + request + "." +
                        std::string(field_key(kRequestFields, RequestField::Headers)) + "]";
    n.response = "[" + response + "]";
    n.response_headers = "[" + response + "." +
                         std::string(field_key(kResponseFields, ResponseField::Headers)) + "]";
    return n;
  }();
  return names;
}

// The request's section: its plain keys in table order, then its headers
// section.
void request_sections(const protocol::HttpRequest& r, std::string* scratch, std::string* out) {
  const SectionNames& names = section_names();
  out->push_back('\n');
  out->append(names.request);
  out->push_back('\n');
  for (std::size_t i = 0; i < std::size(kRequestFields); ++i) {
    const std::string_view key = kRequestFields[i].key;
    switch (static_cast<RequestField>(i)) {
      case RequestField::Method: string_line(key, r.method, out); break;
      case RequestField::Uri: string_line(key, r.uri, out); break;
      case RequestField::BodyType: string_line(key, body_type_name(r.body), out); break;
      case RequestField::BodyContent: body_content_line(key, r.body, scratch, out); break;
      case RequestField::Headers: break;  // a section of its own, below
    }
  }
  headers_section(names.request_headers, r.headers, out);
}

void response_sections(const protocol::HttpResponse& r, std::string* scratch, std::string* out) {
  const SectionNames& names = section_names();
  out->push_back('\n');
  out->append(names.response);
  out->push_back('\n');
  for (std::size_t i = 0; i < std::size(kResponseFields); ++i) {
    const std::string_view key = kResponseFields[i].key;
    switch (static_cast<ResponseField>(i)) {
      case ResponseField::Status: integer_line(key, r.status, out); break;
      case ResponseField::BodyType: string_line(key, body_type_name(r.body), out); break;
      case ResponseField::BodyContent: body_content_line(key, r.body, scratch, out); break;
      case ResponseField::Headers: break;
    }
  }
  headers_section(names.response_headers, r.headers, out);
}

// One `[[interactions]]` group: the interaction's plain keys, then the
// request and response sections, in table order.
void interaction_sections(const protocol::HttpInteraction& h, std::string* scratch,
                          std::string* out) {
  out->push_back('\n');
  out->append(section_names().interaction);
  out->push_back('\n');
  for (std::size_t i = 0; i < std::size(kInteractionFields); ++i) {
    if (static_cast<InteractionField>(i) == InteractionField::RecordedAt && !h.recorded_at.empty()) {
      string_line(kInteractionFields[i].key, h.recorded_at, out);
    }
  }
  for (std::size_t i = 0; i < std::size(kInteractionFields); ++i) {
    switch (static_cast<InteractionField>(i)) {
      case InteractionField::Request: request_sections(h.request, scratch, out); break;
      case InteractionField::Response: response_sections(h.response, scratch, out); break;
      case InteractionField::RecordedAt: break;  // a plain key, above
    }
  }
}

// Whether every float in `v` is finite; iterative, so any depth is safe.
bool all_floats_finite(const JsonValue& root) {
  std::vector<const JsonValue*> stack{&root};
  while (!stack.empty()) {
    const JsonValue* v = stack.back();
    stack.pop_back();
    switch (v->kind()) {
      case protocol::JsonKind::Float:
        if (!std::isfinite(v->as_float())) return false;
        break;
      case protocol::JsonKind::Array:
        for (const JsonValue& item : v->as_array()) stack.push_back(&item);
        break;
      case protocol::JsonKind::Object:
        for (const auto& m : v->as_object()) stack.push_back(&m.second);
        break;
      default:
        break;
    }
  }
  return true;
}

bool headers_valid(const HeaderMap& headers) {
  for (const auto& [name, values] : headers) {
    if (!protocol::is_valid_utf8(name)) return false;
    for (const std::string& v : values) {
      if (!protocol::is_valid_utf8(v)) return false;
    }
  }
  return true;
}

// Whether a body can be read back; *depth is set to the arrays and objects
// on the deepest path of a JSON body (0 for other kinds), found by the same
// walk, when it can.
bool body_valid(const Body& b, std::string_view* problem, int* depth) {
  *depth = 0;
  if (b.kind == BodyKind::Text && !protocol::is_valid_utf8(b.data())) {
    *problem = kNotUtf8;
    return false;
  }
  if (b.kind == BodyKind::Json && b.json_is_packed()) {
    // Checked on the packed form, in the order the tree walk below checks.
    const protocol::PackedJsonFacts facts = protocol::packed_json_facts(b.packed_json());
    if (!facts.floats_finite) {
      *problem = kNonFinite;
      return false;
    }
    if (!facts.texts_utf8) {
      *problem = kNotUtf8;
      return false;
    }
    *depth = facts.depth;
    return true;
  }
  if (b.kind == BodyKind::Json) {
    const JsonValue& value = b.json();
    if (!all_floats_finite(value)) {
      *problem = kNonFinite;
      return false;
    }
    // JSON strings reach the file through the JSON text. Each value stands
    // on the stack with the number of containers around it.
    std::vector<std::pair<const JsonValue*, int>> stack{{&value, 0}};
    while (!stack.empty()) {
      const auto [v, level] = stack.back();
      stack.pop_back();
      if (v->is_string() && !protocol::is_valid_utf8(v->as_string())) {
        *problem = kNotUtf8;
        return false;
      }
      if (v->is_array()) {
        *depth = std::max(*depth, level + 1);
        for (const JsonValue& item : v->as_array()) stack.emplace_back(&item, level + 1);
      } else if (v->is_object()) {
        *depth = std::max(*depth, level + 1);
        for (const auto& m : v->as_object()) {
          if (!protocol::is_valid_utf8(m.first)) {
            *problem = kNotUtf8;
            return false;
          }
          stack.emplace_back(&m.second, level + 1);
        }
      }
    }
  }
  return true;
}

// The JSON nesting of an interaction's two bodies (see body_valid).
struct BodyDepths {
  int request = 0;
  int response = 0;
};

// A JSON body is read back as `body_content` by the JSON reader, which
// refuses nesting deeper than kJsonReadMaxDepth: "the request body of
// interaction 0 would exceed the reader's limit of 127 nesting levels", or
// nothing when both bodies fit.
std::optional<std::string> body_depth_problem(const BodyDepths& depths, std::size_t position) {
  const char* which = nullptr;
  if (depths.request > protocol::kJsonReadMaxDepth) {
    which = "request";
  } else if (depths.response > protocol::kJsonReadMaxDepth) {
    which = "response";
  } else {
    return std::nullopt;
  }
  return "the " + std::string(which) + " body of interaction " + std::to_string(position) +
         " would exceed the reader's limit of " + std::to_string(protocol::kJsonReadMaxDepth) +
         " nesting levels";
}

// Everything the text is made of must be readable back; the first problem
// found, or nothing. *depths is set when it can.
bool interaction_valid(const protocol::HttpInteraction& h, std::string_view* problem,
                       BodyDepths* depths) {
  if (!protocol::is_valid_utf8(h.request.method) || !protocol::is_valid_utf8(h.request.uri) ||
      !protocol::is_valid_utf8(h.recorded_at) || !headers_valid(h.request.headers) ||
      !headers_valid(h.response.headers)) {
    *problem = kNotUtf8;
    return false;
  }
  return body_valid(h.request.body, problem, &depths->request) &&
         body_valid(h.response.body, problem, &depths->response);
}

}  // namespace

void append_toml_string(std::string_view text, std::string* out) {
  bool has_quote = false, has_backslash = false, has_lf = false, has_control = false;
  bool has_apostrophe = false;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"') has_quote = true;
    else if (c == '\\') has_backslash = true;
    else if (c == '\n') has_lf = true;
    else if (c == '\'') has_apostrophe = true;
    else if (is_value_control(c)) has_control = true;
  }
  const bool triple_quote = text.find("\"\"\"") != std::string_view::npos;
  const bool triple_apostrophe = text.find("'''") != std::string_view::npos;
  const char* lead = has_lf ? "\n" : "";
  if (!has_quote && !has_backslash && !has_lf && !has_control) {
    out->push_back('"');
    append_escaped(text, false, out);
    out->push_back('"');
  } else if (!has_apostrophe && !has_lf && !has_control) {
    out->push_back('\'');
    out->append(text);
    out->push_back('\'');
  } else if (!has_control && !has_backslash && !triple_quote) {
    out->append("\"\"\"");
    out->append(lead);
    append_escaped(text, true, out);
    out->append("\"\"\"");
  } else if (!has_control && !triple_apostrophe) {
    out->append("'''");
    out->append(lead);
    out->append(text);
    out->append("'''");
  } else if (has_lf) {
    out->append("\"\"\"\n");
    append_escaped(text, true, out);
    out->append("\"\"\"");
  } else {
    out->push_back('"');
    append_escaped(text, false, out);
    out->push_back('"');
  }
}

void append_toml_key(std::string_view name, std::string* out) {
  if (is_bare_key(name)) {
    out->append(name);
    return;
  }
  bool has_apostrophe = false, has_control = false;
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\'') has_apostrophe = true;
    if (is_key_control(c)) has_control = true;
  }
  if (name.find_first_of("\\\"") != std::string_view::npos && !has_apostrophe && !has_control) {
    out->push_back('\'');
    out->append(name);
    out->push_back('\'');
    return;
  }
  out->push_back('"');
  append_escaped(name, false, out);
  out->push_back('"');
}

protocol::Result<std::string> write_toml_cassette(const Cassette& cassette,
                                                  const std::vector<std::uint64_t>& order) {
  if (!cassette.grpc_interactions.empty() || !cassette.ws_interactions.empty()) {
    return protocol::make_error(protocol::ErrorKind::InvalidValue,
                                std::string(kTomlRefusesOtherKinds));
  }
  std::size_t estimate = 64;
  std::size_t to_write = 0;
  for (std::uint64_t i : order) {
    if (i >= cassette.interactions.size()) continue;
    const protocol::HttpInteraction& h = cassette.interactions[static_cast<std::size_t>(i)];
    std::string_view problem;
    BodyDepths depths;
    if (!interaction_valid(h, &problem, &depths)) {
      return protocol::make_error(protocol::ErrorKind::Parse,
                                  std::string(kTomlSerializeErrorPrefix) + std::string(problem));
    }
    if (std::optional<std::string> deep = body_depth_problem(depths, to_write)) {
      return protocol::make_error(protocol::ErrorKind::Parse,
                                  std::string(kTomlSerializeErrorPrefix) + *deep);
    }
    ++to_write;
    estimate += 256 + h.request.uri.size() + h.request.body.data().size() +
                2 * h.response.body.data().size();
  }
  std::string out;
  out.reserve(estimate);
  integer_line(field_key(kCassetteFields, CassetteField::Version), cassette.version, &out);
  if (to_write == 0) {
    out.append(field_key(kCassetteFields, CassetteField::Interactions));
    out.append(" = []\n");
  }
  std::string scratch;
  for (std::uint64_t i : order) {
    if (i >= cassette.interactions.size()) continue;
    interaction_sections(cassette.interactions[static_cast<std::size_t>(i)], &scratch, &out);
  }
  return out;
}

}  // namespace tavrolink::cassette::format_toml
