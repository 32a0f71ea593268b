// Test helpers: reads YAML text back with libyaml's parser into a small
// node tree, rebuilds the cassette that a reader following the cassette
// rules would load from it, and checks the text against the `!!binary`
// pre-pass of the reader. Used to prove that what the writer writes loads
// back into equal records.
#ifndef TAVROLINK_TESTS_CASSETTE_FORMAT_YAML_ROUNDTRIP_UTIL_H_
#define TAVROLINK_TESTS_CASSETTE_FORMAT_YAML_ROUNDTRIP_UTIL_H_

#include <yaml.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cassette/format/conversions.h"
#include "cassette/format/scalar_resolve.h"
#include "cassette/store.h"

namespace tavrolink::testing_yaml {

struct Node {
  enum Kind { Scalar, Mapping, Sequence } kind = Scalar;
  std::string value;  // Scalar
  bool plain = false;  // Scalar written plain
  std::vector<std::pair<Node, Node>> entries;  // Mapping
  std::vector<Node> items;                     // Sequence
};

// Parses exactly one document; false (with the parser's problem in *error)
// on any parse error.
inline bool parse_yaml(std::string_view text, Node* root, std::string* error) {
  yaml_parser_t parser;
  yaml_parser_initialize(&parser);
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
  std::vector<Node*> stack;
  std::vector<bool> expecting_key;  // per mapping on the stack
  std::vector<Node> pending_key;
  bool done = false;
  bool ok = true;
  Node top;
  bool have_top = false;
  auto place = [&](Node n) -> Node* {
    if (stack.empty()) {
      top = std::move(n);
      have_top = true;
      return &top;
    }
    Node* parent = stack.back();
    if (parent->kind == Node::Sequence) {
      parent->items.push_back(std::move(n));
      return &parent->items.back();
    }
    if (expecting_key.back()) {
      pending_key.push_back(std::move(n));
      expecting_key.back() = false;
      return &pending_key.back();
    }
    parent->entries.emplace_back(std::move(pending_key.back()), std::move(n));
    pending_key.pop_back();
    expecting_key.back() = true;
    return &parent->entries.back().second;
  };
  while (!done) {
    yaml_event_t ev;
    if (!yaml_parser_parse(&parser, &ev)) {
      *error = parser.problem ? parser.problem : "parse error";
      *error += " at line " + std::to_string(parser.problem_mark.line + 1) + " column " +
                std::to_string(parser.problem_mark.column + 1);
      ok = false;
      break;
    }
    switch (ev.type) {
      case YAML_STREAM_END_EVENT:
        done = true;
        break;
      case YAML_SCALAR_EVENT: {
        Node n;
        n.kind = Node::Scalar;
        n.value.assign(reinterpret_cast<const char*>(ev.data.scalar.value), ev.data.scalar.length);
        n.plain = ev.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
        place(std::move(n));
        break;
      }
      case YAML_MAPPING_START_EVENT:
      case YAML_SEQUENCE_START_EVENT: {
        Node n;
        n.kind = ev.type == YAML_MAPPING_START_EVENT ? Node::Mapping : Node::Sequence;
        // Keys are never collections in cassette text.
        Node* placed = place(std::move(n));
        stack.push_back(placed);
        if (placed->kind == Node::Mapping) expecting_key.push_back(true);
        break;
      }
      case YAML_MAPPING_END_EVENT:
        expecting_key.pop_back();
        stack.pop_back();
        break;
      case YAML_SEQUENCE_END_EVENT:
        stack.pop_back();
        break;
      default:
        break;
    }
    yaml_event_delete(&ev);
  }
  yaml_parser_delete(&parser);
  if (ok && !have_top) {
    *error = "no document";
    ok = false;
  }
  if (ok) *root = std::move(top);
  return ok;
}

// True when the reader's `!!binary` pre-pass would lift a line of `text`
// (a line outside block scalars whose end reads like "!!binary |").
inline bool prepass_would_lift(std::string_view text) {
  if (text.find("!!binary") == std::string_view::npos) return false;
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) lf = text.size();
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  auto indent = [](std::string_view l) {
    std::size_t i = 0;
    while (i < l.size() && (l[i] == ' ' || l[i] == '\t')) ++i;
    return i;
  };
  auto rtrim = [](std::string_view l) {
    while (!l.empty() && (l.back() == ' ' || l.back() == '\t')) l.remove_suffix(1);
    return l;
  };
  auto blank = [&](std::string_view l) { return rtrim(l).empty(); };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view t = rtrim(lines[i]);
    for (std::string_view h : {"!!binary |", "!!binary |-", "!!binary |+"}) {
      if (t.size() >= h.size() && t.substr(t.size() - h.size()) == h) return true;
    }
    std::string_view s = t;
    while (!s.empty() && (s.back() == '-' || s.back() == '+')) s.remove_suffix(1);
    while (!s.empty() && s.back() >= '0' && s.back() <= '9') s.remove_suffix(1);
    if (!s.empty() && (s.back() == '|' || s.back() == '>') &&
        (s.size() == 1 || s[s.size() - 2] == ' ' || s[s.size() - 2] == '\t')) {
      const std::size_t h = indent(lines[i]);
      while (i + 1 < lines.size() && (blank(lines[i + 1]) || indent(lines[i + 1]) > h)) ++i;
    }
  }
  return false;
}

// The cassette a reader following the cassette rules would build from the
// tree; nothing (with a reason) when the tree does not read back cleanly
// (a plain text resolving to a non-text, an unexpected shape).
class TreeReader {
 public:
  std::optional<cassette::Cassette> read(const Node& root) {
    cassette::format::RawCassette raw;
    if (root.kind != Node::Mapping) return fail("top is not a mapping");
    for (const auto& [k, v] : root.entries) {
      if (k.value == "version") {
        raw.version = static_cast<std::uint32_t>(integer(v));
      } else if (k.value == "interactions") {
        for (const Node& item : v.items) raw.interactions.push_back(interaction(item));
      } else if (k.value == "grpc_interactions") {
        for (const Node& item : v.items) raw.grpc_interactions.push_back(grpc(item));
      } else if (k.value == "ws_interactions") {
        for (const Node& item : v.items) raw.ws_interactions.push_back(ws(item));
      } else {
        return fail("unknown top key " + k.value);
      }
    }
    if (!problem_.empty()) return std::nullopt;
    return cassette::format::raw_cassette_to_cassette(std::move(raw), {});
  }
  const std::string& problem() const { return problem_; }

 private:
  std::nullopt_t fail(std::string why) {
    if (problem_.empty()) problem_ = std::move(why);
    return std::nullopt;
  }
  std::string text(const Node& n) {
    if (n.kind != Node::Scalar) {
      fail("text expected");
      return {};
    }
    if (n.plain && cassette::format::resolve_plain_scalar(n.value).kind !=
                       cassette::format::PlainKind::String) {
      fail("plain text resolves to a non-text: " + n.value);
    }
    return n.value;
  }
  std::uint64_t integer(const Node& n) {
    auto r = cassette::format::resolve_plain_scalar(n.value);
    if (!n.plain || r.kind != cassette::format::PlainKind::Unsigned) fail("integer expected");
    return r.unsigned_value;
  }
  protocol::JsonValue json(const Node& n) {
    using protocol::JsonValue;
    using cassette::format::PlainKind;
    if (n.kind == Node::Mapping) {
      protocol::JsonObject o;
      for (const auto& [k, v] : n.entries) {
        const std::string key = text(k);
        if (o.count(key)) fail("duplicate key " + key);
        o.emplace(key, json(v));
      }
      return JsonValue::object(std::move(o));
    }
    if (n.kind == Node::Sequence) {
      protocol::JsonArray a;
      for (const Node& item : n.items) a.push_back(json(item));
      return JsonValue::array(std::move(a));
    }
    if (!n.plain) return JsonValue::string(n.value);
    auto r = cassette::format::resolve_plain_scalar(n.value);
    switch (r.kind) {
      case PlainKind::Null: return JsonValue::null();
      case PlainKind::Bool: return JsonValue::boolean(r.boolean);
      case PlainKind::Unsigned: return JsonValue::unsigned_int(r.unsigned_value);
      case PlainKind::Negative: return JsonValue::negative_int(r.negative_value);
      case PlainKind::Float:
        if (!r.finite) fail("non-finite float " + n.value);
        return JsonValue::floating(r.float_value);
      case PlainKind::String: return JsonValue::string(n.value);
    }
    return {};
  }
  cassette::format::RawHeaderMap headers(const Node& n) {
    cassette::format::RawHeaderMap h;
    for (const auto& [k, v] : n.entries) {
      std::vector<std::string> values;
      for (const Node& item : v.items) values.push_back(text(item));
      const std::string name = text(k);
      if (h.count(name)) fail("duplicate header " + name);
      h.emplace(name, std::move(values));
    }
    return h;
  }
  cassette::format::RawBody body(const Node& n) {
    cassette::format::RawBody b;
    for (const auto& [k, v] : n.entries) {
      if (k.value == "type") b.type = text(v);
      else if (k.value == "content") b.content = json(v);
      else fail("unknown body key");
    }
    return b;
  }
  cassette::format::RawInteraction interaction(const Node& n) {
    cassette::format::RawInteraction r;
    for (const auto& [k, v] : n.entries) {
      if (k.value == "request") {
        for (const auto& [rk, rv] : v.entries) {
          if (rk.value == "method") r.request.method = text(rv);
          else if (rk.value == "uri") r.request.uri = text(rv);
          else if (rk.value == "headers") r.request.headers = headers(rv);
          else if (rk.value == "body") r.request.body = body(rv);
          else fail("unknown request key");
        }
      } else if (k.value == "response") {
        for (const auto& [rk, rv] : v.entries) {
          if (rk.value == "status") r.response.status = static_cast<std::uint16_t>(integer(rv));
          else if (rk.value == "headers") r.response.headers = headers(rv);
          else if (rk.value == "body") r.response.body = body(rv);
          else fail("unknown response key");
        }
      } else if (k.value == "recorded_at") {
        r.recorded_at = text(v);
      } else {
        fail("unknown interaction key");
      }
    }
    return r;
  }
  cassette::format::RawGrpcInteraction grpc(const Node& n) {
    cassette::format::RawGrpcInteraction r;
    for (const auto& [k, v] : n.entries) {
      if (k.value == "request") {
        for (const auto& [rk, rv] : v.entries) {
          if (rk.value == "method") r.request.method = text(rv);
          else if (rk.value == "metadata") r.request.metadata = headers(rv);
          else if (rk.value == "body") r.request.body = body(rv);
        }
      } else if (k.value == "response") {
        for (const auto& [rk, rv] : v.entries) {
          if (rk.value == "status_code") r.response.status_code = static_cast<std::uint32_t>(integer(rv));
          else if (rk.value == "status_message") r.response.status_message = text(rv);
          else if (rk.value == "metadata") r.response.metadata = headers(rv);
          else if (rk.value == "body") r.response.body = body(rv);
        }
      } else if (k.value == "json_debug") {
        r.json_debug = json(v);
      } else if (k.value == "recorded_at") {
        r.recorded_at = text(v);
      }
    }
    return r;
  }
  cassette::format::RawWsInteraction ws(const Node& n) {
    cassette::format::RawWsInteraction r;
    for (const auto& [k, v] : n.entries) {
      if (k.value == "uri") r.uri = text(v);
      else if (k.value == "headers") r.headers = headers(v);
      else if (k.value == "recorded_at") r.recorded_at = text(v);
      else if (k.value == "frames") {
        for (const Node& f : v.items) {
          cassette::format::RawWsFrame rf;
          for (const auto& [fk, fv] : f.entries) {
            if (fk.value == "direction") rf.direction = text(fv);
            else if (fk.value == "frame_type") rf.frame_type = text(fv);
            else if (fk.value == "body") rf.body = body(fv);
            else if (fk.value == "offset_ms") rf.offset_ms = integer(fv);
          }
          r.frames.push_back(std::move(rf));
        }
      }
    }
    return r;
  }

  std::string problem_;
};

// Reads `text` back as the reader would see it: after the pre-pass (which,
// on a text holding "!!binary", rejoins the lines without the final line
// feed) and libyaml. Returns the loaded cassette or a reason.
inline std::optional<cassette::Cassette> load_back(std::string_view text, std::string* why) {
  if (prepass_would_lift(text)) {
    *why = "the !!binary pre-pass would lift a line";
    return std::nullopt;
  }
  std::string parsed(text);
  if (parsed.find("!!binary") != std::string::npos && !parsed.empty() && parsed.back() == '\n') {
    parsed.pop_back();
  }
  Node root;
  if (!parse_yaml(parsed, &root, why)) return std::nullopt;
  TreeReader reader;
  std::optional<cassette::Cassette> c = reader.read(root);
  if (!c) *why = reader.problem();
  return c;
}

// Compares the stored contents (lists and version) of two cassettes.
inline bool same_records(const cassette::Cassette& a, const cassette::Cassette& b) {
  return a.version == b.version && a.interactions == b.interactions &&
         a.grpc_interactions == b.grpc_interactions && a.ws_interactions == b.ws_interactions;
}

}  // namespace tavrolink::testing_yaml

#endif  // TAVROLINK_TESTS_CASSETTE_FORMAT_YAML_ROUNDTRIP_UTIL_H_
