// Building and querying the method-and-URI lookup index.
#include "matching/match_index.h"

#include "protocol/unicode.h"

namespace tavrolink::matching {

// ASCII text maps to ASCII under the full Unicode mapping too (only a-z
// change), so the common case skips the conversion through UTF-16.
std::string upper_case_method(std::string_view method) {
  if (!protocol::is_ascii(method)) return protocol::to_upper_full(method);
  return protocol::ascii_upper(method);
}

std::string match_index_key(std::string_view method, std::string_view uri) {
  std::string key = upper_case_method(method);
  key.reserve(key.size() + 1 + uri.size());
  key.push_back(' ');
  key.append(uri);
  return key;
}

MatchIndex build_match_index(const std::vector<protocol::HttpInteraction>& interactions) {
  MatchIndex index;
  index.by_key.reserve(interactions.size());
  for (std::size_t i = 0; i < interactions.size(); ++i) {
    const protocol::HttpRequest& request = interactions[i].request;
    index.by_key[match_index_key(request.method, request.uri)].push_back(i);
  }
  return index;
}

void add_to_match_index(MatchIndex* index, const protocol::HttpInteraction& interaction,
                        std::size_t position) {
  const protocol::HttpRequest& request = interaction.request;
  index->by_key[match_index_key(request.method, request.uri)].push_back(position);
}

std::span<const std::size_t> lookup_match_index(const MatchIndex& index,
                                                std::string_view method,
                                                std::string_view uri) {
  auto found = index.by_key.find(match_index_key(method, uri));
  if (found == index.by_key.end()) return {};
  return found->second;
}

}  // namespace tavrolink::matching
