// The five HTTP matchers, the predicate that applies a configuration's
// matchers in order, and the removal of ignored JSON paths.
#include "matching/request_match.h"

#include <algorithm>
#include <utility>

#include "protocol/unicode.h"

namespace tavrolink::matching {
namespace {

using protocol::Body;
using protocol::BodyKind;
using protocol::HeaderMap;
using protocol::HttpRequest;
using protocol::JsonValue;

// A linear search with byte-equal comparison of the path texts.
bool is_listed(const std::vector<std::string>& paths, std::string_view path) {
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// Path of element `i` of an array at `parent`: "{parent}[{i}]".
std::string element_path(std::string_view parent, std::size_t i) {
  // For example, parent "items" and i 0 give "items[0]", and an empty parent with i 1 gives "[1]".
  std::string path(parent);
  path.push_back('[');
  path.append(std::to_string(i));
  path.push_back(']');
  return path;
}

// Path of member `key` of an object at `parent`: "key" at the top, else
// "{parent}.{key}". Keys are not escaped.
std::string member_path(std::string_view parent, std::string_view key) {
  // For example, an empty parent with key "id" gives "id", and parent "user" with key "id" gives
  // "user.id".
  std::string path;
  path.reserve(parent.size() + 1 + key.size());
  if (!parent.empty()) {
    path.append(parent);
    path.push_back('.');
  }
  path.append(key);
  return path;
}

// Incoming header names lower-cased once per headers_match call, in the
// incoming map's (byte) order, built on the first fallback only.
class LoweredNames {
 public:
  explicit LoweredNames(const HeaderMap& headers) : headers_(headers) {}

  // The values of the first incoming entry whose lower-cased name equals
  // `lowered`, or null.
  const std::vector<std::string>* find(const std::string& lowered) {
    // The lowered names are built on the first call only, so a request whose recorded names all
    // match exactly never lower-cases anything.
    if (!built_) {
      built_ = true;
      names_.reserve(headers_.size());
      for (const auto& entry : headers_) {
        names_.emplace_back(protocol::to_lower_full(entry.first), &entry.second);
      }
    }
    // The search is linear in map order. When two incoming names lower-case alike, the earlier
    // entry's values are used.
    for (const auto& [name, values] : names_) {
      if (name == lowered) return values;
    }
    return nullptr;
  }

 private:
  const HeaderMap& headers_;
  bool built_ = false;
  std::vector<std::pair<std::string, const std::vector<std::string>*>> names_;
};

}  // namespace

bool method_matches(std::string_view incoming, std::string_view recorded) {
  // The length check rejects quickly before the case-insensitive comparison.
  return incoming.size() == recorded.size() &&
         protocol::equals_ignore_ascii_case(incoming, recorded);
}

bool bodies_match(const Body& a, const Body& b) {
  // Differing kinds never match, even when a JSON body and a text body hold the same characters.
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case BodyKind::Json:
      // JSON bodies are compared as values, not as their text.
      return a.json() == b.json();
    case BodyKind::Text:
    case BodyKind::Binary:
      return a.data() == b.data();
    case BodyKind::None:
      // Two bodies of kind none always match.
      return true;
  }
  return false;
}

bool headers_match(const HttpRequest& request, const HttpRequest& recorded) {
  const HeaderMap& incoming = request.headers;
  LoweredNames lowered_incoming(incoming);
  // Every recorded header must appear in the incoming request with an equal value list, while
  // extra incoming headers are ignored. The exact name is tried first, then the lower-cased
  // fallback.
  for (const auto& [name, values] : recorded.headers) {
    const std::vector<std::string>* counterpart = nullptr;
    auto exact = incoming.find(name);
    if (exact != incoming.end()) {
      counterpart = &exact->second;
    } else if (!incoming.empty()) {
      counterpart = lowered_incoming.find(protocol::to_lower_full(name));
    }
    // Value lists are compared whole, so both order and count matter.
    if (counterpart == nullptr || *counterpart != values) return false;
  }
  return true;
}

bool json_body_matches(const HttpRequest& request, const HttpRequest& recorded,
                       const std::vector<std::string>& ignore_json_paths) {
  const Body& a = request.body;
  const Body& b = recorded.body;
  // Without two JSON bodies and at least one ignored path, this falls back to the plain body
  // comparison.
  if (a.kind != BodyKind::Json || b.kind != BodyKind::Json || ignore_json_paths.empty()) {
    return bodies_match(a, b);
  }
  return strip_ignored_json_paths(a.json(), ignore_json_paths, "") ==
         strip_ignored_json_paths(b.json(), ignore_json_paths, "");
}

bool request_matches_recorded(const HttpRequest& request, const HttpRequest& recorded,
                              const MatchConfig& config) {
  // Matchers run in config order and stop at the first failure. An empty match_on therefore
  // matches every request.
  for (const std::string& name : config.match_on) {
    bool holds;
    if (name == kMatcherUri) {
      holds = request.uri == recorded.uri;
    } else if (name == kMatcherMethod) {
      holds = method_matches(request.method, recorded.method);
    } else if (name == kMatcherBody) {
      holds = bodies_match(request.body, recorded.body);
    } else if (name == kMatcherHeaders) {
      holds = headers_match(request, recorded);
    } else if (name == kMatcherJsonBody) {
      holds = json_body_matches(request, recorded, config.ignore_json_paths);
    } else {
      holds = false;  // an unvalidated name rejects every request
    }
    if (!holds) return false;
  }
  return true;
}

bool request_matches(const HttpRequest& request,
                     const std::vector<protocol::HttpInteraction>& interactions,
                     std::size_t index, const MatchConfig& config) {
  // A position past the end is simply not a match.
  if (index >= interactions.size()) return false;
  return request_matches_recorded(request, interactions[index].request, config);
}

JsonValue strip_ignored_json_paths(const JsonValue& value, const std::vector<std::string>& paths,
                                   std::string_view path) {
  // With no paths, the value is returned as a copy, unchanged.
  if (paths.empty()) return value;
  // A listed path is replaced by null. This is reached for the root path "" and for array
  // elements, such as "[1]", where keeping an element in place preserves the array length and
  // later indices. Object members are removed instead.
  if (is_listed(paths, path)) return JsonValue::null();
  if (value.is_array()) {
    const protocol::JsonArray& elements = value.as_array();
    protocol::JsonArray out;
    out.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
      out.push_back(strip_ignored_json_paths(elements[i], paths, element_path(path, i)));
    }
    return JsonValue::array(std::move(out));
  }
  if (value.is_object()) {
    protocol::JsonObject out;
    out.reserve(value.as_object().size());
    for (const auto& [key, member] : value.as_object()) {
      std::string child = member_path(path, key);
      // A listed member is dropped entirely. For example, "id" removes the top-level key rather
      // than setting it to null.
      if (is_listed(paths, child)) continue;
      out.emplace(key, strip_ignored_json_paths(member, paths, child));
    }
    return JsonValue::object(std::move(out));
  }
  // Scalars have no children, so they are returned as they are.
  return value;
}

}  // namespace tavrolink::matching
