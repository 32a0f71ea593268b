// SecurityConfig construction, the merge with the built-in default lists and
// the replacement of the body patterns.
#include "security/security_config.h"

#include <utility>

#include "protocol/unicode.h"

namespace tavrolink::security {
namespace {

// Copies each view into an owned string, keeping the array's order.
template <std::size_t N>
std::vector<std::string> to_strings(const std::array<std::string_view, N>& names) {
  return std::vector<std::string>(names.begin(), names.end());
}

// The scrubber of the default patterns, built once and shared by every
// configuration whose patterns are the defaults (its expressions compile
// lazily, once per process, so building it cannot fail).
const std::shared_ptr<const BodyScrubber>& default_scrubber() {
  // A function-local static is initialised once, even with concurrent first calls. The error text
  // is discarded because the default patterns are built here without a failure path.
  static const std::shared_ptr<const BodyScrubber> scrubber = [] {
    std::string error;
    return build_body_scrubber(to_strings(kDefaultBodyScrubPatterns), &error);
  }();
  return scrubber;
}

}  // namespace

// Every default-constructed configuration shares the one default scrubber instead of compiling its
// own.
SecurityConfig::SecurityConfig()
    : filter_headers(to_strings(kDefaultFilterHeaders)),
      filter_query_parameters(to_strings(kDefaultFilterQueryParameters)),
      body_scrub_patterns(to_strings(kDefaultBodyScrubPatterns)),
      replacement(kDefaultReplacement),
      scrubber_(default_scrubber()) {}

// The new scrubber is built before any field is touched, so a failed compile returns with both the
// patterns and the scrubber as they were. The patterns are used alone; no defaults are merged in
// here.
protocol::Result<void> SecurityConfig::set_body_scrub_patterns(std::vector<std::string> patterns) {
  protocol::Result<std::shared_ptr<const BodyScrubber>> built = new_body_scrubber(patterns);
  if (!built.ok()) return std::move(built).error();
  scrubber_ = std::move(built.value());
  body_scrub_patterns = std::move(patterns);
  return {};
}

// Scans the growing result for every given name, so duplicates inside the given list are dropped
// as well. For example, defaults {"cookie"} with given {"Cookie", "X-Trace", "x-trace"} gives
// {"cookie", "X-Trace"}. The cost is quadratic in the list sizes.
std::vector<std::string> merge_with_defaults(const std::vector<std::string_view>& defaults,
                                             const std::optional<std::vector<std::string>>& given) {
  std::vector<std::string> merged(defaults.begin(), defaults.end());
  // No list at all gives the defaults alone. An empty list gives the same result, since the loop
  // below then adds nothing.
  if (!given.has_value()) return merged;
  merged.reserve(merged.size() + given->size());
  for (const std::string& name : *given) {
    bool present = false;
    for (const std::string& existing : merged) {
      // Comparing sizes first skips the case-insensitive compare for names that cannot match.
      if (existing.size() == name.size() && protocol::equals_ignore_ascii_case(existing, name)) {
        present = true;
        break;
      }
    }
    if (!present) merged.push_back(name);
  }
  return merged;
}

protocol::Result<SecurityConfig> new_security_config(
    std::optional<std::vector<std::string>> filter_headers,
    std::optional<std::vector<std::string>> filter_query_parameters,
    std::optional<std::vector<std::string>> body_scrub_patterns,
    std::optional<std::string> replacement) {
  std::vector<std::string> patterns =
      merge_with_defaults(kDefaultBodyScrubPatterns, body_scrub_patterns);
  std::vector<std::string> headers = merge_with_defaults(kDefaultFilterHeaders, filter_headers);
  std::vector<std::string> query =
      merge_with_defaults(kDefaultFilterQueryParameters, filter_query_parameters);
  std::shared_ptr<const BodyScrubber> scrubber;
  // Merged lists always start with the defaults in order, so this exact vector comparison holds
  // only when no given name was appended. A caller who passes only default names in another case
  // therefore reuses the shared scrubber and skips compiling.
  if (patterns == default_scrubber()->patterns()) {
    scrubber = default_scrubber();
  } else {
    protocol::Result<std::shared_ptr<const BodyScrubber>> built = new_body_scrubber(patterns);
    // A compile failure returns before any configuration exists, so nothing partial escapes.
    if (!built.ok()) return std::move(built).error();
    scrubber = std::move(built.value());
  }

  // Starts from the default configuration and then overwrites every field, including the scrubber
  // it was constructed with.
  SecurityConfig config;
  config.filter_headers = std::move(headers);
  config.filter_query_parameters = std::move(query);
  config.body_scrub_patterns = std::move(patterns);
  // A given empty replacement is kept as empty; only an absent one falls back to the default
  // placeholder.
  config.replacement = replacement.has_value() ? std::move(*replacement)
                                               : std::string(kDefaultReplacement);
  config.scrubber_ = std::move(scrubber);
  return config;
}

}  // namespace tavrolink::security
