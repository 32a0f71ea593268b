// Test helpers: a small libyaml node tree of a written text, to look at
// the style of what the writer wrote, and the load of a written text back
// through the cassette reader, to prove that it gives equal records.
#ifndef TAVROLINK_TESTS_CASSETTE_FORMAT_YAML_ROUNDTRIP_UTIL_H_
#define TAVROLINK_TESTS_CASSETTE_FORMAT_YAML_ROUNDTRIP_UTIL_H_

#include <yaml.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cassette/format/scalar_resolve.h"
#include "cassette/format/yaml_read.h"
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

// Loads `text` with the cassette reader. Returns the cassette, or nothing
// with the reader's message in *why.
inline std::optional<cassette::Cassette> load_back(std::string_view text, std::string* why) {
  protocol::Result<cassette::Cassette> r = cassette::format::read_yaml_cassette(text);
  if (!r.ok()) {
    *why = r.error().message;
    return std::nullopt;
  }
  return std::move(r).value();
}

// Compares the stored contents (lists and version) of two cassettes.
inline bool same_records(const cassette::Cassette& a, const cassette::Cassette& b) {
  return a.version == b.version && a.interactions == b.interactions &&
         a.grpc_interactions == b.grpc_interactions && a.ws_interactions == b.ws_interactions;
}

}  // namespace tavrolink::testing_yaml

#endif  // TAVROLINK_TESTS_CASSETTE_FORMAT_YAML_ROUNDTRIP_UTIL_H_
