// The reading budget: each limit, the order in which they are reported, and
// hostile texts that must fail quickly with bounded memory.
#include "cassette/format/yaml_budget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cassette/format/yaml_limits.h"
#include "cassette/format/yaml_reader.h"

namespace tavrolink::cassette::format {
namespace {

// Skips the whole document: "ok" or the rendered error.
std::string skip(std::string_view text) {
  YamlReader r(text);
  if (r.begin_document() && r.skip_map_value() && r.end_document()) return "ok";
  return r.error().render();
}

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out.append(piece);
  return out;
}

TEST(YamlBudget, ReportsTheFirstLimitInItsOrder) {
  YamlBudget b;
  EXPECT_EQ(b.check(), YamlLimit::None);
  for (std::size_t i = 0; i <= kYamlMaxEvents; ++i) b.add_event();
  EXPECT_EQ(b.check(), YamlLimit::Events);
  for (std::size_t i = 0; i <= kYamlMaxAliases; ++i) b.add_alias();
  // Aliases without anchors break the ratio, which comes before events.
  EXPECT_EQ(b.check(), YamlLimit::AliasRatio);
  for (std::size_t i = 0; i <= kYamlMaxNodes; ++i) b.add_node();
  EXPECT_EQ(b.check(), YamlLimit::Nodes);
  b.set_depth(65);
  EXPECT_EQ(b.check(), YamlLimit::Depth);
  EXPECT_EQ(b.describe(YamlLimit::Depth), "nesting depth 65 exceeds the limit of 64");
  EXPECT_EQ(b.describe(YamlLimit::Nodes), "nodes 250001 exceeds the limit of 250000");
  EXPECT_EQ(b.describe(YamlLimit::AliasRatio),
            "alias to anchor ratio: 50001 aliases for 0 anchors exceeds the limit of 10 aliases "
            "per anchor");

  YamlBudget ratio;
  for (int i = 0; i < 10; ++i) ratio.add_anchor();
  for (int i = 0; i < 100; ++i) ratio.add_alias();
  EXPECT_EQ(ratio.check(), YamlLimit::None);  // exactly 10 per anchor
  ratio.add_alias();
  EXPECT_EQ(ratio.check(), YamlLimit::AliasRatio);
  YamlBudget few;
  for (int i = 0; i < 99; ++i) few.add_alias();
  EXPECT_EQ(few.check(), YamlLimit::None);  // under 100 aliases the ratio is not tested

  YamlBudget rest;
  rest.add_scalar_bytes(kYamlMaxScalarBytes + 1);
  rest.add_comment_bytes(kYamlMaxCommentBytes + 1);
  EXPECT_EQ(rest.check(), YamlLimit::ScalarBytes);
  for (std::size_t i = 0; i <= kYamlMaxMergeKeys; ++i) rest.add_merge_key();
  for (std::size_t i = 0; i <= kYamlMaxDocuments; ++i) rest.add_document();
  EXPECT_EQ(rest.check(), YamlLimit::Documents);
  for (std::size_t i = 0; i <= kYamlMaxAnchors; ++i) rest.add_anchor();
  EXPECT_EQ(rest.check(), YamlLimit::Anchors);
}

TEST(YamlBudget, DepthFailsAtLevel65WhenTheStartArrives) {
  // 64 levels are fine, the 65th is refused at its own position.
  EXPECT_EQ(skip(repeat("[", 64) + repeat("]", 64)), "ok");
  EXPECT_EQ(skip(repeat("[", 65) + repeat("]", 65)),
            "budget breached: nesting depth 65 exceeds the limit of 64 at line 1 column 65");
  // 10,000 nested flow collections fail at level 65 before the rest is read:
  // the error is the budget's, not the parser's complaint about the end.
  EXPECT_EQ(skip(repeat("[", 10000)),
            "budget breached: nesting depth 65 exceeds the limit of 64 at line 1 column 65");
  EXPECT_EQ(skip(repeat("{a: ", 10000)),
            "budget breached: nesting depth 65 exceeds the limit of 64 at line 1 column 257");
  // Block style: one level per line.
  std::string block;
  for (int i = 0; i < 10000; ++i) block += std::string(static_cast<std::size_t>(i), ' ') + "a:\n";
  EXPECT_EQ(skip(block),
            "budget breached: nesting depth 65 exceeds the limit of 64 at line 65 column 65");
  // An alias replayed deep counts its own levels.
  EXPECT_EQ(skip("a: &x " + repeat("[", 40) + repeat("]", 40) + "\nb: " + repeat("[", 30) + "*x" +
                 repeat("]", 30)),
            "budget breached: nesting depth 65 exceeds the limit of 64 at line 1 column 40");
}

TEST(YamlBudget, HostileTextsFailQuickly) {
  // Billion laughs: every level doubles ten times; the replay limit ends it.
  std::string laughs = "a: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  for (char c = 'b'; c <= 'j'; ++c) {
    laughs += std::string(1, c) + ": &" + c + " [";
    for (int i = 0; i < 10; ++i) laughs += std::string(i ? ", *" : "*") + static_cast<char>(c - 1);
    laughs += "]\n";
  }
  EXPECT_EQ(skip(laughs).substr(0, 80),
            "alias replay limit exceeded: 1000001 replayed events exceed the limit of 1000000");
  // Many aliases of one anchor break the ratio.
  EXPECT_EQ(skip("a: &a x\nb: [" + repeat("*a, ", 200) + "*a]"),
            "budget breached: alias to anchor ratio: 100 aliases for 1 anchors exceeds the limit "
            "of 10 aliases per anchor at line 2 column 401");
  // 100,000 anchors.
  std::string anchors = "[";
  for (int i = 0; i < 100000; ++i) anchors += "&a" + std::to_string(i) + " x, ";
  EXPECT_EQ(skip(anchors + "y]").substr(0, 62),
            "budget breached: anchors 50001 exceeds the limit of 50000 at l");
  // Scalars of more than 64 MiB together.
  const std::string big(40 * 1024 * 1024, 'x');
  EXPECT_EQ(skip("[" + big + ", " + big + "]").substr(0, 60),
            "budget breached: scalar bytes 83886080 exceeds the limit of ");
  // Replayed scalars count as scalar bytes: a large anchored text used
  // through many aliases cannot multiply the memory of a load.
  const std::string half(8 * 1024 * 1024, 'x');
  EXPECT_EQ(skip("a: &a " + half + "\nb: [" + repeat("*a, ", 9) + "*a]").substr(0, 60),
            "budget breached: scalar bytes 67108866 exceeds the limit of ");
  // A plain key of 1 MB: the parser's simple-key limit.
  EXPECT_EQ(skip(std::string(1024 * 1024, 'k') + ": v").substr(0, 34),
            "mapping values are not allowed in ");
  // The same key written in the explicit form is fine.
  EXPECT_EQ(skip("? " + std::string(1024 * 1024, 'k') + "\n: v"), "ok");
  // Invalid UTF-8, a NUL byte, a byte-order mark in the middle of a line.
  EXPECT_EQ(skip("a: \xc3\x28"), "invalid trailing UTF-8 octet at line 1 column 5");
  EXPECT_EQ(skip(std::string("a: b\0c", 6)), "control characters are not allowed at line 1 column 5");
  // A byte-order mark after the start: between tokens the parser refuses
  // it; inside a scalar it is the character U+FEFF.
  EXPECT_EQ(skip("a: 1\n\xef\xbb\xbf" "b: 2"),
            "did not find expected key while parsing a block mapping at line 2 column 2");
  EXPECT_EQ(skip("a: b\xef\xbb\xbf" "c"), "ok");
  // Two documents.
  EXPECT_EQ(skip("a: 1\n--- \nb: 2").substr(0, 36), "multiple YAML documents detected; a ");
  // More nodes than the budget.
  EXPECT_EQ(skip("[" + repeat("1,", 260000) + "1]").substr(0, 57),
            "budget breached: nodes 250001 exceeds the limit of 250000");
  // Comments count when the text holds a number sign.
  const std::string comment = "# " + std::string(1024 * 1024, 'c') + "\n";
  EXPECT_EQ(skip("a: 1\n" + repeat(comment, 65) + "b: 2").substr(0, 63),
            "budget breached: comment bytes 68157570 exceeds the limit of 67");
  EXPECT_EQ(skip("a: 1 # note\nb: '# not a comment'\n"), "ok");
}

// `n` %TAG directives with distinct handles, each followed by one of
// `separators` in turn.
std::string tag_directives(std::size_t n, const std::vector<std::string>& separators = {"\n"}) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += "%TAG !t" + std::to_string(i) + "! tag:example.com,2024:" +
           separators[i % separators.size()];
  }
  return out;
}

TEST(YamlBudget, DirectivesAreCountedBeforeTheParserTakesThem) {
  const std::string breached = "budget breached: directives 101 exceeds the limit of 100 at line ";
  EXPECT_EQ(skip(tag_directives(100) + "--- {}"), "ok");
  EXPECT_EQ(skip("%YAML 1.1\n" + tag_directives(99) + "--- {}"), "ok");
  EXPECT_EQ(skip(tag_directives(101) + "--- {}"), breached + "101 column 1");
  EXPECT_EQ(skip("%YAML 1.1\n" + tag_directives(100) + "--- {}"), breached + "101 column 1");
  // 40,000 directives would cost the parser seconds; the count refuses them
  // at once.
  EXPECT_EQ(skip(tag_directives(40000) + "--- {}"), breached + "101 column 1");
  // Between directives the parser passes over blank and comment lines,
  // every kind of line break, and tabs on the line after a directive: so
  // does the count.
  const std::vector<std::string> separators = {
      "\n", "\r\n", "\r", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9", "\n\n", "\n  \n",
      "\n# c\n", "\n   # c\n", " # c\n", "\t# c\n", "\n\t# c\n", "\n\t\n", "\n\xEF\xBB\xBF# c\n"};
  EXPECT_EQ(skip(tag_directives(100, separators) + "--- {}"), "ok");
  EXPECT_EQ(skip(tag_directives(101, separators) + "--- {}").substr(0, breached.size()), breached);
  // After a document, with or without "..." markers, the next document's
  // directives come before its start (and the second document is refused).
  EXPECT_EQ(skip("a: 1\n" + tag_directives(40000) + "--- b"), breached + "102 column 1");
  EXPECT_EQ(skip("a: 1\n...\n... # end\n# c\n" + tag_directives(40000) + "--- b"),
            breached + "105 column 1");
  EXPECT_EQ(skip("a: 1\n" + tag_directives(100) + "--- b").substr(0, 33),
            "multiple YAML documents detected;");
  // The directives of all prologues count together.
  EXPECT_EQ(skip(tag_directives(60) + "---\na: 1\n" + tag_directives(41) + "--- b"),
            breached + "103 column 1");
  // Lines that start with "%" inside a scalar are no directives.
  const std::string percent_lines = repeat("%TAG !a! b\n", 200);
  EXPECT_EQ(skip("k: \"x\n" + percent_lines + "\""), "ok");
  EXPECT_EQ(skip("x\n" + percent_lines), "ok");
  EXPECT_EQ(skip("k: 'x\n" + percent_lines + "'"), "ok");
}

TEST(YamlBudget, InputSizeIsTestedFirst) {
  const std::string huge(kYamlMaxInputBytes + 1, ' ');
  YamlReader r(huge);
  EXPECT_FALSE(r.begin_document());
  EXPECT_EQ(r.error().render(), "input size limit of 268435456 bytes exceeded");
}

TEST(YamlBudget, MergeKeysAreCounted) {
  // Inline merge values, so that no alias ratio stands in the way.
  std::string many = "l:\n";
  for (std::size_t i = 0; i <= kYamlMaxMergeKeys; ++i) {
    many += "- {<<: {x: 1}}\n";
  }
  EXPECT_EQ(skip(many).substr(0, 60),
            "budget breached: merge keys 10001 exceeds the limit of 10000");
}

}  // namespace
}  // namespace tavrolink::cassette::format
