// The replay rule over HTTP, gRPC and WebSocket lists, and the find
// functions built on it.
#include "matching/select.h"

#include "matching/request_match.h"

namespace tavrolink::matching {
namespace {

// A position at or beyond the end of the flag list counts as unplayed.
bool is_played(const std::vector<bool>& played, std::size_t i) {
  return i < played.size() && played[i];
}

// Applies the replay rule to candidate indices produced by `candidates`
// (ascending), `qualifies` telling which of them match.
template <typename Candidates, typename Qualifies>
std::optional<std::size_t> replay_rule(const Candidates& candidates, const std::vector<bool>& played,
                                       bool allow_replay, Qualifies qualifies) {
  std::optional<std::size_t> first_played;
  for (std::size_t i : candidates) {
    if (!qualifies(i)) continue;
    if (!is_played(played, i)) return i;
    if (!first_played.has_value()) first_played = i;
  }
  if (allow_replay) return first_played;
  return std::nullopt;
}

// The indices 0 to n-1 as a range, without materialising them.
struct IndexRange {
  std::size_t n;
  struct Iterator {
    std::size_t i;
    std::size_t operator*() const { return i; }
    Iterator& operator++() { ++i; return *this; }
    bool operator!=(const Iterator& other) const { return i != other.i; }
  };
  Iterator begin() const { return {0}; }
  Iterator end() const { return {n}; }
};

template <typename Interaction>
MatchResult<Interaction> with_copy(std::optional<std::size_t> chosen,
                                   const std::vector<Interaction>& interactions) {
  if (!chosen.has_value()) return std::nullopt;
  return std::make_pair(*chosen, interactions[*chosen]);
}

}  // namespace

std::optional<std::size_t> select_http_match(
    const protocol::HttpRequest& request,
    const std::vector<protocol::HttpInteraction>& interactions,
    const std::vector<bool>& played, const MatchConfig& config,
    const MatchIndex* index, bool allow_replay) {
  auto qualifies = [&](std::size_t i) { return request_matches(request, interactions, i, config); };
  if (index != nullptr) {
    return replay_rule(lookup_match_index(*index, request.method, request.uri), played,
                       allow_replay, qualifies);
  }
  return replay_rule(IndexRange{interactions.size()}, played, allow_replay, qualifies);
}

std::optional<std::size_t> select_ws_match(
    std::string_view uri, const std::vector<protocol::WsInteraction>& interactions,
    const std::vector<bool>& played, bool allow_replay) {
  return replay_rule(IndexRange{interactions.size()}, played, allow_replay,
                     [&](std::size_t i) { return interactions[i].uri == uri; });
}

std::optional<std::size_t> select_grpc_match(
    std::string_view method, const std::vector<protocol::GrpcInteraction>& interactions,
    const std::vector<bool>& played, bool allow_replay) {
  return replay_rule(IndexRange{interactions.size()}, played, allow_replay,
                     [&](std::size_t i) { return interactions[i].request.method == method; });
}

std::optional<std::size_t> select_grpc_request_match(
    const protocol::GrpcRequest& request,
    const std::vector<protocol::GrpcInteraction>& interactions,
    const std::vector<bool>& played, bool allow_replay) {
  return replay_rule(IndexRange{interactions.size()}, played, allow_replay, [&](std::size_t i) {
    const protocol::GrpcRequest& recorded = interactions[i].request;
    return recorded.method == request.method && bodies_match(recorded.body, request.body);
  });
}

// A temporary method-and-URI index would only narrow the candidates to those
// whose method and URI pass the method and uri matchers, never change the
// choice; testing those two cheap matchers first in a single pass gives the
// same candidates without building one.
MatchResult<protocol::HttpInteraction> find_match(
    const protocol::HttpRequest& request,
    const std::vector<protocol::HttpInteraction>& interactions,
    const std::vector<bool>& played, const MatchConfig& config) {
  const bool prefilter = config.names_method_and_uri();
  auto qualifies = [&](std::size_t i) {
    const protocol::HttpRequest& recorded = interactions[i].request;
    if (prefilter &&
        (recorded.uri != request.uri || !method_matches(request.method, recorded.method))) {
      return false;
    }
    return request_matches(request, interactions, i, config);
  };
  return with_copy(replay_rule(IndexRange{interactions.size()}, played, true, qualifies),
                   interactions);
}

MatchResult<protocol::WsInteraction> find_ws_match(
    std::string_view uri, const std::vector<protocol::WsInteraction>& interactions,
    const std::vector<bool>& played) {
  return with_copy(select_ws_match(uri, interactions, played, true), interactions);
}

MatchResult<protocol::GrpcInteraction> find_grpc_match(
    std::string_view method, const std::vector<protocol::GrpcInteraction>& interactions,
    const std::vector<bool>& played) {
  return with_copy(select_grpc_match(method, interactions, played, true), interactions);
}

}  // namespace tavrolink::matching
