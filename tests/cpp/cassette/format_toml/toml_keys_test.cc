// The record keys are written to files: this pins every table, entry by
// entry, so that a rename or a reordering shows up here.
#include "cassette/format_toml/toml_keys.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace tavrolink::cassette::format_toml {
namespace {

// Pins the four key tables of the TOML cassette format: the cassette, interaction, request and
// response tables, each with its keys in order and their required and section flags. expect_table
// compares a table with the expected rows position by position, and checks that find_field returns
// each key's own index. It also checks that a lookup differing only in letter case finds nothing.
// The last two checks tie field_key, given a table and a field enumerator, to the expected key
// text.
struct KeyRow {
  std::string key;
  bool required;
  bool section;
};

void expect_table(std::span<const TomlField> table, const std::vector<KeyRow>& expected,
                  const char* name) {
  // ASSERT returns before the loop, so a table of the wrong length never has entries past its end
  // read.
  ASSERT_EQ(table.size(), expected.size()) << name;
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].key, expected[i].key) << name << " " << i;
    EXPECT_EQ(table[i].required, expected[i].required) << name << " " << expected[i].key;
    EXPECT_EQ(table[i].section, expected[i].section) << name << " " << expected[i].key;
    EXPECT_EQ(find_field(table, expected[i].key), i) << name << " " << expected[i].key;
  }
  EXPECT_EQ(find_field(table, "Method"), std::nullopt) << "keys compare exactly";
}

TEST(TomlKeys, Tables) {
  expect_table(kCassetteFields, {{"version", true, false}, {"interactions", false, true}},
               "cassette");
  expect_table(kInteractionFields,
               {{"request", true, true}, {"response", true, true}, {"recorded_at", false, false}},
               "interaction");
  expect_table(kRequestFields,
               {{"method", true, false},
                {"uri", true, false},
                {"headers", false, true},
                {"body_type", false, false},
                {"body_content", false, false}},
               "request");
  expect_table(kResponseFields,
               {{"status", true, false},
                {"headers", false, true},
                {"body_type", false, false},
                {"body_content", false, false}},
               "response");
  EXPECT_EQ(field_key(kRequestFields, RequestField::BodyContent), "body_content");
  EXPECT_EQ(field_key(kResponseFields, ResponseField::Status), "status");
}

}  // namespace
}  // namespace tavrolink::cassette::format_toml
