// The TOML cassette writer: the complete text of a TOML cassette file for a
// cassette holding HTTP interactions only. Any thread may call it; the
// cassette is only read.
#ifndef TAVROLINK_CASSETTE_FORMAT_TOML_TOML_WRITER_H_
#define TAVROLINK_CASSETTE_FORMAT_TOML_TOML_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cassette/store.h"
#include "protocol/result.h"

namespace tavrolink::cassette::format_toml {

inline constexpr std::string_view kTomlRefusesOtherKinds =
    "TOML cassettes cannot store gRPC or WebSocket interactions; use YAML";
inline constexpr std::string_view kTomlSerializeErrorPrefix = "TOML serialize error: ";

// Returns the document text: `version`, then one `[[interactions]]` group
// of five sections per HTTP interaction in `order` (indices past the end
// skipped), or `interactions = []` when there is none to write. Fails with
// InvalidValue kTomlRefusesOtherKinds, before any other work, when the
// cassette holds a gRPC or WebSocket interaction; with Parse
// "TOML serialize error: {}" when a text is not valid UTF-8, a JSON body
// holds a non-finite number, or a JSON body nests deeper than the JSON
// reader accepts (none could be read back; the depth message names the
// body and the interaction's position in the file).
protocol::Result<std::string> write_toml_cassette(const Cassette& cassette,
                                                  const std::vector<std::uint64_t>& order);

// Appends `text` in the first TOML string form that can hold it: basic,
// literal, multi-line basic, multi-line literal, then escaped multi-line
// basic (texts with a line feed) or escaped basic.
// Precondition: `text` is valid UTF-8.
void append_toml_string(std::string_view text, std::string* out);
// Appends a header name as a key: bare, literal or basic string.
void append_toml_key(std::string_view name, std::string* out);

}  // namespace tavrolink::cassette::format_toml

#endif  // TAVROLINK_CASSETTE_FORMAT_TOML_TOML_WRITER_H_
