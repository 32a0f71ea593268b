// Request matching: whether one recorded HTTP request answers an incoming
// one under a MatchConfig, the five matchers (method, uri, headers, body,
// json_body), and the removal of ignored JSON paths that the json_body
// matcher shares with output ordering.
//
// Pure functions of their arguments; any number of threads may call them on
// the same configuration and records while nobody modifies those.
#ifndef TAVROLINK_MATCHING_REQUEST_MATCH_H_
#define TAVROLINK_MATCHING_REQUEST_MATCH_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "matching/match_config.h"
#include "protocol/http.h"
#include "protocol/json_value.h"

namespace tavrolink::matching {

// Whether `request` matches the request of interactions[index]: every name
// of config.match_on, in order, must hold (the first failing one ends the
// test). False when index is not below interactions.size() and for any name
// that is not a matcher name; true for an empty match_on.
bool request_matches(const protocol::HttpRequest& request,
                     const std::vector<protocol::HttpInteraction>& interactions,
                     std::size_t index, const MatchConfig& config);

// The same test against one recorded request.
bool request_matches_recorded(const protocol::HttpRequest& request,
                              const protocol::HttpRequest& recorded,
                              const MatchConfig& config);

// The `method` matcher: equal length and equal bytes once A-Z and a-z are
// equated (no other case folding).
bool method_matches(std::string_view incoming, std::string_view recorded);

// Body equality of the `body` matcher and of gRPC request selection: the
// same variant and, within it, json_values_equal for json, byte equality
// for text and binary; two none bodies are equal.
bool bodies_match(const protocol::Body& a, const protocol::Body& b);

// The `headers` matcher: every recorded entry needs a counterpart in the
// incoming headers with the same value list (same values, same order). The
// counterpart is the entry of the byte-equal name, else the first incoming
// entry (in name byte order) whose name lower-cased with full case mapping
// equals the recorded name lower-cased the same way. Incoming headers the
// recorded request lacks never matter; no recorded headers always match.
bool headers_match(const protocol::HttpRequest& request,
                   const protocol::HttpRequest& recorded);

// The `json_body` matcher: two json bodies compare equal after
// strip_ignored_json_paths(value, ignore_json_paths, "") on each side; any
// other pair of bodies compares as under bodies_match.
bool json_body_matches(const protocol::HttpRequest& request,
                       const protocol::HttpRequest& recorded,
                       const std::vector<std::string>& ignore_json_paths);

// A copy of `value` (whose own path is `path`) without the listed paths:
// the value itself becomes null when its path is listed, listed array
// elements become null in place, listed object members are left out.
// Paths: "" for the starting value, "{P}[{i}]" for element i of an array at
// P, "K" or "{P}.{K}" for member K of an object at P (keys unescaped).
// Recursion follows the value's nesting, which the JSON reader and the
// Python converter bound (at most 257 levels reach the core).
protocol::JsonValue strip_ignored_json_paths(const protocol::JsonValue& value,
                                             const std::vector<std::string>& paths,
                                             std::string_view path);

}  // namespace tavrolink::matching

#endif  // TAVROLINK_MATCHING_REQUEST_MATCH_H_
