// Matcher-name validation and construction of MatchConfig.
#include "matching/match_config.h"

#include <algorithm>
#include <array>
#include <utility>

#include "protocol/repr.h"

namespace tavrolink::matching {
namespace {

// Only membership in this set matters for validation. The order shown to users comes from
// kAvailableMatchers.
constexpr std::array<std::string_view, 5> kMatcherNames = {
    kMatcherMethod, kMatcherUri, kMatcherHeaders, kMatcherBody, kMatcherJsonBody};

constexpr std::string_view kEmptyMatchOnPrefix =
    "match_on must name at least one matcher (available: ";
constexpr std::string_view kUnknownMatcherPrefix = "unknown matcher: ";
constexpr std::string_view kAvailablePrefix = " (available: ";

bool is_matcher_name(std::string_view name) {
  return std::find(kMatcherNames.begin(), kMatcherNames.end(), name) != kMatcherNames.end();
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

protocol::Result<void> validate_match_on(const std::vector<std::string>& names) {
  // An empty list gives "match_on must name at least one matcher (available: method, uri, headers,
  // body, json_body)".
  if (names.empty()) {
    std::string message(kEmptyMatchOnPrefix);
    message.append(kAvailableMatchers);
    message.push_back(')');
    return protocol::make_error(protocol::ErrorKind::InvalidValue, std::move(message));
  }
  // Stops at the first unknown name. For example, {"uri", "Method", "x"} fails naming "Method",
  // because the comparison is byte for byte.
  for (const std::string& name : names) {
    if (is_matcher_name(name)) continue;
    std::string message(kUnknownMatcherPrefix);
    protocol::append_quoted(name, &message);
    message.append(kAvailablePrefix);
    message.append(kAvailableMatchers);
    message.push_back(')');
    return protocol::make_error(protocol::ErrorKind::InvalidValue, std::move(message));
  }
  return {};
}

protocol::Result<void> MatchConfig::set_match_on(std::vector<std::string> names) {
  // Validation runs before the move, so a rejected list leaves match_on as it was.
  protocol::Result<void> checked = validate_match_on(names);
  if (!checked.ok()) return checked;
  match_on = std::move(names);
  return {};
}

bool MatchConfig::names_method_and_uri() const {
  return contains(match_on, kMatcherMethod) && contains(match_on, kMatcherUri);
}

protocol::Result<MatchConfig> new_match_config(
    std::optional<std::vector<std::string>> match_on,
    std::optional<std::vector<std::string>> ignore_json_paths) {
  MatchConfig config;
  // When match_on is absent, the default {"method", "uri"} is kept.
  if (match_on.has_value()) {
    protocol::Result<void> checked = validate_match_on(*match_on);
    if (!checked.ok()) return std::move(checked).error();
    config.match_on = std::move(*match_on);
  }
  // Paths are taken as given, with no check on their form.
  if (ignore_json_paths.has_value()) config.ignore_json_paths = std::move(*ignore_json_paths);
  return config;
}

}  // namespace tavrolink::matching
