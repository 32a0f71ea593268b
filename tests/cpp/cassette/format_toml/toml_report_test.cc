#include "cassette/format_toml/toml_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cassette/format_toml/toml_reader.h"

namespace tavrolink::cassette::format_toml {
namespace {

struct ReportRow {
  std::string text;
  TomlSpan span;
  std::string expected;
};

TEST(TomlReport, Layout) {
  std::string twelve_lines;
  for (int i = 1; i < 12; ++i) twelve_lines += "# line " + std::to_string(i) + "\n";
  twelve_lines += "key = 123456 # twelve\n";
  const std::size_t at12 = twelve_lines.find("123456") - 3;  // column 4
  const std::vector<ReportRow> rows = {
      {"", {0, 0}, "TOML parse error at line 1, column 1\n  |\n1 | \n  | ^\nmsg\n"},
      {"a = 1\n", {0, 6}, "TOML parse error at line 1, column 1\n  |\n1 | a = 1\n  | ^^^^^\nmsg\n"},
      {"a = 1\nb = \"x\"\n", {10, 13},
       "TOML parse error at line 2, column 5\n  |\n2 | b = \"x\"\n  |     ^^^\nmsg\n"},
      // Columns and carets count characters, not bytes.
      {"\xC3\xA9\xC3\xA9 = \xE2\x82\xAC\xE2\x82\xAC\n", {7, 13},
       "TOML parse error at line 1, column 6\n  |\n1 | \xC3\xA9\xC3\xA9 = "
       "\xE2\x82\xAC\xE2\x82\xAC\n  |      ^^\nmsg\n"},
      // A span running over several lines is marked on its first line only.
      {"a = [\n1]\n", {4, 8}, "TOML parse error at line 1, column 5\n  |\n1 | a = [\n  |     ^\nmsg\n"},
      // Carriage returns of CR LF are not shown; a span at the end of the
      // text gets one caret after the line.
      {"a = 1\r\nb", {8, 8}, "TOML parse error at line 2, column 2\n  |\n2 | b\n  |  ^\nmsg\n"},
      {"a = 1\r\n", {5, 6}, "TOML parse error at line 1, column 6\n  |\n1 | a = 1\n  |      ^\nmsg\n"},
      {"x\n", {100, 200}, "TOML parse error at line 2, column 1\n  |\n2 | \n  | ^\nmsg\n"},
      {twelve_lines, {at12, at12 + 3},
       "TOML parse error at line 12, column 4\n   |\n12 | key = 123456 # twelve\n"
       "   |    ^^^\nmsg\n"},
      {"a = \"\xFF\"", {5, 6}, "TOML parse error at line 1, column 6\n  |\n1 | a = \"\xEF\xBF\xBD\"\n"
                               "  |      ^\nmsg\n"},
  };
  for (const ReportRow& row : rows) {
    EXPECT_EQ(render_toml_report(row.text, row.span, "msg"), row.expected) << row.text;
  }
}

TEST(TomlReport, ThroughTheReader) {
  std::string text;
  for (int i = 1; i < 12; ++i) text += "\n";
  text += "version = \"abc\"\n";
  protocol::Result<Cassette> r = read_toml_cassette(text);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message,
            "TOML parse error: TOML parse error at line 12, column 11\n"
            "   |\n"
            "12 | version = \"abc\"\n"
            "   |           ^^^^^\n"
            "invalid type: string \"abc\", expected u32\n");
  // The document itself stands for the top-level record; a byte-order mark
  // is not counted in the column.
  r = read_toml_cassette("\xEF\xBB\xBFx = 1\n");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message,
            "TOML parse error: TOML parse error at line 1, column 1\n  |\n1 | x = 1\n  | ^^^^^\n"
            "missing field `version`\n");
}

}  // namespace
}  // namespace tavrolink::cassette::format_toml
