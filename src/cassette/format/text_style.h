// How the YAML cassette writer writes one text: the choice among the
// literal block, folded block, single-quoted, plain and double-quoted forms,
// the plain-scalar test, the escapes of the double-quoted form, the line
// breaking of folded blocks, and the form of mapping keys.
//
// Every form chosen here reads back, through the cassette reader (libyaml
// events, the `!!binary` pre-pass and the plain-scalar resolver of
// scalar_resolve.h), as exactly the text written. Pure functions; any thread
// may call them.
#ifndef TAVROLINK_CASSETTE_FORMAT_TEXT_STYLE_H_
#define TAVROLINK_CASSETTE_FORMAT_TEXT_STYLE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/utf8.h"

namespace tavrolink::cassette::format {

// A single-line text longer than this many characters that could stand
// plain is written as a folded block broken near this width.
inline constexpr std::size_t kFoldWidth = 80;
// Spaces per nesting level; also the indentation indicator of a block.
inline constexpr int kIndentStep = 2;

enum class TextForm : std::uint8_t { Literal, Folded, SingleQuoted, Plain, DoubleQuoted };

// True when `text` may be written plain as a value: not a reserved word
// (null, true, yes, off, inf...), no number, no document marker, no
// indicator or blank where YAML would misread it, no ": ", no "#", no
// control or non-character, and nothing the `!!binary` pre-pass would lift;
// and the plain-scalar resolver reads it back as text.
// Precondition: `text` is valid UTF-8.
bool passes_plain_test(std::string_view text);

// The form of a value text. The text "\n" alone is double-quoted (as a
// literal block it would read back empty); two or more line feeds and
// nothing else are a "|+" literal block. `json_string` marks a JSON string
// (a body's content): one made only of spaces, tabs and line feeds with at
// least one line feed is then double-quoted rather than a literal block.
// Returns false (and leaves *form alone) when `text` is not valid UTF-8.
bool choose_value_form(std::string_view text, bool json_string, TextForm* form);

// True when a mapping key is written plain: it passes the plain-scalar test,
// holds none of , [ ] { } and is not "<<". Otherwise it is double-quoted.
// Precondition: `key` is valid UTF-8.
bool key_is_plain(std::string_view key);

// True when a line ending in `text` (after trailing white space) would be
// taken by the reader's `!!binary` pre-pass as the header of a binary block.
bool ends_like_binary_header(std::string_view text);

// Number of Unicode scalar values of valid UTF-8 `text`.
std::size_t count_chars(std::string_view text);
// Number of characters of the double-quoted form of `text`, quotes included.
std::size_t double_quoted_chars(std::string_view text);

// Appends the double-quoted form of valid UTF-8 `text`, quotes included.
void append_double_quoted(std::string_view text, std::string* out);

// Appends a literal block: the header ("|", indentation indicator, chomping
// indicator, line feed) and the content lines at `content_depth` levels.
// Precondition: choose_value_form gave Literal for `text`.
void append_literal_block(std::string_view text, int content_depth, std::string* out);

// Appends a folded block: ">-", a line feed and the text broken into lines
// of about kFoldWidth characters at `content_depth` levels.
// Precondition: choose_value_form gave Folded for `text`.
void append_folded_block(std::string_view text, int content_depth, std::string* out);

}  // namespace tavrolink::cassette::format

#endif  // TAVROLINK_CASSETTE_FORMAT_TEXT_STYLE_H_
