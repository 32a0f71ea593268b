// Output ordering and body sort keys.
#include "cassette/ordering.h"

#include <algorithm>
#include <numeric>
#include <string_view>

#include "body/hex.h"
#include "cassette/store.h"
#include "matching/match_index.h"
#include "matching/request_match.h"

namespace tavrolink::cassette {
namespace {

using protocol::JsonValue;

// Written through write_json as a JSON string value, so keys get the same escaping as string
// values.
void append_json_string(const std::string& text, std::string* out) {
  protocol::write_json(JsonValue::string(text), out);
}

// Sort key parts of one request, one text per recognised name of match_on.
std::vector<std::string> request_sort_key(const protocol::HttpRequest& request,
                                          const matching::MatchConfig& config) {
  // Empty ignore list: the Body matcher keys the whole JSON body, unlike JsonBody, which strips
  // the configured paths.
  static const std::vector<std::string> kNoPaths;
  std::vector<std::string> key;
  key.reserve(config.match_on.size());
  // Names that are not recognised add no part. Keys compare part by part in match_on order, so the
  // first listed matcher sorts first.
  for (const std::string& name : config.match_on) {
    if (name == matching::kMatcherMethod) {
      key.push_back(matching::upper_case_method(request.method));
    } else if (name == matching::kMatcherUri) {
      key.push_back(request.uri);
    } else if (name == matching::kMatcherBody) {
      key.push_back(body_sort_key(request.body, kNoPaths));
    } else if (name == matching::kMatcherJsonBody) {
      key.push_back(body_sort_key(request.body, config.ignore_json_paths));
    }
  }
  return key;
}

}  // namespace

// Object members are written sorted by key and joined by ',' and ':', while arrays keep their
// element order and scalars go through write_json. Objects that differ only in member order thus
// give one text: {"b":1,"a":2} and {"a":2,"b":1} both start with "a".
void write_canonical_json(const JsonValue& value, std::string* out) {
  switch (value.kind()) {
    case protocol::JsonKind::Array: {
      out->push_back('[');
      bool first = true;
      for (const JsonValue& element : value.as_array()) {
        if (!first) out->push_back(',');
        first = false;
        write_canonical_json(element, out);
      }
      out->push_back(']');
      return;
    }
    case protocol::JsonKind::Object: {
      // Pointers are sorted so members are not copied.
      std::vector<const protocol::JsonMember*> members;
      members.reserve(value.as_object().size());
      for (const protocol::JsonMember& member : value.as_object().values_container()) {
        members.push_back(&member);
      }
      // Keys are unique, so an unstable sort gives one order; std::string
      // comparison is bytewise on unsigned bytes with a prefix first.
      std::sort(members.begin(), members.end(),
                [](const protocol::JsonMember* a, const protocol::JsonMember* b) {
                  return a->first < b->first;
                });
      out->push_back('{');
      bool first = true;
      for (const protocol::JsonMember* member : members) {
        if (!first) out->push_back(',');
        first = false;
        append_json_string(member->first, out);
        out->push_back(':');
        write_canonical_json(member->second, out);
      }
      out->push_back('}');
      return;
    }
    default:
      protocol::write_json(value, out);
      return;
  }
}

// Text is used raw, Binary as hex so its bytes compare as text, None as the empty key, and Json in
// canonical form.
std::string body_sort_key(const protocol::Body& body,
                          const std::vector<std::string>& ignored_paths) {
  std::string key;
  switch (body.kind) {
    case protocol::BodyKind::Text:
      key = body.data();
      break;
    case protocol::BodyKind::Binary:
      key = body::hex::encode_hex(body.data());
      break;
    case protocol::BodyKind::None:
      break;
    case protocol::BodyKind::Json:
      if (ignored_paths.empty()) {
        write_canonical_json(body.json(), &key);
      } else {
        // Paths are stripped before canonicalising, so ignored members never affect the order.
        write_canonical_json(matching::strip_ignored_json_paths(body.json(), ignored_paths, ""),
                             &key);
      }
      break;
  }
  return key;
}

// Starts from stored order; fewer than two interactions need no sorting.
std::vector<std::size_t> output_order(const std::vector<protocol::HttpInteraction>& interactions,
                                      const matching::MatchConfig* sort_config,
                                      const std::vector<std::uint64_t>* record_order) {
  const std::size_t n = interactions.size();
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (n < 2) return order;

  // A rank list of another length than the interactions is ignored. The stable sort keeps stored
  // order for equal ranks: ranks [2,0,1] give order [1,2,0].
  if (record_order != nullptr && record_order->size() == n) {
    const std::vector<std::uint64_t>& ranks = *record_order;
    std::stable_sort(order.begin(), order.end(), [&ranks](std::size_t a, std::size_t b) {
      return ranks[a] < ranks[b];
    });
  }

  if (sort_config != nullptr) {
    // keys[p] is the key of the interaction at position p of the ranked
    // order; sorting positions keeps ties in that order.
    std::vector<std::vector<std::string>> keys;
    keys.reserve(n);
    for (std::size_t index : order) {
      keys.push_back(request_sort_key(interactions[index].request, *sort_config));
    }
    std::vector<std::size_t> positions(n);
    std::iota(positions.begin(), positions.end(), std::size_t{0});
    std::stable_sort(positions.begin(), positions.end(),
                     [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<std::size_t> sorted;
    sorted.reserve(n);
    // Positions are mapped back to interaction indices.
    for (std::size_t p : positions) sorted.push_back(order[p]);
    order = std::move(sorted);
  }
  return order;
}

std::vector<std::size_t> Cassette::output_order(
    const matching::MatchConfig* sort_config,
    const std::vector<std::uint64_t>* record_order) const {
  // Forwards to the free function with this cassette's interactions.
  return cassette::output_order(interactions, sort_config, record_order);
}

}  // namespace tavrolink::cassette
