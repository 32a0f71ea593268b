#include "cassette/format/yaml_read.h"

#include <string>

namespace tavrolink::cassette::format {

protocol::Result<Cassette> read_yaml_cassette(std::string_view text) {
  return protocol::make_error(protocol::ErrorKind::Parse,
                              std::string(kYamlParseErrorPrefix) + "the YAML reader is not built yet");
}

}  // namespace tavrolink::cassette::format
