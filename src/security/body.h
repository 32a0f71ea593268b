// Body scrubbing: replaces the value of every body field whose name contains
// one of the configured body scrub patterns by the replacement text.
//
// Three techniques share the work: JSON values are walked member by member
// (keys lower-cased with full Unicode case mapping and searched for the
// lower-cased patterns); texts made of server-sent-event lines have each
// "data:" payload scrubbed; any other text is rewritten by case-insensitive
// regular expressions, one list for JSON-like members and one for form-like
// fields, built from the patterns taken literally.
//
// A BodyScrubber is created once per pattern list and is read-only
// afterwards except for its two expression lists, each compiled on first use
// exactly once (concurrent first users wait for one compilation). Any number
// of threads may scrub with one scrubber at once. All scrubbing functions
// return new values and never fail.
#ifndef TAVROLINK_SECURITY_BODY_H_
#define TAVROLINK_SECURITY_BODY_H_

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/http.h"
#include "protocol/json_value.h"
#include "protocol/result.h"

namespace re2 {
class RE2;
}

namespace tavrolink::security {

// Patterns up to this many bytes of UTF-8 are literals that always compile,
// so their expressions are compiled lazily; a longer pattern makes the
// scrubber compile both lists at once so that a failure is reported. The
// engine refuses patterns longer than this (their matching automaton could
// need memory or time out of proportion on hostile texts), so a longer
// pattern always fails with "pattern too long: {} bytes, at most 4096
// allowed".
inline constexpr std::size_t kShortPatternMaxBytes = 4096;

// Prefix of the error returned when the patterns do not compile.
inline constexpr std::string_view kInvalidPatternPrefix = "invalid body scrub pattern: ";

using RegexList = std::vector<std::unique_ptr<re2::RE2>>;

class BodyScrubber {
 public:
  ~BodyScrubber();
  BodyScrubber(const BodyScrubber&) = delete;
  BodyScrubber& operator=(const BodyScrubber&) = delete;

  // The patterns in the order given (each a piece of a field name).
  const std::vector<std::string>& patterns() const { return patterns_; }
  // Each pattern lower-cased (full Unicode mapping), same order.
  const std::vector<std::string>& lowered_patterns() const { return lowered_patterns_; }

  // One compiled JSON-member expression per pattern, in pattern order;
  // compiled on the first call. A compile failure here is an invariant break
  // (only short patterns are compiled lazily) and throws std::logic_error.
  const RegexList& json_member_regexes() const;
  // The same for the form-field expressions.
  const RegexList& form_field_regexes() const;

  // A scrubbed copy of `body`: binary and none unchanged, json walked, text
  // scrubbed as a JSON document, as event-stream lines or by the expressions.
  protocol::Body scrub_body(const protocol::Body& body, std::string_view replacement) const;
  // The same, changing *body in place (no copy of an unchanged body).
  void scrub_body_in_place(protocol::Body* body, std::string_view replacement) const;

 private:
  friend std::shared_ptr<const BodyScrubber> build_body_scrubber(
      std::vector<std::string> patterns, std::string* error);
  BodyScrubber() = default;

  std::vector<std::string> patterns_;
  std::vector<std::string> lowered_patterns_;
  mutable std::once_flag json_once_;
  mutable RegexList json_member_regexes_;
  mutable std::once_flag form_once_;
  mutable RegexList form_field_regexes_;
};

// Builds a scrubber for `patterns`. When every pattern is short the
// expressions are left for first use; otherwise both lists are compiled now
// (JSON-member list first, pattern by pattern) and the first compile failure
// returns nullptr with the engine's error text in *error (*error is left
// alone on success).
std::shared_ptr<const BodyScrubber> build_body_scrubber(std::vector<std::string> patterns,
                                                        std::string* error);

// build_body_scrubber with the failure as InvalidValue
// "invalid body scrub pattern: {}" carrying the engine's text.
protocol::Result<std::shared_ptr<const BodyScrubber>> new_body_scrubber(
    std::vector<std::string> patterns);

// A scrubbed copy of `value` (the JSON walk on a copy).
protocol::JsonValue scrub_json_value(const BodyScrubber& scrubber,
                                     const protocol::JsonValue& value,
                                     std::string_view replacement);

// Nothing when `text` is not one JSON document (JSON reader rules, nesting
// limit included); otherwise the compact JSON of the scrubbed value when a
// member was replaced, or `text` itself, byte for byte, when none was.
std::optional<std::string> scrub_json_text(const BodyScrubber& scrubber, std::string_view text,
                                           std::string_view replacement);

// `text` rewritten by every JSON-member expression, then every form-field
// expression, each pass over the output of the previous one. The
// replacement is inserted literally.
std::string scrub_text_with_regexes(const BodyScrubber& scrubber, std::string_view text,
                                    std::string_view replacement);

// The JSON walk on *value in place: every member whose lower-cased key
// contains a lower-cased pattern gets the replacement string as its value
// (its old value not walked); other members and array elements are walked.
// A value already equal to the replacement string is left and does not
// count. Returns true when anything was replaced. Iterative: any depth.
bool redact_json_members(const BodyScrubber& scrubber, protocol::JsonValue* value,
                         std::string_view replacement);

}  // namespace tavrolink::security

#endif  // TAVROLINK_SECURITY_BODY_H_
