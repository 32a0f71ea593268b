// The `!!binary` pre-pass and its strict base64.
#include "cassette/format/binary_prepass.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrolink::cassette::format {
namespace {

struct Row {
  const char* text;
  const char* expected;        // text to parse
  std::vector<std::string> table;
};

TEST(BinaryPrepass, TextWithoutTheTagIsTakenAsItStands) {
  const std::string text = "a: |\r\n  x\r\n";
  const BinaryPrepass p = extract_binary_scalars(text);
  EXPECT_FALSE(p.is_rebuilt);
  EXPECT_EQ(p.text().data(), text.data());  // no copy
  EXPECT_TRUE(p.table.empty());
}

TEST(BinaryPrepass, LiftsBlocksAndLeavesTheRest) {
  const Row rows[] = {
      // "hello" under a header value.
      {"h:\n- !!binary |\n  aGVsbG8=\n", "h:\n- __tavrolink@binary@scalar@0__", {"hello"}},
      // Two blocks, numbered in text order; chomping indicators and trailing
      // white space after the header.
      {"a: !!binary |-  \n  aGk=\nb: !!binary |+\t\n  aGk=\n",
       "a: __tavrolink@binary@scalar@0__\nb: __tavrolink@binary@scalar@1__", {"hi", "hi"}},
      // Base64 split over lines of different extra indentation.
      {"a: !!binary |\n    aGVs\n      bG8=\nb: 1", "a: __tavrolink@binary@scalar@0__\nb: 1",
       {"hello"}},
      // A blank line between content lines is dropped; one after the last
      // content line stays.
      {"a: !!binary |\n  aGVs\n\n  bG8=\n\nb: 1", "a: __tavrolink@binary@scalar@0__\n\nb: 1",
       {"hello"}},
      // Content not indented more than the header: an empty block.
      {"a: !!binary |\nb: 1", "a: __tavrolink@binary@scalar@0__\nb: 1", {""}},
      // Blocks that do not decode stay as they stand.
      {"a: !!binary |\n  aGk\nb: 1", "a: !!binary |\n  aGk\nb: 1", {}},
      {"a: !!binary |\n  a*k=\n", "a: !!binary |\n  a*k=", {}},
      {"a: !!binary |\n  aGk=\n  # note\n", "a: !!binary |\n  aGk=\n  # note", {}},
      {"a: !!binary |\n  aGl=\n", "a: !!binary |\n  aGl=", {}},  // trailing bits set
      // Not headers: an indentation indicator, the folded style, one line.
      {"a: !!binary |2\n  aGk=\n", "a: !!binary |2\n  aGk=", {}},
      {"a: !!binary >\n  aGk=\n", "a: !!binary >\n  aGk=", {}},
      {"a: !!binary >-\n  aGk=\n", "a: !!binary >-\n  aGk=", {}},
      {"a: !!binary aGk=\n", "a: !!binary aGk=", {}},
      // The content of another block scalar is not searched.
      {"a: |\n  !!binary |\n  aGk=\nb: 1", "a: |\n  !!binary |\n  aGk=\nb: 1", {}},
      {"a: |2-\n  x: !!binary |\n    aGk=\n", "a: |2-\n  x: !!binary |\n    aGk=", {}},
      // "-2" is no block header for this pass: its lines are examined.
      {"a: |-2\n  x: !!binary |\n    aGk=\n", "a: |-2\n  x: __tavrolink@binary@scalar@0__", {"hi"}},
      // Carriage returns before line feeds go; no final line feed.
      {"a: !!binary |\r\n  aGk=\r\nb: 1\r\n", "a: __tavrolink@binary@scalar@0__\nb: 1", {"hi"}},
      // No space between the colon and the tag.
      {"a:!!binary |\n  aGk=\n", "a:__tavrolink@binary@scalar@0__", {"hi"}},
      // Unicode white space counts as indentation (U+3000 here).
      {"a: !!binary |\n\xe3\x80\x80" "aGk=\n", "a: __tavrolink@binary@scalar@0__", {"hi"}},
  };
  for (const Row& row : rows) {
    const BinaryPrepass p = extract_binary_scalars(row.text);
    EXPECT_EQ(p.text(), row.expected) << row.text;
    EXPECT_EQ(p.table, row.table) << row.text;
  }
}

TEST(BinaryPrepass, StrictBase64) {
  const std::pair<const char*, const char*> good[] = {
      {"", ""}, {"aGk=", "hi"}, {"aGVsbG8=", "hello"}, {"YQ==", "a"}, {"YWJj", "abc"},
      {"+/+/", "\xfb\xff\xbf"}};
  for (const auto& [in, out] : good) {
    std::string bytes;
    EXPECT_TRUE(decode_base64_strict(in, &bytes)) << in;
    EXPECT_EQ(bytes, out) << in;
  }
  for (const char* bad : {"aGk", "aGk==", "a===", "====", "YR==", "aGk= ", " aGk=", "aG=k",
                          "aGk=aGk=", "a-k=", "YWJ\n"}) {
    std::string bytes = "keep";
    EXPECT_FALSE(decode_base64_strict(bad, &bytes)) << bad;
    EXPECT_EQ(bytes, "keep") << bad;
  }
  // YAML's binary type ignores white space and line breaks, nothing else.
  std::string bytes;
  EXPECT_TRUE(decode_base64_yaml(" aG\n VsbG8=\r\n\t", &bytes));
  EXPECT_EQ(bytes, "hello");
  EXPECT_FALSE(decode_base64_yaml("aGk=#", &bytes));
}

}  // namespace
}  // namespace tavrolink::cassette::format
