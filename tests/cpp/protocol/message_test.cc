// The message formatter: places filled left to right in one pass, arguments
// never searched for places, missing and extra arguments.
#include "protocol/message.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrolink::protocol {
namespace {

TEST(MessageTest, FillsPlacesLeftToRightInOnePass) {
  const struct {
    std::string_view pattern;
    std::string_view first;
    std::string_view second;
    std::string expected;
  } kRows[] = {
      {"invalid type: {}, expected {}", "string \"x\"", "a map",
       "invalid type: string \"x\", expected a map"},
      // An argument holding "{}" keeps it; the next argument takes the next
      // place of the pattern.
      {"invalid type: {}, expected {}", "string \"{}\"", "a header mapping",
       "invalid type: string \"{}\", expected a header mapping"},
      {"invalid type: {}, expected {}", "a", "{}", "invalid type: a, expected {}"},
      {"invalid type: {}, expected {}", "{}{}", "{", "invalid type: {}{}, expected {"},
      {"{}{}", "}", "{", "}{"},
      {"{} and {}", "", "", " and "},
      // Braces that are no place stay.
      {"{ {} }", "x", "y", "{ x }"},
      {"{x} {}", "a", "b", "{x} a"},
      {"no places", "a", "b", "no places"},
      {"", "a", "b", ""},
  };
  for (const auto& row : kRows) {
    EXPECT_EQ(format_message(row.pattern, {row.first, row.second}), row.expected)
        << row.pattern << " | " << row.first << " | " << row.second;
  }
}

TEST(MessageTest, MissingArgumentsLeaveTheirPlacesAndExtraOnesAreDropped) {
  EXPECT_EQ(format_message("{} of {} at {}", {"1", "{}"}), "1 of {} at {}");
  EXPECT_EQ(format_message("{}", {}), "{}");
  EXPECT_EQ(format_message("budget breached: {}", {"a {}", "b", "c"}), "budget breached: a {}");
  EXPECT_EQ(format_message("{}{}", {std::string(3, '{'), std::string(3, '}')}), "{{{}}}");
}

}  // namespace
}  // namespace tavrolink::protocol
