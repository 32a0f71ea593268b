// SecurityConfig: what scrubbing takes out of an interaction before it is
// written (header and metadata names, query-parameter names, body field name
// pieces) and the placeholder written in place of every replaced value.
//
// A configuration is a plain value. It holds its compiled body scrubber
// behind a shared pointer: copies share the scrubber (which is immutable
// apart from its thread-safe lazy compilation), and replacing the body
// patterns swaps in a new scrubber without touching other copies. Any number
// of threads may scrub with one configuration at once; changing a field while
// another thread reads the configuration is the caller's to prevent (the
// Python layer does so with a borrow flag).
#ifndef TAVROLINK_SECURITY_SECURITY_CONFIG_H_
#define TAVROLINK_SECURITY_SECURITY_CONFIG_H_

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/result.h"
#include "security/body.h"

namespace tavrolink::security {

// Built-in header (and gRPC metadata) names removed by default.
inline constexpr std::array<std::string_view, 10> kDefaultFilterHeaders = {
    "authorization", "cookie",           "set-cookie",       "x-api-key",
    "api-key",       "x-auth-token",     "proxy-authorization",
    "www-authenticate", "x-goog-api-key", "x-amz-security-token",
};

// Built-in query-parameter names whose values are replaced by default.
inline constexpr std::array<std::string_view, 8> kDefaultFilterQueryParameters = {
    "api_key",       "apikey",           "token",           "access_token",
    "client_secret", "x-amz-credential", "x-amz-signature", "x-amz-security-token",
};

// Built-in body field name pieces whose values are replaced by default.
inline constexpr std::array<std::string_view, 6> kDefaultBodyScrubPatterns = {
    "access_token", "refresh_token", "client_secret", "password", "api_key", "api-key",
};

// The placeholder used when the caller gives none.
inline constexpr std::string_view kDefaultReplacement = "[FILTERED]";

class SecurityConfig {
 public:
  // The default configuration: the three default lists, "[FILTERED]", and a
  // scrubber for the default patterns (compiled lazily; cannot fail).
  SecurityConfig();

  // Header and metadata names, plain or globs (security/headers.h). May be
  // replaced freely; no defaults are added on assignment.
  std::vector<std::string> filter_headers;
  // Query and fragment parameter names whose values are replaced.
  std::vector<std::string> filter_query_parameters;
  // The body patterns the scrubber was built from. Read freely; change only
  // through set_body_scrub_patterns, which keeps the scrubber in step.
  std::vector<std::string> body_scrub_patterns;
  // Written in place of every replaced value; may be empty.
  std::string replacement;

  // Compiles `patterns` alone (no defaults added) into a new scrubber. On
  // success replaces body_scrub_patterns and the scrubber together; on
  // failure returns InvalidValue "invalid body scrub pattern: {}" and the
  // configuration is unchanged.
  protocol::Result<void> set_body_scrub_patterns(std::vector<std::string> patterns);

  // The compiled form of body_scrub_patterns. The reference stays valid until
  // the next successful set_body_scrub_patterns on this object (or its
  // destruction); copies of the configuration keep their own reference.
  const BodyScrubber& body_scrubber() const { return *scrubber_; }

 private:
  friend protocol::Result<SecurityConfig> new_security_config(
      std::optional<std::vector<std::string>>, std::optional<std::vector<std::string>>,
      std::optional<std::vector<std::string>>, std::optional<std::string>);

  // Never null.
  std::shared_ptr<const BodyScrubber> scrubber_;
};

// `defaults` in order, then each given name that does not equal a name
// already in the result ignoring ASCII case (A-Z == a-z, all other bytes
// exact), as written. No list or an empty list gives the defaults alone.
template <std::size_t N>
std::vector<std::string> merge_with_defaults(
    const std::array<std::string_view, N>& defaults,
    const std::optional<std::vector<std::string>>& given);

// Same, over a plain list of defaults.
std::vector<std::string> merge_with_defaults(const std::vector<std::string_view>& defaults,
                                             const std::optional<std::vector<std::string>>& given);

// Builds a configuration: each list is its defaults merged with the given
// names (body patterns first, then headers, then query parameters), the
// merged body patterns are compiled (new_body_scrubber), and the replacement
// is the given text (empty included) or "[FILTERED]". Fails only when the
// patterns do not compile: InvalidValue "invalid body scrub pattern: {}";
// nothing is built then.
protocol::Result<SecurityConfig> new_security_config(
    std::optional<std::vector<std::string>> filter_headers,
    std::optional<std::vector<std::string>> filter_query_parameters,
    std::optional<std::vector<std::string>> body_scrub_patterns,
    std::optional<std::string> replacement);

template <std::size_t N>
std::vector<std::string> merge_with_defaults(
    const std::array<std::string_view, N>& defaults,
    const std::optional<std::vector<std::string>>& given) {
  return merge_with_defaults(std::vector<std::string_view>(defaults.begin(), defaults.end()),
                             given);
}

}  // namespace tavrolink::security

#endif  // TAVROLINK_SECURITY_SECURITY_CONFIG_H_
