// SecurityConfig: default lists, the merge with given names, the setters and
// the compile failure of body patterns.
#include "security/security_config.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "protocol/http.h"

namespace tavrolink::security {
namespace {

using Names = std::vector<std::string>;

// The expected default header names; EXPECT_EQ compares the vectors element by element, so order
// matters, and merged lists must keep these first in exactly this order.
const Names kHeaders = {"authorization",    "cookie",         "set-cookie",
                        "x-api-key",        "api-key",        "x-auth-token",
                        "proxy-authorization", "www-authenticate", "x-goog-api-key",
                        "x-amz-security-token"};
const Names kQuery = {"api_key",       "apikey",           "token",           "access_token",
                      "client_secret", "x-amz-credential", "x-amz-signature", "x-amz-security-token"};
const Names kPatterns = {"access_token", "refresh_token", "client_secret",
                         "password",     "api_key",       "api-key"};

// Takes base by value and appends extra, giving the expected defaults-then-additions order; for
// example, with(kQuery, {"sig"}) is the eight query names followed by "sig".
Names with(Names base, const Names& extra) {
  base.insert(base.end(), extra.begin(), extra.end());
  return base;
}

TEST(SecurityConfigTest, BuiltWithoutArgumentsHoldsTheDefaults) {
  auto built = new_security_config(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(built.ok());
  // Checks both the factory result with every argument absent and a default-constructed config
  // against the same lists, replacement and scrubber patterns.
  for (const SecurityConfig& config : {built.value(), SecurityConfig()}) {
    EXPECT_EQ(config.filter_headers, kHeaders);
    EXPECT_EQ(config.filter_query_parameters, kQuery);
    EXPECT_EQ(config.body_scrub_patterns, kPatterns);
    EXPECT_EQ(config.replacement, "[FILTERED]");
    EXPECT_EQ(config.body_scrubber().patterns(), kPatterns);
  }
  // Configurations with the default patterns share one compiled scrubber.
  EXPECT_EQ(&built.value().body_scrubber(), &SecurityConfig().body_scrubber());
}

TEST(SecurityConfigTest, MergeWithDefaults) {
  struct Row {
    const char* label;
    std::optional<Names> given;
    Names expected_extra;
  };
  // Names that equal a default or an earlier given name, ignoring ASCII case, are dropped and the
  // first spelling stays; "COOKIE" matches default "cookie" and "x-custom" matches "X-Custom".
  // Wildcards, "!" and empty strings are kept as plain names, though a second "" is still a
  // duplicate.
  const Row rows[] = {
      {"none", std::nullopt, {}},
      {"empty", Names{}, {}},
      {"case-insensitive duplicates", Names{"X-Custom", "COOKIE", "x-custom"}, {"X-Custom"}},
      {"kept as written", Names{"x-*", "!cookie", "", ""}, {"x-*", "!cookie", ""}},
      // Only ASCII letters are folded: "É" and "é" differ.
      {"non-ASCII exact", Names{"\xC3\x89tat", "\xC3\xA9tat"}, {"\xC3\x89tat", "\xC3\xA9tat"}},
      {"length differs", Names{"cookie2", "cooki"}, {"cookie2", "cooki"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Absent and empty lists both leave the defaults unchanged; "cookie2" and "cooki" differ in
    // length from "cookie", so neither counts as a duplicate.
    EXPECT_EQ(merge_with_defaults(kDefaultFilterHeaders, row.given), with(kHeaders, row.expected_extra));
  }
}

TEST(SecurityConfigTest, ConstructorMergesEachList) {
  // "AUTHORIZATION", "Token" and "PASSWORD" each fold onto an existing default, so only
  // "X-Custom", "sig" and "ssn" are appended to their lists.
  auto built = new_security_config(Names{"AUTHORIZATION", "X-Custom"}, Names{"Token", "sig"},
                                   Names{"ssn", "PASSWORD"}, std::string());
  ASSERT_TRUE(built.ok());
  const SecurityConfig& config = built.value();
  EXPECT_EQ(config.filter_headers, with(kHeaders, {"X-Custom"}));
  EXPECT_EQ(config.filter_query_parameters, with(kQuery, {"sig"}));
  EXPECT_EQ(config.body_scrub_patterns, with(kPatterns, {"ssn"}));
  EXPECT_EQ(config.body_scrubber().patterns(), with(kPatterns, {"ssn"}));
  EXPECT_EQ(config.replacement, "");  // an empty replacement is kept
}

TEST(SecurityConfigTest, PatternsAreLiteralsSoRegexSyntaxCompiles) {
  // Metacharacters in patterns must not fail the build; the six defaults plus these four give ten
  // regexes in each of the scrubber's two lists.
  auto built = new_security_config(std::nullopt, std::nullopt, Names{"(", "[", "\\", "a{2,"},
                                   std::nullopt);
  ASSERT_TRUE(built.ok());
  EXPECT_EQ(built.value().body_scrubber().json_member_regexes().size(), 10u);
  EXPECT_EQ(built.value().body_scrubber().form_field_regexes().size(), 10u);
}

TEST(SecurityConfigTest, PatternLengthLimit) {
  struct Row {
    std::size_t bytes;
    const char* message;  // nullptr: builds
  };
  // The limit is inclusive: 4096 bytes builds and 4097 fails, and the message reports the actual
  // length.
  const Row rows[] = {
      {4096, nullptr},
      {4097, "invalid body scrub pattern: pattern too long: 4097 bytes, at most 4096 allowed"},
      {5000, "invalid body scrub pattern: pattern too long: 5000 bytes, at most 4096 allowed"},
      {200000, "invalid body scrub pattern: pattern too long: 200000 bytes, at most 4096 allowed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    auto built = new_security_config(std::nullopt, std::nullopt, Names{std::string(row.bytes, 's')},
                                     std::nullopt);
    if (row.message == nullptr) {
      ASSERT_TRUE(built.ok()) << built.error().message;
      // Compiled on first use; patterns this long still compile.
      EXPECT_EQ(built.value().body_scrubber().json_member_regexes().size(), 7u);
      EXPECT_EQ(built.value().body_scrubber().form_field_regexes().size(), 7u);
    } else {
      ASSERT_FALSE(built.ok());
      EXPECT_EQ(built.error().kind, protocol::ErrorKind::InvalidValue);
      EXPECT_EQ(built.error().message, row.message);
    }
  }
}

TEST(SecurityConfigTest, SetBodyScrubPatternsReplacesListAndScrubber) {
  SecurityConfig config;
  // The setter replaces the list rather than merging, so "password" is no longer scrubbed and only
  // "ssn" is.
  ASSERT_TRUE(config.set_body_scrub_patterns(Names{"ssn"}).ok());
  EXPECT_EQ(config.body_scrub_patterns, Names{"ssn"});
  EXPECT_EQ(config.body_scrubber().patterns(), Names{"ssn"});

  const protocol::Body body = protocol::Body::from_text("password=x&ssn=1");
  EXPECT_EQ(config.body_scrubber().scrub_body(body, config.replacement).data(),
            "password=x&ssn=[FILTERED]");

  // With no patterns, scrub_body returns a body equal to its input.
  ASSERT_TRUE(config.set_body_scrub_patterns(Names{}).ok());
  EXPECT_EQ(config.body_scrubber().scrub_body(body, config.replacement), body);
}

TEST(SecurityConfigTest, FailedSetterLeavesConfigurationUnchanged) {
  SecurityConfig config;
  const SecurityConfig copy = config;
  // A single over-long pattern fails the whole call, even though "ok" alone would be accepted.
  auto result = config.set_body_scrub_patterns(Names{"ok", std::string(100000, 'k')});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, protocol::ErrorKind::InvalidValue);
  // rfind with start position 0 returns 0 only when the message begins with the prefix.
  EXPECT_EQ(result.error().message.rfind("invalid body scrub pattern: ", 0), 0u);
  EXPECT_EQ(config.body_scrub_patterns, kPatterns);
  // An unchanged scrubber address shows the failed setter did not replace the scrubber, which the
  // copy still shares.
  EXPECT_EQ(&config.body_scrubber(), &copy.body_scrubber());
}

TEST(SecurityConfigTest, CopiesAreIndependentAfterSetter) {
  SecurityConfig a;
  SecurityConfig b = a;
  // The setter acts on b alone; a keeps its own list and scrubber afterwards.
  ASSERT_TRUE(b.set_body_scrub_patterns(Names{"ssn"}).ok());
  b.filter_headers = {"x-*"};
  EXPECT_EQ(a.body_scrub_patterns, kPatterns);
  EXPECT_EQ(a.body_scrubber().patterns(), kPatterns);
  EXPECT_EQ(a.filter_headers, kHeaders);
  // A moved-to config keeps the scrubber built from the moved-from config's patterns.
  SecurityConfig moved = std::move(b);
  EXPECT_EQ(moved.body_scrubber().patterns(), Names{"ssn"});
}

// Eight threads call body_scrubber on one const config at the same time; each must get the same
// scrubbed text.
TEST(SecurityConfigTest, ConcurrentFirstUseCompilesOnce) {
  auto built = new_security_config(std::nullopt, std::nullopt, Names{"ssn"}, std::nullopt);
  ASSERT_TRUE(built.ok());
  const SecurityConfig& config = built.value();
  const protocol::Body body = protocol::Body::from_text("ssn=123&user=a");
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  for (int i = 0; i < 8; ++i) {
    // i is captured by value, and results is sized beforehand, so each thread writes only its own
    // slot.
    threads.emplace_back([&, i] {
      results[i] = config.body_scrubber().scrub_body(body, config.replacement).data();
    });
  }
  // Every thread is joined before results are read.
  for (auto& t : threads) t.join();
  for (const std::string& r : results) EXPECT_EQ(r, "ssn=[FILTERED]&user=a");
}

}  // namespace
}  // namespace tavrolink::security
