/*
 * Tests the match index that groups recorded HTTP interactions under a key of the fully
 * upper-cased method, one space and the unchanged URI, with each key listing its positions.
 */
#include "matching/match_index.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/records.h"
#include "protocol/unicode.h"

namespace tavrolink::matching {
namespace {

using protocol::HttpInteraction;
using tavrolink::testing::interaction;

std::vector<std::size_t> as_vector(std::span<const std::size_t> s) {
  return std::vector<std::size_t>(s.begin(), s.end());
}

TEST(MatchIndex, KeysUpperCaseTheMethodWithFullMapping) {
  EXPECT_EQ(match_index_key("get", "/a?b=1"), "GET /a?b=1");
  EXPECT_EQ(match_index_key("stra\xC3\x9F" "e", "/"), "STRASSE /");
  // Empty method and URI still give the separating space.
  EXPECT_EQ(match_index_key("", ""), " ");
  EXPECT_EQ(match_index_key("post", "/Mixed Case"), "POST /Mixed Case");
}

TEST(MatchIndex, UpperCaseMethodAgreesWithTheFullMapping) {
  const char* const methods[] = {
      "get", "GET", "pAtCh", "m-search", "x_1 ~{}", "", "\x7f\x01",
      "stra\xC3\x9F" "e", "\xC3\xA9t\xC3\xA9", "\xEF\xAC\x81x",  // ß, é, the fi ligature
      "\xCE\xB1\xCF\x82",  // alpha, final sigma
      "a\xFF" "b", "\xE2\x82",  // invalid UTF-8
  };
  for (const char* method : methods) {
    SCOPED_TRACE(method);
    // upper_case_method must agree with protocol::to_upper_full on every input, including
    // expansions to several characters and invalid UTF-8.
    EXPECT_EQ(upper_case_method(method), protocol::to_upper_full(method));
  }
  EXPECT_EQ(upper_case_method("stra\xC3\x9F" "e"), "STRASSE");
  EXPECT_EQ(upper_case_method("\xEF\xAC\x81x"), "FIX");
}

TEST(MatchIndex, ListsAreAscendingPerKey) {
  std::vector<HttpInteraction> list = {interaction("GET", "/a"), interaction("post", "/a"),
                                       interaction("get", "/a"), interaction("GET", "/b"),
                                       interaction("Get", "/a")};
  MatchIndex index = build_match_index(list);
  EXPECT_EQ(index.by_key.size(), 3u);
  // gEt, GET, get and Get share one key, so positions 0, 2 and 4 are listed in list order.
  EXPECT_EQ(as_vector(lookup_match_index(index, "gEt", "/a")), (std::vector<std::size_t>{0, 2, 4}));
  EXPECT_EQ(as_vector(lookup_match_index(index, "POST", "/a")), (std::vector<std::size_t>{1}));
  EXPECT_TRUE(lookup_match_index(index, "GET", "/a/").empty());
  // An empty index, like an absent key, gives an empty span.
  EXPECT_TRUE(lookup_match_index(MatchIndex{}, "GET", "/a").empty());
}

}  // namespace
}  // namespace tavrolink::matching
