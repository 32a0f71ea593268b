// The TOML cassette reader: the text of a TOML cassette file (HTTP
// interactions only) to a fresh cassette. The text is parsed, then the
// records are read from it (toml_deserialize.h), each becoming its
// interaction as soon as it is read, where only single bodies can fail.
// Keeps no state between calls; any thread may call it.
#ifndef TAVROLINK_CASSETTE_FORMAT_TOML_TOML_READER_H_
#define TAVROLINK_CASSETTE_FORMAT_TOML_TOML_READER_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "cassette/format_toml/toml_records.h"
#include "cassette/store.h"
#include "protocol/result.h"

namespace tavrolink::cassette::format_toml {

inline constexpr std::string_view kTomlParseErrorPrefix = "TOML parse error: ";

// Bytes of a TOML file read at most (2 GiB). TOML sets no size limit and a
// real cassette stays far below this one; it only keeps an endless source,
// such as a path to a character device, from reading until memory is gone.
inline constexpr std::size_t kTomlMaxInputBytes = 2147483648;

// Reads one whole TOML cassette text (a leading byte-order mark skipped)
// into the cassette cassette_from_toml makes of its records. At most one
// record is held at a time besides the interactions built. Every error is
// of kind Parse and no partial cassette is returned:
// - "TOML parse error: {}" with the report of toml_report.h when the text
//   is not a TOML document, a key is defined twice, or a record is missing
//   a key or holds a value of the wrong type or range, wherever it stands
//   (before or after an interaction whose body fails);
// - otherwise the error of cassette_from_toml.
protocol::Result<Cassette> read_toml_cassette(std::string_view text);

// The cassette of the records: their version, one unplayed interaction per
// record in order (JSON bodies packed), no gRPC or WebSocket interactions,
// recording off. Fails with the error of the first interaction that fails.
protocol::Result<Cassette> cassette_from_toml(TomlCassette records);

// One interaction; `position` (from 0) names it in the errors:
// Parse "invalid TOML request body in interaction {}: {}", then the same
// for the response body, with the message of body_from_toml_fields.
protocol::Result<protocol::HttpInteraction> http_interaction_from_toml(std::size_t position,
                                                                       TomlInteraction record);

// The body stored as `body_type` and `body_content`: no content gives
// `none`; "binary" hex-decoded, "json" parsed, "text" unchanged (type names
// compared exactly). Failure messages: "invalid binary content: {}" (the
// hex decoder's message), "invalid JSON content: {}" (the JSON reader's),
// "unsupported body type: {}" (the type as written).
protocol::Result<protocol::Body> body_from_toml_fields(std::string_view body_type,
                                                       std::optional<std::string> body_content);

}  // namespace tavrolink::cassette::format_toml

#endif  // TAVROLINK_CASSETTE_FORMAT_TOML_TOML_READER_H_
