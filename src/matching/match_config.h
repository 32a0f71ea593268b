// MatchConfig: which matchers decide that a recorded HTTP request answers a
// new one, and the JSON paths the json_body matcher ignores.
// A plain value; read-only use from several threads is safe.
#ifndef TAVROLINK_MATCHING_MATCH_CONFIG_H_
#define TAVROLINK_MATCHING_MATCH_CONFIG_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/result.h"

namespace tavrolink::matching {

// The matcher names, compared byte for byte ("Method" is not one).
inline constexpr std::string_view kMatcherMethod = "method";
inline constexpr std::string_view kMatcherUri = "uri";
inline constexpr std::string_view kMatcherHeaders = "headers";
inline constexpr std::string_view kMatcherBody = "body";
inline constexpr std::string_view kMatcherJsonBody = "json_body";

// The list of matcher names shown in both validation messages.
inline constexpr std::string_view kAvailableMatchers =
    "method, uri, headers, body, json_body";

struct MatchConfig {
  // Matcher names applied in order; always passes validate_match_on when
  // built by new_match_config and changed only through set_match_on.
  std::vector<std::string> match_on{"method", "uri"};
  // JSON paths ("id", "user.id", "items[0].id", "[1]", "" for the whole
  // value) left out by the json_body matcher and sort key; never validated.
  std::vector<std::string> ignore_json_paths;

  // Replaces match_on by `names` when validate_match_on accepts them.
  // Returns validate_match_on's InvalidValue error otherwise, and match_on
  // is then unchanged.
  protocol::Result<void> set_match_on(std::vector<std::string> names);

  // True when match_on holds both "method" and "uri" (anywhere), the
  // condition under which the method-and-URI lookup index may be used.
  bool names_method_and_uri() const;
};

// Checks matcher names. Fails with InvalidValue
// "match_on must name at least one matcher (available: {})" for an empty
// list, or "unknown matcher: {} (available: {})" naming (quoted) the first
// name that is not one of the five. Repeated names pass.
protocol::Result<void> validate_match_on(const std::vector<std::string>& names);

// A configuration from optional lists: match_on defaults to method, uri and
// is validated (the error of validate_match_on is returned unchanged);
// ignore_json_paths defaults to the empty list.
protocol::Result<MatchConfig> new_match_config(
    std::optional<std::vector<std::string>> match_on,
    std::optional<std::vector<std::string>> ignore_json_paths);

}  // namespace tavrolink::matching

#endif  // TAVROLINK_MATCHING_MATCH_CONFIG_H_
