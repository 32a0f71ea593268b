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

// A line of more than 160 characters is shown as the 160 around the
// column, "..." marking each side cut off; the column in the first line
// of the report stays the column in the file.
TEST(TomlReport, LongLinesShownAroundTheColumn) {
  // "a = [" then digits 0-9 repeated: characters are easy to find by column.
  const auto line_of = [](std::size_t chars) {
    std::string line = "a = [";
    while (line.size() < chars) line.push_back(static_cast<char>('0' + line.size() % 10));
    return line;
  };
  const std::string exact = line_of(160);
  const std::string long_line = line_of(2000);
  const std::string euro_line = "a = \"" + [] {
    std::string s;
    for (int i = 0; i < 300; ++i) s += "\xE2\x82\xAC";
    return s;
  }() + "\"";
  const auto report = [](std::size_t column, std::string_view shown, std::size_t spaces,
                         std::size_t carets) {
    const std::string number = std::to_string(column);
    return "TOML parse error at line 1, column " + number + "\n  |\n1 | " + std::string(shown) +
           "\n  |" + std::string(spaces, ' ') + std::string(carets, '^') + "\nmsg\n";
  };
  const std::vector<ReportRow> rows = {
      // 160 characters are shown whole, as any short line.
      {exact + "\n", {4, 5}, report(5, exact, 5, 1)},
      // A fault near the start: the first 160 characters, then "...".
      {long_line + "\n", {4, 5}, report(5, long_line.substr(0, 160) + "...", 5, 1)},
      // Deep in the line: 80 characters before the column and 80 from it.
      {long_line + "\n", {1000, 1003},
       report(1001, "..." + long_line.substr(920, 160) + "...", 1 + 3 + 80, 3)},
      // At the end of the line: its last 160 characters, the caret after them.
      {long_line, {2000, 2000}, report(2001, "..." + long_line.substr(1840), 1 + 3 + 160, 1)},
      // A span longer than the window is marked to the window's end.
      {long_line + "\n", {1000, 1900},
       report(1001, "..." + long_line.substr(920, 160) + "...", 1 + 3 + 80, 80)},
      // The window counts characters and never cuts one.
      {euro_line, {5 + 3 * 200, 5 + 3 * 201},
       report(206, "..." + euro_line.substr(5 + 3 * 120, 3 * 160) + "...", 1 + 3 + 80, 1)},
  };
  for (const ReportRow& row : rows) {
    EXPECT_EQ(render_toml_report(row.text, row.span, "msg"), row.expected)
        << row.span.start << ".." << row.span.end;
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
