// Output ordering: the order in which a cassette's HTTP interactions are
// written, from the stored order, optional per-interaction ranks and an
// optional sort by request keys, plus the text forms of request bodies used
// as sort keys.
//
// Pure functions over records nobody modifies; safe from several threads.
#ifndef TAVROLINK_CASSETTE_ORDERING_H_
#define TAVROLINK_CASSETTE_ORDERING_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "matching/match_config.h"
#include "protocol/http.h"
#include "protocol/json_value.h"

namespace tavrolink::cassette {

// A permutation of 0..interactions.size()-1. Starts from the stored order;
// when record_order is given with exactly n entries (n >= 2), sorts stably
// by record_order[i] (other lengths are ignored); when sort_config is given
// (n >= 2), sorts stably by a key per interaction built from its request
// for each name of sort_config->match_on in order ("method": upper-cased
// with full case mapping; "uri": as is; "body": body_sort_key without
// ignored paths; "json_body": body_sort_key with ignore_json_paths; other
// names add nothing). Keys compare text by text, bytewise, a prefix first.
std::vector<std::size_t> output_order(const std::vector<protocol::HttpInteraction>& interactions,
                                      const matching::MatchConfig* sort_config,
                                      const std::vector<std::uint64_t>* record_order);

// The sort-key text of a body: text as is, binary as lowercase hex, none as
// the empty text, json as write_canonical_json of the value after
// strip_ignored_json_paths(value, ignored_paths, "").
std::string body_sort_key(const protocol::Body& body,
                          const std::vector<std::string>& ignored_paths);

// Appends the canonical JSON text of `value` to *out: compact, object
// members sorted by key bytewise, scalars as the compact JSON writer writes
// them. Recursion follows the value's nesting (at most 257 levels reach the
// core).
void write_canonical_json(const protocol::JsonValue& value, std::string* out);

}  // namespace tavrolink::cassette

#endif  // TAVROLINK_CASSETTE_ORDERING_H_
