// The YAML side of loading a cassette: the text of a YAML cassette file to a
// fresh cassette (every played flag clear, recording off, no lookup index).
// A load owns its parser and buffers and shares nothing; any thread may call
// it.
#ifndef TAVROLINK_CASSETTE_FORMAT_YAML_READ_H_
#define TAVROLINK_CASSETTE_FORMAT_YAML_READ_H_

#include <cstddef>
#include <string_view>

#include "cassette/store.h"
#include "protocol/result.h"

namespace tavrolink::cassette::format {

inline constexpr std::string_view kYamlParseErrorPrefix = "YAML parse error: ";

// Reads one whole YAML cassette text. Fails with Parse
// "YAML parse error: {}" around the reader's message, which names line and
// column where the fault has a position.
protocol::Result<Cassette> read_yaml_cassette(std::string_view text);
// The same under an input limit of `input_limit` bytes in place of the
// reader's (tests read small texts under a small limit). The limit holds
// for the text as given, before the `!!binary` pre-pass: a longer one fails
// with "YAML parse error: input size limit of N bytes exceeded" before
// anything else is done.
protocol::Result<Cassette> read_yaml_cassette(std::string_view text, std::size_t input_limit);

}  // namespace tavrolink::cassette::format

#endif  // TAVROLINK_CASSETTE_FORMAT_YAML_READ_H_
