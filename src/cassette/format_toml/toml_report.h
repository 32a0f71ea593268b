// The report of a failure found while reading a TOML document: where it
// stands (line, column, the text of the line, carets under the span) and
// what it is. A pure function; safe from any thread.
#ifndef TAVROLINK_CASSETTE_FORMAT_TOML_TOML_REPORT_H_
#define TAVROLINK_CASSETTE_FORMAT_TOML_TOML_REPORT_H_

#include <string>
#include <string_view>

#include "cassette/format_toml/toml_value.h"

namespace tavrolink::cassette::format_toml {

// Five lines, each ending with a line feed:
//   TOML parse error at line {L}, column {C}
//   {pad}|
//   {L} | {the text of line L}
//   {pad}|{C spaces}{carets}
//   {message}
// L and C count from 1 (C in characters) at span.start; {pad} is one space
// more than L has digits. The carets cover the span on its first line: at
// least one, none past the end of the line unless the span starts there.
// The line is shown without its line break; bytes that are not UTF-8 are
// shown as U+FFFD. A line of more than 160 characters is shown as the 160
// around column C, with "..." for each side cut off ("...{window}..."),
// the spaces then counting to C within the window and the carets ending
// with the window. Spans past the end of `text` are taken as its end.
std::string render_toml_report(std::string_view text, TomlSpan span, std::string_view message);

}  // namespace tavrolink::cassette::format_toml

#endif  // TAVROLINK_CASSETTE_FORMAT_TOML_TOML_REPORT_H_
