/*
 * Tests MatchConfig building and checks: new_match_config defaults to method and uri, keeps given
 * lists as they are but refuses match_on lists that validate_match_on rejects, and set_match_on
 * replaces the list only when it validates.
 */
#include "matching/match_config.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavrolink::matching {
namespace {

using Names = std::vector<std::string>;

TEST(NewMatchConfig, DefaultsToMethodAndUriWithoutIgnoredPaths) {
  auto config = new_match_config(std::nullopt, std::nullopt);
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config->match_on, (Names{"method", "uri"}));
  EXPECT_TRUE(config->ignore_json_paths.empty());
  EXPECT_TRUE(config->names_method_and_uri());
}

TEST(NewMatchConfig, KeepsGivenListsUnvalidatedPaths) {
  // Repeated names are kept, and ignore paths are stored without syntax checks, including the
  // empty path and the unbalanced a[.
  auto config = new_match_config(Names{"uri", "uri", "json_body"}, Names{"", "a[", "x.y"});
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config->match_on, (Names{"uri", "uri", "json_body"}));
  EXPECT_EQ(config->ignore_json_paths, (Names{"", "a[", "x.y"}));
  EXPECT_FALSE(config->names_method_and_uri());
}

TEST(ValidateMatchOn, AcceptsEveryMatcherNameAndRepeats) {
  const std::vector<Names> accepted = {
      {"method"}, {"uri"}, {"headers"}, {"body"}, {"json_body"},
      {"uri", "uri"}, {"json_body", "method", "headers", "body", "uri"},
  };
  for (const Names& names : accepted) {
    SCOPED_TRACE(::testing::PrintToString(names));
    EXPECT_TRUE(validate_match_on(names).ok());
  }
}

TEST(ValidateMatchOn, RefusesWithExactMessages) {
  struct Row {
    Names names;
    std::string message;
  };
  // Names are compared exactly, with no case folding or trimming; the first unknown name is
  // quoted, with quote, backslash and tab escaped, before the available list.
  const Row rows[] = {
      {{},
       "match_on must name at least one matcher (available: method, uri, headers, body, "
       "json_body)"},
      {{"uri", "Method", "xx"},
       "unknown matcher: \"Method\" (available: method, uri, headers, body, json_body)"},
      {{"json-body"},
       "unknown matcher: \"json-body\" (available: method, uri, headers, body, json_body)"},
      {{"method", ""},
       "unknown matcher: \"\" (available: method, uri, headers, body, json_body)"},
      {{"a\"b\\c\td"},
       "unknown matcher: \"a\\\"b\\\\c\\td\" (available: method, uri, headers, body, "
       "json_body)"},
      {{"uri "}, "unknown matcher: \"uri \" (available: method, uri, headers, body, json_body)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.names));
    auto result = validate_match_on(row.names);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, protocol::ErrorKind::InvalidValue);
    EXPECT_EQ(result.error().message, row.message);

    // new_match_config returns the same error that validate_match_on gives for the list.
    auto built = new_match_config(row.names, std::nullopt);
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error(), result.error());
  }
}

TEST(SetMatchOn, ReplacesOnlyValidLists) {
  MatchConfig config;
  ASSERT_TRUE(config.set_match_on({"body"}).ok());
  EXPECT_EQ(config.match_on, (Names{"body"}));

  // A refused list, like the empty one below, leaves the earlier list in place.
  auto refused = config.set_match_on({"uri", "nope"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message,
            "unknown matcher: \"nope\" (available: method, uri, headers, body, json_body)");
  EXPECT_EQ(config.match_on, (Names{"body"}));

  ASSERT_FALSE(config.set_match_on({}).ok());
  EXPECT_EQ(config.match_on, (Names{"body"}));
}

// names_method_and_uri is true when both exact names appear anywhere in the list, in any order,
// alongside other names.
TEST(MatchConfig, NamesMethodAndUriAnywhere) {
  const struct {
    Names names;
    bool expected;
  } rows[] = {
      {{"method", "uri"}, true},   {{"uri", "headers", "method"}, true},
      {{"method"}, false},         {{"uri", "body"}, false},
      {{"Method", "uri"}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.names));
    MatchConfig config;
    config.match_on = row.names;
    EXPECT_EQ(config.names_method_and_uri(), row.expected);
  }
}

}  // namespace
}  // namespace tavrolink::matching
