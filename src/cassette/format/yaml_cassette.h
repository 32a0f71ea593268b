// The YAML side of saving a cassette: the complete text of a YAML cassette
// file for a cassette and the order of its HTTP interactions.
//
// Layout: `version`, `interactions` (always; "[]" when empty), then
// `grpc_interactions` and `ws_interactions` when not empty; each record's
// keys in their fixed order, optional keys (recorded_at, json_debug) only
// when present. Any thread may call it; the cassette is only read.
#ifndef TAVROLINK_CASSETTE_FORMAT_YAML_CASSETTE_H_
#define TAVROLINK_CASSETTE_FORMAT_YAML_CASSETTE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cassette/store.h"
#include "protocol/result.h"

namespace tavrolink::cassette::format {

inline constexpr std::string_view kYamlSerializeErrorPrefix = "YAML serialize error: ";

// Returns the whole text (ending with a line feed), HTTP interactions in
// `order` (indices at or past the end skipped; the save frame passes only
// permutations). Fails with Parse "YAML serialize error: {}" when the text
// could not be read back: it would break one of the reader's limits
// (nodes, scalar bytes, nesting depth, input size), a text is not valid
// UTF-8, or a JSON number is not finite. No text is returned then.
protocol::Result<std::string> write_yaml_cassette(const Cassette& cassette,
                                                  const std::vector<std::uint64_t>& order);

}  // namespace tavrolink::cassette::format

#endif  // TAVROLINK_CASSETTE_FORMAT_YAML_CASSETTE_H_
