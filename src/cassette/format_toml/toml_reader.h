// The TOML cassette reader: the text of a TOML cassette file (HTTP
// interactions only) to a fresh cassette. Keeps no state between calls; any
// thread may call it.
#ifndef TAVROLINK_CASSETTE_FORMAT_TOML_TOML_READER_H_
#define TAVROLINK_CASSETTE_FORMAT_TOML_TOML_READER_H_

#include <string_view>

#include "cassette/store.h"
#include "protocol/result.h"

namespace tavrolink::cassette::format_toml {

inline constexpr std::string_view kTomlParseErrorPrefix = "TOML parse error: ";

// Reads one whole TOML cassette text; every error is of kind Parse.
protocol::Result<Cassette> read_toml_cassette(std::string_view text);

}  // namespace tavrolink::cassette::format_toml

#endif  // TAVROLINK_CASSETTE_FORMAT_TOML_TOML_READER_H_
