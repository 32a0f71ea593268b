// MatchIndex: a method-and-URI lookup index over a list of HTTP
// interactions, used to narrow the candidates of a request before the
// matchers run. It is a pre-filter only: it never changes which interaction
// is chosen, only how many are examined.
//
// A plain value owned by its holder (the cassette caches one); read-only use
// from several threads is safe.
#ifndef TAVROLINK_MATCHING_MATCH_INDEX_H_
#define TAVROLINK_MATCHING_MATCH_INDEX_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "protocol/http.h"
#include "protocol/json_value.h"

namespace tavrolink::matching {

// Key text ("{METHOD} {uri}", method upper-cased with full case mapping) to
// the ascending indices of the HTTP interactions carrying that key. The
// hash is seeded per process so that recorded keys cannot force collisions.
struct MatchIndex {
  std::unordered_map<std::string, std::vector<std::size_t>,
                     protocol::SeededStringHash, protocol::StringViewEqual>
      by_key;
};

// The method upper-cased with the full Unicode mapping (root locale), as
// the index key and the ordering key use it; invalid UTF-8 is replaced by
// U+FFFD first.
std::string upper_case_method(std::string_view method);

// The key of a method and URI: the method upper-cased with the full Unicode
// mapping (root locale), one blank, the URI unchanged.
std::string match_index_key(std::string_view method, std::string_view uri);

// An index over `interactions`: each index appended, in order, to the list
// of its request's key, so every list is ascending.
MatchIndex build_match_index(const std::vector<protocol::HttpInteraction>& interactions);

// Appends `position` to the list of `interaction`'s key, as a build over a
// list ending with that interaction at that position would have.
// Precondition: position is greater than every index already stored.
void add_to_match_index(MatchIndex* index, const protocol::HttpInteraction& interaction,
                        std::size_t position);

// The indices stored under the key of method and uri, ascending; empty when
// the key is absent. The view points into `index` and is valid while the
// index is neither changed nor destroyed.
std::span<const std::size_t> lookup_match_index(const MatchIndex& index,
                                                std::string_view method,
                                                std::string_view uri);

}  // namespace tavrolink::matching

#endif  // TAVROLINK_MATCHING_MATCH_INDEX_H_
