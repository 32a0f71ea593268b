// The replay rule: choosing one recorded HTTP, gRPC or WebSocket
// interaction for a request among those that qualify, by played flags, and
// the find functions that apply the same rule to lists handed in from
// outside.
//
// Replay rule: candidates are visited in ascending index order; the first
// qualifying candidate that is unplayed (flag false, or position at or
// beyond the end of the flag list) is chosen; failing that, when replay is
// allowed, the first qualifying candidate (already played) is chosen;
// otherwise nothing.
//
// Pure functions: they read their arguments and change nothing; safe from
// several threads on data nobody modifies.
#ifndef TAVROLINK_MATCHING_SELECT_H_
#define TAVROLINK_MATCHING_SELECT_H_

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "matching/match_config.h"
#include "matching/match_index.h"
#include "protocol/http.h"

namespace tavrolink::matching {

// A chosen interaction: its index and a deep copy of it.
template <typename Interaction>
using MatchResult = std::optional<std::pair<std::size_t, Interaction>>;

// HTTP selection. Candidates are lookup_match_index(*index, method, uri)
// when `index` is given (the caller passes one only for a configuration
// naming both method and uri, built over `interactions`), else every index.
// A candidate qualifies when request_matches holds.
std::optional<std::size_t> select_http_match(
    const protocol::HttpRequest& request,
    const std::vector<protocol::HttpInteraction>& interactions,
    const std::vector<bool>& played, const MatchConfig& config,
    const MatchIndex* index, bool allow_replay);

// WebSocket selection: qualifies when the interaction's uri equals `uri`
// byte for byte.
std::optional<std::size_t> select_ws_match(
    std::string_view uri, const std::vector<protocol::WsInteraction>& interactions,
    const std::vector<bool>& played, bool allow_replay);

// gRPC selection by method: qualifies when the request method equals
// `method` byte for byte.
std::optional<std::size_t> select_grpc_match(
    std::string_view method, const std::vector<protocol::GrpcInteraction>& interactions,
    const std::vector<bool>& played, bool allow_replay);

// gRPC selection by request: byte-equal methods and bodies_match on the
// request bodies; metadata is never compared.
std::optional<std::size_t> select_grpc_request_match(
    const protocol::GrpcRequest& request,
    const std::vector<protocol::GrpcInteraction>& interactions,
    const std::vector<bool>& played, bool allow_replay);

// Find functions over lists handed in: replay always allowed, nothing
// marked; `played` may be shorter or longer than `interactions`. Each
// returns the chosen index with a deep copy, or nothing.
MatchResult<protocol::HttpInteraction> find_match(
    const protocol::HttpRequest& request,
    const std::vector<protocol::HttpInteraction>& interactions,
    const std::vector<bool>& played, const MatchConfig& config);
MatchResult<protocol::WsInteraction> find_ws_match(
    std::string_view uri, const std::vector<protocol::WsInteraction>& interactions,
    const std::vector<bool>& played);
MatchResult<protocol::GrpcInteraction> find_grpc_match(
    std::string_view method, const std::vector<protocol::GrpcInteraction>& interactions,
    const std::vector<bool>& played);

}  // namespace tavrolink::matching

#endif  // TAVROLINK_MATCHING_SELECT_H_
