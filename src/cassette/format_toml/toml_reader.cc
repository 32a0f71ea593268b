#include "cassette/format_toml/toml_reader.h"

#include <string>

namespace tavrolink::cassette::format_toml {

protocol::Result<Cassette> read_toml_cassette(std::string_view text) {
  return protocol::make_error(protocol::ErrorKind::Parse,
                              std::string(kTomlParseErrorPrefix) + "the TOML reader is not built yet");
}

}  // namespace tavrolink::cassette::format_toml
