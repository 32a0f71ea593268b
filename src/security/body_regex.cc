// Expression templates, pattern compilation and the literal replace loop of
// body scrubbing (see body_regex_internal.h).
#include <re2/re2.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/unicode.h"
#include "security/body_regex_internal.h"
#include "security/text_internal.h"

namespace tavrolink::security::detail {
namespace {

RE2::Options regex_options(std::int64_t max_mem) {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingUTF8);
  options.set_log_errors(false);  // the module writes no log
  options.set_max_mem(max_mem);
  // Leftmost-first alternation, "." without line feed, case sensitivity by
  // the inline "(?i)" flag of the templates: all RE2 defaults.
  return options;
}

// Length of the UTF-8 character starting at text[pos] (1 for a stray byte).
std::size_t char_length_at(std::string_view text, std::size_t pos) {
  const unsigned char b = static_cast<unsigned char>(text[pos]);
  // The lead byte sets the expected length: below 0xC0 (ASCII or a stray continuation byte) counts
  // 1, 0xC0–0xDF counts 2, 0xE0–0xEF counts 3, anything higher counts 4; for "é" (C3 A9) n is 2.
  // The caller must pass pos < text.size().
  std::size_t n = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  std::size_t len = 1;
  // The count stops at the first byte that is not a continuation byte or at the end of the text,
  // so a truncated sequence is shorter than n and never runs past the text.
  while (len < n && pos + len < text.size() &&
         (static_cast<unsigned char>(text[pos + len]) & 0xC0) == 0x80) {
    ++len;
  }
  return len;
}

// End of group 1 in `match` (a view of the whole match) by a scan rule.
std::size_t group_one_length(std::string_view match, GroupOneRule rule) {
  if (match.empty()) return 0;
  // In the form template, group 1 ends with "=" and the pattern has none, so the first "=" of the
  // match closes group 1; for the match "auth_token=xyz" this gives 11, covering "auth_token=".
  if (rule == GroupOneRule::kThroughFirstEquals) return match.find('=') + 1;
  // kThroughKeyAndColon: the match starts with the key's opening quote.
  std::size_t i = match.find('"', 1) + 1;
  i += leading_white_space_length(match.substr(i));
  i += 1;  // ":"
  i += leading_white_space_length(match.substr(i));
  return i;
}

}  // namespace

// For a 5000-byte pattern this gives "pattern too long: 5000 bytes, at most 4096 allowed".
std::string pattern_too_long_text(std::size_t pattern_bytes) {
  return "pattern too long: " + std::to_string(pattern_bytes) + " bytes, at most " +
         std::to_string(kMaxPatternBytes) + " allowed";
}

GroupOneRule group_one_rule(std::string_view pattern, RegexTemplate tmpl) {
  // A "=" in the pattern, or a double quote in a JSON pattern, would come before the true end of
  // group 1 and mislead the scan, so such patterns ask the engine for the submatch instead.
  if (tmpl == RegexTemplate::kFormField) {
    return pattern.find('=') == std::string_view::npos ? GroupOneRule::kThroughFirstEquals
                                                        : GroupOneRule::kSubmatch;
  }
  return pattern.find('"') == std::string_view::npos ? GroupOneRule::kThroughKeyAndColon
                                                      : GroupOneRule::kSubmatch;
}

// Group 1 is a field name containing the pattern, plus its "="; the value after it (possibly
// empty) runs to the next "&" or white space. With "token" on "a=1&auth_token=xyz", the match is
// "auth_token=xyz".
std::string form_field_regex_source(std::string_view escaped_pattern) {
  std::string source;
  source.reserve(escaped_pattern.size() + 3 * kWhiteSpaceClassBody.size() + 32);
  source.append("(?i)([^&=").append(kWhiteSpaceClassBody).append("]*");
  source.append(escaped_pattern);
  source.append("[^&=").append(kWhiteSpaceClassBody).append("]*=)");
  source.append("[^&").append(kWhiteSpaceClassBody).append("]*");
  return source;
}

// Group 1 is a quoted key containing the pattern, then the colon; group 2 is one JSON scalar
// (string with escapes, number with Unicode digits, true, false or null), so a key whose value is
// an object or array produces no match here.
std::string json_member_regex_source(std::string_view escaped_pattern) {
  constexpr std::string_view kDigit = R"(\p{Nd})";
  std::string source;
  source.reserve(escaped_pattern.size() + 2 * kWhiteSpaceClassBody.size() + 128);
  source.append(R"((?i)("[^"]*)");
  source.append(escaped_pattern);
  source.append(R"([^"]*"[)").append(kWhiteSpaceClassBody).append("]*:[");
  source.append(kWhiteSpaceClassBody).append("]*)");
  source.append(R"(("(?:[^"\\]|\\.)*"|-?)");
  source.append(kDigit).append(R"(+(?:\.)").append(kDigit).append(R"(+)?(?:[eE][+-]?)");
  source.append(kDigit).append("+)?|true|false|null)");
  return source;
}

std::string escape_pattern(std::string_view pattern) {
  // The check skips the lossy copy in the usual case of valid UTF-8.
  if (protocol::is_valid_utf8(pattern)) {
    return RE2::QuoteMeta(re2::StringPiece(pattern.data(), pattern.size()));
  }
  const std::string valid = protocol::utf8_lossy(pattern);
  return RE2::QuoteMeta(re2::StringPiece(valid.data(), valid.size()));
}

std::vector<std::int64_t> regex_memory_budgets(const std::vector<std::string>& patterns) {
  // The pool is 256 MiB (2^28). With "token" (5 bytes) and "password" (8 bytes), the shares are
  // about 103 MiB and 165 MiB, and the second is capped at 128 MiB.
  const std::int64_t pool = kScrubberRegexMaxMem / 2;
  std::uint64_t total_weight = 0;
  // An empty pattern still weighs 1. An empty list never reaches the division, because the second
  // loop does not run either.
  for (const std::string& pattern : patterns) total_weight += std::max<std::size_t>(pattern.size(), 1);
  std::vector<std::int64_t> budgets;
  budgets.reserve(patterns.size());
  for (const std::string& pattern : patterns) {
    const std::uint64_t weight = std::max<std::size_t>(pattern.size(), 1);
    // pool * weight stays far below 2^64: pool is 2^28 and a weight is at
    // most the length of a string.
    const double share = static_cast<double>(pool) * static_cast<double>(weight) /
                         static_cast<double>(total_weight);
    // The floor grows with the pattern length, clamped at kMaxPatternBytes: 262144 + 192 * 5 bytes
    // for "token", and exactly 1 MiB for a 4096-byte pattern.
    const std::int64_t least =
        kRegexMinMaxMemBase +
        kRegexMinMaxMemPerPatternByte *
            static_cast<std::int64_t>(std::min(pattern.size(), kMaxPatternBytes));
    // Comparing as a double before converting keeps the cast to int64 in range.
    std::int64_t budget = share >= static_cast<double>(kRegexMaxMem)
                              ? kRegexMaxMem
                              : static_cast<std::int64_t>(share);
    // The share is raised to the floor first and capped second; the floor never exceeds 1 MiB, so
    // the cap never undoes it.
    budget = std::min(std::max(budget, least), kRegexMaxMem);
    budgets.push_back(budget);
  }
  return budgets;
}

std::unique_ptr<re2::RE2> compile_pattern_regex(std::string_view pattern, RegexTemplate tmpl,
                                                std::int64_t max_mem, std::string* error) {
  // The length is checked before escaping, so an oversized pattern never reaches the engine and
  // gets the same text as the build error.
  if (pattern.size() > kMaxPatternBytes) {
    *error = pattern_too_long_text(pattern.size());
    return nullptr;
  }
  const std::string escaped = escape_pattern(pattern);
  const std::string source = tmpl == RegexTemplate::kJsonMember
                                 ? json_member_regex_source(escaped)
                                 : form_field_regex_source(escaped);
  const re2::StringPiece piece(source.data(), source.size());
  auto re = std::make_unique<re2::RE2>(piece, regex_options(max_mem));
  // Only a program too large for the budget is retried. Syntax errors return at once, and since a
  // budget already at kRegexMaxMem is not retried, each pattern compiles at most twice.
  if (!re->ok() && re->error_code() == RE2::ErrorPatternTooLarge && max_mem < kRegexMaxMem) {
    // A smaller budget must never refuse a pattern that compiles alone.
    re = std::make_unique<re2::RE2>(piece, regex_options(kRegexMaxMem));
  }
  if (!re->ok()) {
    *error = re->error();
    return nullptr;
  }
  return re;
}

std::unique_ptr<re2::RE2> compile_pattern_regex(std::string_view pattern, RegexTemplate tmpl,
                                                std::string* error) {
  return compile_pattern_regex(pattern, tmpl, kRegexMaxMem, error);
}

// The budgets depend on the whole list, so adding a pattern shrinks the others' shares. On
// failure, *out holds the expressions compiled before the failing pattern.
bool compile_pattern_regexes(const std::vector<std::string>& patterns, RegexTemplate tmpl,
                             RegexList* out, std::string* error) {
  const std::vector<std::int64_t> budgets = regex_memory_budgets(patterns);
  out->clear();
  out->reserve(patterns.size());
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    std::unique_ptr<re2::RE2> re = compile_pattern_regex(patterns[i], tmpl, budgets[i], error);
    if (re == nullptr) return false;
    out->push_back(std::move(re));
  }
  return true;
}

bool replace_matches(const re2::RE2& re, std::string_view text, std::string_view replacement,
                     bool quote_replacement, GroupOneRule rule, std::string* out) {
  const re2::StringPiece input(text.data(), text.size());
  re2::StringPiece groups[2];
  // With 1, the engine reports only the whole match and skips its slower submatch run; kSubmatch
  // also asks for group 1.
  const int wanted = rule == GroupOneRule::kSubmatch ? 2 : 1;
  std::size_t pos = 0;     // where the next search starts
  std::size_t copied = 0;  // text[0, copied) is accounted for in *out
  bool matched = false;
  // Searching the whole input from pos, rather than a substring, keeps offsets relative to text.
  // After an empty-match step, pos is at most text.size().
  while (pos <= text.size() &&
         re.Match(input, pos, text.size(), RE2::UNANCHORED, groups, wanted)) {
    // Offsets come from pointer differences, because the engine's pieces point into text.
    const std::size_t start = static_cast<std::size_t>(groups[0].data() - text.data());
    const std::size_t end = start + groups[0].size();
    // *out is cleared only at the first match, so a text with no match leaves it untouched.
    if (!matched) {
      matched = true;
      out->clear();
      out->reserve(text.size() + replacement.size() + 2);
    }
    out->append(text, copied, start - copied);
    if (rule == GroupOneRule::kSubmatch) {
      // A group that did not take part has null data and adds nothing.
      if (groups[1].data() != nullptr) out->append(groups[1].data(), groups[1].size());
    } else {
      const std::string_view match = text.substr(start, end - start);
      out->append(match.substr(0, group_one_length(match, rule)));
    }
    // For JSON members the value becomes a string: `{"token": 42}` with replacement X becomes
    // `{"token": "X"}`.
    if (quote_replacement) out->push_back('"');
    out->append(replacement);
    if (quote_replacement) out->push_back('"');
    copied = end;
    pos = end;
    if (start == end) {
      // An empty match: keep the next character and search after it, so the
      // loop always advances.
      if (end == text.size()) break;
      // Stepping a whole UTF-8 character keeps the next search from starting inside a multibyte
      // character.
      const std::size_t step = char_length_at(text, end);
      out->append(text, end, step);
      copied = pos = end + step;
    }
  }
  if (!matched) return false;
  // Copies the tail after the last match.
  out->append(text, copied, std::string_view::npos);
  return true;
}

}  // namespace tavrolink::security::detail
