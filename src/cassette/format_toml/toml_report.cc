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
  std::size_t carets = on_line_end > start ? char_count(text.substr(start, on_line_end - start)) : 0;
  if (carets == 0) carets = 1;

  const std::string number = std::to_string(line_number);
  const std::string pad(number.size() + 1, ' ');
  std::string out = "TOML parse error at line " + number + ", column " + std::to_string(column) + "\n";
  out += pad + "|\n";
  out += number + " | " + protocol::utf8_lossy(line) + "\n";
  out += pad + "|" + std::string(column, ' ') + std::string(carets, '^') + "\n";
  out.append(message);
  out.push_back('\n');
  return out;
}

}  // namespace tavrolink::cassette::format_toml
