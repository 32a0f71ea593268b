// The TOML parser: one document text to the value tree of toml_value.h.
//
// Accepts TOML 1.0 and, in basic and multi-line basic strings, the escapes
// \e (U+001B) and \xHH (U+0000 to U+00FF) of TOML 1.1. Integers are kept
// up to 128 bits (signed, or unsigned for positive values) so that readers
// can report wider-than-64-bit values as values of the wrong type; wider
// ones are refused here. Keeps no state between calls; any thread may call.
#ifndef TAVROLINK_CASSETTE_FORMAT_TOML_TOML_PARSER_H_
#define TAVROLINK_CASSETTE_FORMAT_TOML_TOML_PARSER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "cassette/format_toml/toml_value.h"

namespace tavrolink::cassette::format_toml {

// Arrays, inline tables and tables (by headers or dotted keys) nest at
// most this deep: the parser and every reader of the tree recurse once per
// level, and this bound keeps that far inside any thread's stack.
inline constexpr int kTomlMaxNesting = 128;

inline constexpr std::string_view kTomlDuplicateKey = "duplicate key";

// Which values a parse keeps in the tree.
enum class TomlKeep : std::uint8_t {
  All,  // every value
  // What deserialize_toml_cassette (toml_deserialize.h) reads. Values it
  // never reaches (under keys no record defines, containers where a string
  // or an integer stands, array elements past a record's fields or after
  // one that fails reading) are checked as fully as with All, then dropped
  // or kept as a value of the same type and span without content. Reading
  // the cassette from such a tree gives the same records, or the same
  // failure, as from the whole tree; the tree holds little more than the
  // records and the keys of tables that later lines may add to.
  CassetteRecords,
};

// Where parsing stopped and why; span offsets are into the parsed text.
struct TomlParseError {
  TomlSpan span;
  std::string message;
};

// The text without a leading byte-order mark (EF BB BF), a view into `text`.
std::string_view strip_byte_order_mark(std::string_view text);

// Parses one whole document (a byte-order mark is not skipped here) into
// an empty *document. On success returns true and document->root() is the
// top-level table, whose span covers the whole text. On failure returns false with the first fault in
// *error: "duplicate key" for a key, table or array of tables defined a
// second time, a short description for any other fault (invalid UTF-8,
// syntax, a value out of range, nesting deeper than kTomlMaxNesting);
// the document is then unspecified. Success, and the fault reported, do
// not depend on `keep`.
bool parse_toml(std::string_view text, TomlDocument* document, TomlParseError* error,
                TomlKeep keep = TomlKeep::All);

}  // namespace tavrolink::cassette::format_toml

#endif  // TAVROLINK_CASSETTE_FORMAT_TOML_TOML_PARSER_H_
