// Header removal (plain and glob mode) and query-parameter filtering of URIs.
#include "security/headers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "security/security_config.h"

namespace tavrolink::security {
namespace {

using Names = std::vector<std::string>;

Names defaults_plus(const Names& extra) {
  // Rows built with this rely on the defaults covering Authorization, Cookie and X-API-Key, as
  // their kept columns show.
  return merge_with_defaults(kDefaultFilterHeaders, extra);
}

std::vector<std::string> names_of(const protocol::HeaderMap& headers) {
  // HeaderMap iterates in its own key order rather than insertion order, which is why "b" comes
  // before "x-a" in the exclusions-only row.
  std::vector<std::string> out;
  for (const auto& [name, values] : headers) out.push_back(name);
  return out;
}

// Plain entries compare names exactly except for ASCII case; in glob mode names are lower-cased
// with full Unicode mapping before matching. A "!" entry keeps matching names and beats a default,
// a list of exclusions alone removes nothing, and an empty name matches only the empty name.
TEST(HeaderFilterTest, RemovesSelectedEntries) {
  struct Row {
    const char* label;
    Names filters;
    Names headers;
    Names kept;  // in map order
  };
  const Row rows[] = {
      {"plain, ASCII case ignored", {"Authorization", "cookie"},
       {"authorization", "AUTHORIZATION", "Cookie", "authorization-extra"},
       {"authorization-extra"}},
      {"plain, non-ASCII letters exact", {"\xC3\xA9tag"}, {"\xC3\x89TAG", "\xC3\xA9TAG"},
       {"\xC3\x89TAG"}},
      {"empty list", {}, {"Authorization"}, {"Authorization"}},
      {"defaults plus glob", defaults_plus({"x-*"}),
       {"X-Request-Id", "Authorization", "Accept"}, {"Accept"}},
      {"exclusion beats a default", defaults_plus({"!x-api-key"}),
       {"X-API-Key", "Cookie"}, {"X-API-Key"}},
      {"exclusions only", {"!x-*"}, {"x-a", "b"}, {"b", "x-a"}},
      {"empty name stays plain", {"", "cookie"}, {"", "Cookie", "x"}, {"x"}},
      {"star removes all", {"*"}, {"", "a", "B"}, {}},
      {"prefix glob", {"set-*"}, {"Set-Cookie", "x-set-cookie"}, {"x-set-cookie"}},
      {"glob mode lower-cases with full mapping", {"*-\xCE\xA3", "\xC3\x89TAG"},
       {"a-\xCF\x83", "\xC3\xA9tag", "\xC3\x89tag", "other"}, {"other"}},
      {"lone bang excludes the empty name", {"*", "!"}, {"", "a"}, {""}},
      {"empty name in glob mode matches only the empty name", {"", "!x"}, {"", "a"}, {"a"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    protocol::HeaderMap headers;
    for (const std::string& h : row.headers) headers[h] = {"v1", "v2"};
    remove_filtered_headers(&headers, row.filters);
    EXPECT_EQ(names_of(headers), row.kept);
    // Entries are removed whole, and the values of kept headers come through as they were set.
    for (const auto& [name, values] : headers) EXPECT_EQ(values, (Names{"v1", "v2"}));
  }
}

// "*" matches any run, the empty one included, and the whole candidate must be covered: "a*a"
// rejects "a" since its two literal letters cannot overlap, and "abc" rejects "abcd".
TEST(HeaderFilterTest, GlobMatch) {
  struct Row {
    const char* pattern;
    const char* candidate;
    bool matches;
  };
  const Row rows[] = {
      {"*", "", true},          {"*", "anything", true},    {"x-*", "x-", true},
      {"x-*", "x-api-key", true}, {"x-*", "y-x-", false},   {"*-token", "x-auth-token", true},
      {"*-token", "token", false}, {"a*a", "a", false},     {"a*a", "aa", true},
      {"x-*-key", "x-key", false}, {"x-*-key", "x--key", true}, {"x-*-key", "x-a-b-key", true},
      {"a**b", "ab", true},     {"*a*", "bab", true},       {"*a*", "bbb", false},
      {"abc", "abc", true},     {"abc", "abcd", false},     {"", "", true},
      {"", "a", false},         {"a*b*c", "acbc", true},    {"a*b*c", "abca", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.pattern) + " vs " + row.candidate);
    EXPECT_EQ(glob_match(row.pattern, row.candidate), row.matches);
  }
}

// Nothing matched gives nullopt; otherwise the rewritten URI. Query and fragment are both
// filtered, names compare after percent-decoding and in any case, "+" stays literal, a malformed
// escape stays as written, bytes that do not decode as UTF-8 become U+FFFD, and a value already
// equal to the replacement still counts as a match.
TEST(UriFilterTest, ReplacesValuesInQueryAndFragment) {
  struct Row {
    const char* uri;
    Names names;
    std::optional<std::string> expected;
  };
  const Row rows[] = {
      {"/p?a=1&token=abc&b=", {"token"}, "/p?a=1&token=[FILTERED]&b="},
      {"/p#access_token=abc&state=x", {"access_token"}, "/p#access_token=[FILTERED]&state=x"},
      {"/p?q=1#token=abc", {"token"}, "/p?q=1#token=[FILTERED]"},
      {"/p#a?token=abc", {"token"}, std::nullopt},  // "?" inside the fragment starts nothing
      {"/p?API%5FKEY=abc", {"api_key"}, "/p?API%5FKEY=[FILTERED]"},
      {"/p?TOKEN=abc", {"Token"}, "/p?TOKEN=[FILTERED]"},
      {"/p?token", {"token"}, std::nullopt},
      {"/p?token=", {"token"}, "/p?token=[FILTERED]"},
      {"/p?token=[FILTERED]", {"token"}, "/p?token=[FILTERED]"},  // counts as a match
      {"/p?token=a=b=c", {"token"}, "/p?token=[FILTERED]"},
      {"/p?a=1&&token=2&", {"token"}, "/p?a=1&&token=[FILTERED]&"},
      {"/p?&token=2", {"token"}, "/p?&token=[FILTERED]"},
      {"/p?%4=1&to%zzken=2&token=3", {"%4", "to%zzken"}, "/p?%4=[FILTERED]&to%zzken=[FILTERED]&token=3"},
      {"/p?tok%65n=1", {"token"}, "/p?tok%65n=[FILTERED]"},
      {"/p?tok%6=1", {"tok%6"}, "/p?tok%6=[FILTERED]"},  // "%" with one digit left is literal
      {"/p?a+b=1", {"a b"}, std::nullopt},               // "+" stays "+"
      {"/p?a+b=1", {"a+b"}, "/p?a+b=[FILTERED]"},
      // Undecodable escapes: %FF is not UTF-8 and becomes U+FFFD.
      {"/p?%FF=1", {"\xEF\xBF\xBD"}, "/p?%FF=[FILTERED]"},
      {"/p?%C3%89TAT=1", {"\xC3\xA9tat"}, "/p?%C3%89TAT=[FILTERED]"},
      {"/p?a=1", {"token"}, std::nullopt},
      {"/p", {"token"}, std::nullopt},
      {"/p?", {"token"}, std::nullopt},
      {"/p?token=1", {}, std::nullopt},
      {"?token=1#token=2", {"token"}, "?token=[FILTERED]#token=[FILTERED]"},
      {"/p?x=1#", {"x"}, "/p?x=[FILTERED]#"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.uri);
    EXPECT_EQ(filter_uri_query(row.uri, row.names, "[FILTERED]"), row.expected);
  }
}

TEST(UriFilterTest, ReplacementIsInsertedUnchanged) {
  // The replacement is inserted without percent-encoding, and an empty one leaves the value empty.
  EXPECT_EQ(filter_uri_query("/p?token=1&x=2", {"token"}, "a b&c=\\1$1"),
            std::optional<std::string>("/p?token=a b&c=\\1$1&x=2"));
  EXPECT_EQ(filter_uri_query("/p?token=1", {"token"}, ""), std::optional<std::string>("/p?token="));
}

TEST(UriFilterTest, PairHelpers) {
  // Empty pairs and repeated "&" pass through unchanged, a pair without "=" is never redacted, and
  // changed stays false until a pair is rewritten.
  bool changed = false;
  EXPECT_EQ(filter_query_pairs("", {"token"}, "R", &changed), "");
  EXPECT_EQ(filter_query_pairs("a=1&&b=2&", {"token"}, "R", &changed), "a=1&&b=2&");
  EXPECT_FALSE(changed);
  EXPECT_EQ(redact_query_pair("token", {"token"}, "R", &changed), "token");
  EXPECT_FALSE(changed);
  EXPECT_EQ(redact_query_pair("ToKeN=x", {"token"}, "R", &changed), "ToKeN=R");
  EXPECT_TRUE(changed);
}

}  // namespace
}  // namespace tavrolink::security
