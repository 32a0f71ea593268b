// The regular-expression side of body scrubbing: the two expression
// templates, compilation of one pattern into one expression, and the
// replace-all loop that inserts the replacement literally. Private to
// src/security (the tests include it too).
//
// Expressions run on RE2 (linear-time matching: patterns come from users and
// texts from servers). RE2's own "\s" and "\d" are ASCII-only, so the
// templates spell out Unicode White_Space and decimal digits as classes.
#ifndef TAVROLINK_SECURITY_BODY_REGEX_INTERNAL_H_
#define TAVROLINK_SECURITY_BODY_REGEX_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/white_space.h"
#include "security/body.h"

namespace tavrolink::security::detail {

// Memory budget of one compiled expression: its program and its lazily
// built matching automaton. Ordinary patterns use well under a megabyte;
// the budget is what a pattern of kMaxPatternBytes needs on the worst texts
// (a periodic pattern against text repeating it, about 75 MB measured) to
// keep matching in linear time instead of falling back to the engine's slow
// path, which costs text size times pattern size.
inline constexpr std::int64_t kRegexMaxMem = std::int64_t{128} << 20;

// Memory budget of all the expressions of one scrubber (both lists), shared
// among its patterns in proportion to their lengths: each automaton may grow
// to its budget on hostile texts and stays that large for as long as the
// scrubber lives, so without a shared budget 40 long patterns could hold
// several GB. An expression past its budget matches the same, only slower.
inline constexpr std::int64_t kScrubberRegexMaxMem = std::int64_t{512} << 20;

// The least budget of one expression, whatever its share: room for its
// program (forward and reverse) and a small automaton. The worst pattern of
// kMaxPatternBytes (a letter with three case forms, one of them three bytes
// long, repeated) compiles in under 0.5 MB; this gives it twice that. A
// pattern whose program still does not fit is compiled at kRegexMaxMem.
inline constexpr std::int64_t kRegexMinMaxMemBase = std::int64_t{256} << 10;
inline constexpr std::int64_t kRegexMinMaxMemPerPatternByte = 192;

// Longest pattern the engine takes. The automaton of a pattern of m bytes
// may need memory growing with m * m on hostile texts, and past its budget
// the engine falls back to a search costing text size times pattern size
// (minutes for a megabyte text); so longer patterns are refused when the
// scrubber is built rather than stalling a later scrub.
inline constexpr std::size_t kMaxPatternBytes = kShortPatternMaxBytes;

// The engine's error text for a pattern over kMaxPatternBytes.
std::string pattern_too_long_text(std::size_t pattern_bytes);

// Unicode White_Space, as the inside of a character class.
using protocol::kWhiteSpaceClassBody;

enum class RegexTemplate { kJsonMember, kFormField };

// "(?i)([^&\s=]*{}[^&\s=]*=)[^&\s]*" around the escaped pattern, with "\s"
// spelled out as Unicode White_Space.
std::string form_field_regex_source(std::string_view escaped_pattern);
// (?i)("[^"]*{}[^"]*"\s*:\s*)("(?:[^"\\]|\\.)*"|-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?|true|false|null)
// around the escaped pattern, "\s" and "\d" spelled out as Unicode classes.
std::string json_member_regex_source(std::string_view escaped_pattern);

// `pattern` as literal expression text (invalid UTF-8 replaced by U+FFFD
// first, so that escaping always yields a valid expression).
std::string escape_pattern(std::string_view pattern);

// The memory budget of each pattern's expression in one list, in pattern
// order: half of kScrubberRegexMaxMem (the other half is the other list's)
// shared in proportion to pattern length (at least one byte each), each
// share raised to the pattern's least budget and capped at kRegexMaxMem.
std::vector<std::int64_t> regex_memory_budgets(const std::vector<std::string>& patterns);

// Escapes `pattern`, fills the template and compiles it with the memory
// budget `max_mem` (kRegexMaxMem when the program does not fit in it). On
// failure returns nullptr with the engine's error text in *error.
std::unique_ptr<re2::RE2> compile_pattern_regex(std::string_view pattern, RegexTemplate tmpl,
                                                std::int64_t max_mem, std::string* error);
// The same with the budget of a lone pattern, kRegexMaxMem.
std::unique_ptr<re2::RE2> compile_pattern_regex(std::string_view pattern, RegexTemplate tmpl,
                                                std::string* error);
// compile_pattern_regex over every pattern in order into *out, each with its
// budget from regex_memory_budgets; stops at the first failure (returns
// false, *error set, *out unspecified).
bool compile_pattern_regexes(const std::vector<std::string>& patterns, RegexTemplate tmpl,
                             RegexList* out, std::string* error);

// How the end of group 1 is found in a match. Asking the engine for
// submatches costs a second, slower matching run over each match; for most
// patterns group 1 ends at a point that a scan of the match finds directly.
enum class GroupOneRule {
  // Ask the engine (any pattern).
  kSubmatch,
  // Form field whose pattern has no "=": group 1 ends with the first "=".
  kThroughFirstEquals,
  // JSON member whose pattern has no double quote: group 1 is the quoted
  // key (up to its second double quote), then white space, ":", and white
  // space.
  kThroughKeyAndColon,
};

// The fastest rule that gives group 1 exactly for `pattern` in `tmpl`.
GroupOneRule group_one_rule(std::string_view pattern, RegexTemplate tmpl);

// Replaces every non-overlapping match of `re` in `text`, left to right, by
// its group 1 followed by `replacement` (inside double quotes when
// `quote_replacement`), the replacement inserted literally. When there is at
// least one match, writes the result to *out and returns true; otherwise
// returns false and leaves *out alone. Linear in the text: each search
// starts where the previous match ended.
// Precondition: `re` has at least one capturing group, group 1 starts where
// the match starts, and `rule` is valid for it (group_one_rule);
// out does not alias text.
bool replace_matches(const re2::RE2& re, std::string_view text, std::string_view replacement,
                     bool quote_replacement, GroupOneRule rule, std::string* out);

}  // namespace tavrolink::security::detail

#endif  // TAVROLINK_SECURITY_BODY_REGEX_INTERNAL_H_
