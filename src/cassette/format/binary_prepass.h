// The `!!binary` pre-pass of loading: lifts the base64 block scalars tagged
// `!!binary` out of a YAML text before it is parsed, decodes them into a
// BinaryScalarTable and leaves the marker of each entry in their place
// (conversions.h turns markers back into bytes where they stand as a body's
// content, the document reader into the bytes as text wherever it reads a
// text).
//
// Pure functions: a load owns its result; nothing is shared between calls.
#ifndef TAVROLINK_CASSETTE_FORMAT_BINARY_PREPASS_H_
#define TAVROLINK_CASSETTE_FORMAT_BINARY_PREPASS_H_

#include <string>
#include <string_view>

#include "cassette/format/conversions.h"

namespace tavrolink::cassette::format {

// The text to parse and the lifted bytes. text() views either the input of
// extract_binary_scalars (when it holds no "!!binary": no copy was made) or
// `rebuilt`; it is valid while the input and this value live.
struct BinaryPrepass {
  std::string_view input;
  std::string rebuilt;
  bool is_rebuilt = false;
  BinaryScalarTable table;

  std::string_view text() const { return is_rebuilt ? std::string_view(rebuilt) : input; }
};

// Lifts every block scalar whose header line ends in "!!binary |",
// "!!binary |-" or "!!binary |+" (trailing white space allowed) and whose
// gathered base64 decodes strictly; blocks that do not decode, folded blocks,
// blocks with an indentation indicator, one-line scalars and the content of
// other block scalars are left as they stand. A text holding no "!!binary"
// is returned as it stands (neither split nor copied). Once a block was
// looked at, the text is rebuilt with line feeds only and no final line
// feed; besides the table and the rebuilt text (at most the input plus one
// marker's growth per header) nothing in proportion to the text is held.
// Never fails.
BinaryPrepass extract_binary_scalars(std::string_view text);

// Strict base64: standard alphabet, "=" padding required, the text a whole
// number of four-character groups, unused low bits zero; any other byte,
// white space included, fails. Appends the bytes to *out and returns true,
// or returns false leaving *out as it was.
bool decode_base64_strict(std::string_view text, std::string* out);

// Base64 as YAML's binary type reads it: ASCII white space and line breaks
// (space, tab, CR, LF) anywhere are ignored, the rest decoded strictly.
bool decode_base64_yaml(std::string_view text, std::string* out);

}  // namespace tavrolink::cassette::format

#endif  // TAVROLINK_CASSETTE_FORMAT_BINARY_PREPASS_H_
