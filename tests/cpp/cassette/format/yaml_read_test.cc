// The whole message of a failed load: the reader's text, its position and
// the lines of the cassette around it.
#include "cassette/format/yaml_read.h"

#include <string>

#include <gtest/gtest.h>

namespace tavrolink::cassette::format {
namespace {

std::string message_of(std::string_view text) {
  protocol::Result<Cassette> r = read_yaml_cassette(text);
  if (r.ok()) return "loaded";
  return r.error().message;
}

TEST(YamlLoadError, ShowsTheLinesAroundThePosition) {
  struct Row {
    std::string text;
    std::string message;
  } rows[] = {
      {"version: 1\ninteractions:\n- 5\n",
       "YAML parse error: expected mapping start at line 3 column 3\n"
       "2 | interactions:\n"
       "3 | - 5\n"
       "  |   ^"},
      // The first line has no line before it.
      {"- 1\n",
       "YAML parse error: expected mapping start at line 1 column 1\n"
       "1 | - 1\n"
       "  | ^"},
      // libyaml's own syntax errors, a carriage return before the line feed.
      {"a: [1, 2\r\n",
       "YAML parse error: did not find expected ',' or ']' while parsing a flow sequence"
       " at line 2 column 1\n"
       "1 | a: [1, 2\n"
       "2 | \n"
       "  | ^"},
      // The gutter is as wide as the largest line number shown.
      {std::string(9, '\n') + "interactions: x\n",
       "YAML parse error: expected sequence start at line 10 column 15\n"
       " 9 | \n"
       "10 | interactions: x\n"
       "   |               ^"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(message_of(row.text), row.message) << row.text;
  }
}

TEST(YamlLoadError, LongLinesAreCutAndFarColumnsHaveNoCaret) {
  const std::string text = "interactions: " + std::string(1000, 'x') + "\n";
  const std::string message = message_of(text);
  const std::string shown = "1 | interactions: " + std::string(160 - 14, 'x');
  EXPECT_NE(message.find(shown + "\n"), std::string::npos) << message;
  // A position past the shown characters gets no caret line.
  const std::string far = "a: " + std::string(300, 'y') + " [\n";
  EXPECT_EQ(message_of(far).find('^'), std::string::npos) << message_of(far);
}

}  // namespace
}  // namespace tavrolink::cassette::format
