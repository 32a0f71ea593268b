// The resource limits of a YAML cassette text: the limits the YAML reader
// (yaml_read.h) holds a text to. The writer refuses to produce a text that
// breaks one of them (yaml_emitter.h counts what it writes against them),
// since such a file could not be loaded again.
#ifndef TAVROLINK_CASSETTE_FORMAT_YAML_LIMITS_H_
#define TAVROLINK_CASSETTE_FORMAT_YAML_LIMITS_H_

#include <cstddef>
#include <cstdint>

namespace tavrolink::cassette::format {

// Bytes of input text read at most (256 MiB).
inline constexpr std::size_t kYamlMaxInputBytes = 268435456;
// Parser events (node starts and ends, scalars, aliases) of one text.
inline constexpr std::size_t kYamlMaxEvents = 1000000;
// Nodes of all kinds (scalars, mappings, sequences; keys included).
inline constexpr std::size_t kYamlMaxNodes = 250000;
// Bytes of all scalar values together (64 MiB).
inline constexpr std::size_t kYamlMaxScalarBytes = 67108864;
// Mappings and sequences nested in each other; the top mapping is level 1.
inline constexpr int kYamlMaxDepth = 64;
// A key written without "? " must end (its ":" reached) within this many
// characters of its start.
inline constexpr std::size_t kYamlMaxSimpleKeyChars = 1024;

}  // namespace tavrolink::cassette::format

#endif  // TAVROLINK_CASSETTE_FORMAT_YAML_LIMITS_H_
