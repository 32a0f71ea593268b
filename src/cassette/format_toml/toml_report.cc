#include "cassette/format_toml/toml_report.h"

#include <algorithm>

#include "protocol/unicode.h"

namespace tavrolink::cassette::format_toml {
namespace {

// Characters (UTF-8 lead bytes and stray bytes) in s.
std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Characters of a line shown in a report; a longer line is shown as a
// window of this many characters around the column, so that a fault deep
// in a huge line gives a short message.
constexpr std::size_t kReportLineChars = 160;
// Stands for the characters of a line left out of the window.
constexpr std::string_view kCutMark = "...";

// The byte offset in s after skipping `chars` characters from `from`.
std::size_t skip_chars(std::string_view s, std::size_t from, std::size_t chars) {
  std::size_t i = from;
  while (i < s.size()) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == 0) return i;
      --chars;
    }
    ++i;
  }
  return i;
}

// The shown text of a line and where on it the column (0-based, in
// characters) stands: the whole line when short, else a window of
// kReportLineChars characters holding the column, each cut side marked.
struct ShownLine {
  std::string text;
  std::size_t column = 0;  // characters before the column in `text`
  std::size_t room = 0;    // characters from the column to the end of the window
};

ShownLine show_line(std::string_view line, std::size_t column) {
  const std::size_t total = char_count(line);
  if (total <= kReportLineChars) {
    return ShownLine{protocol::utf8_lossy(line), column, total - std::min(column, total)};
  }
  std::size_t first = column > kReportLineChars / 2 ? column - kReportLineChars / 2 : 0;
  first = std::min(first, total - kReportLineChars);
  const std::size_t begin = skip_chars(line, 0, first);
  const std::size_t end = skip_chars(line, begin, kReportLineChars);
  ShownLine shown;
  if (first > 0) shown.text = kCutMark;
  shown.text += protocol::utf8_lossy(line.substr(begin, end - begin));
  if (end < line.size()) shown.text += kCutMark;
  shown.column = (first > 0 ? kCutMark.size() : 0) + (column - first);
  shown.room = first + kReportLineChars - std::min(column, first + kReportLineChars);
  return shown;
}

}  // namespace

std::string render_toml_report(std::string_view text, TomlSpan span, std::string_view message) {
  const std::size_t start = std::min(span.start, text.size());
  const std::size_t end = std::max(start, std::min(span.end, text.size()));
  std::size_t first = 0;
  if (start > 0) {
    const std::size_t previous_break = text.rfind('\n', start - 1);
    if (previous_break != std::string_view::npos) first = previous_break + 1;
  }
  std::size_t last = text.find('\n', first);
  if (last == std::string_view::npos) last = text.size();
  std::string_view line = text.substr(first, last - first);
  if (line.ends_with('\r')) line.remove_suffix(1);
  const std::size_t line_number =
      1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + first, '\n'));
  const std::size_t column = 1 + char_count(text.substr(first, start - first));
  const std::size_t on_line_end = std::min(end, first + line.size());
  const ShownLine shown = show_line(line, column - 1);
  std::size_t carets = on_line_end > start ? char_count(text.substr(start, on_line_end - start)) : 0;
  carets = std::min(carets, shown.room);
  if (carets == 0) carets = 1;

  const std::string number = std::to_string(line_number);
  const std::string pad(number.size() + 1, ' ');
  std::string out = "TOML parse error at line " + number + ", column " + std::to_string(column) + "\n";
  out += pad + "|\n";
  out += number + " | " + shown.text + "\n";
  out += pad + "|" + std::string(shown.column + 1, ' ') + std::string(carets, '^') + "\n";
  out.append(message);
  out.push_back('\n');
  return out;
}

}  // namespace tavrolink::cassette::format_toml
