// The resource limits under which every YAML cassette is read. The writer
// refuses to produce a text that breaks one of them, since such a file could
// never be loaded again; the reader enforces them on every load. Both count
// through YamlBudget (yaml_budget.h).
#ifndef TAVROLINK_CASSETTE_FORMAT_YAML_LIMITS_H_
#define TAVROLINK_CASSETTE_FORMAT_YAML_LIMITS_H_

#include <cstddef>
#include <cstdint>

namespace tavrolink::cassette::format {

// Bytes of a cassette text at most (256 MiB), counted on the file's own
// bytes before the `!!binary` pre-pass: bounds the read, the pre-pass and
// the parser's buffers.
inline constexpr std::size_t kYamlMaxInputBytes = 268435456;
// Parser events (node starts and ends, scalars, aliases) of one text: bounds
// the work of a load whatever the shape of the text.
inline constexpr std::size_t kYamlMaxEvents = 1000000;
// Nodes of all kinds (scalars, mappings, sequences, aliases; keys included):
// bounds the records built from one text (about 5,000 interactions).
inline constexpr std::size_t kYamlMaxNodes = 250000;
// Bytes of all scalar values together (64 MiB): bounds the texts copied out.
inline constexpr std::size_t kYamlMaxScalarBytes = 67108864;
// Bytes of all comments together (64 MiB), counted only when the text holds
// a number sign.
inline constexpr std::size_t kYamlMaxCommentBytes = 67108864;
// Mappings and sequences nested in each other; the top mapping is level 1.
// Bounds the recursion of every reader; records use only a handful.
inline constexpr int kYamlMaxDepth = 64;
// Flow collections nested in each other, beyond which the text fails with
// "recursion limit exceeded" (the depth limit above comes first).
inline constexpr int kYamlMaxFlowDepth = 255;
// Alias nodes and anchored nodes of one text: bound the anchor store.
inline constexpr std::size_t kYamlMaxAliases = 50000;
inline constexpr std::size_t kYamlMaxAnchors = 50000;
// From this many aliases on, at most kYamlMaxAliasesPerAnchor aliases for
// each anchor: a few anchors multiplied through many aliases is an attack.
inline constexpr std::size_t kYamlAliasRatioFrom = 100;
inline constexpr std::size_t kYamlMaxAliasesPerAnchor = 10;
// Documents in the stream (only one is accepted in the end).
inline constexpr std::size_t kYamlMaxDocuments = 1024;
// Merge entries ("<<") of one text.
inline constexpr std::size_t kYamlMaxMergeKeys = 10000;
// Events replayed for aliases in total, and aliases replayed inside
// replayed nodes at most this deep: bound the expansion of alias bombs.
inline constexpr std::size_t kYamlMaxReplayedEvents = 1000000;
inline constexpr std::size_t kYamlMaxReplayDepth = 64;
// Directives (%YAML and %TAG lines) before the documents of one text.
// libyaml compares each %TAG with every earlier one of its document before
// the document starts, work that grows with the square of their number
// (40,000 take seconds) and yields no event the budget above could count.
// A cassette needs none; 100 is generous.
inline constexpr std::size_t kYamlMaxDirectives = 100;
// A key written without "? " must end (its ":" reached) within this many
// characters of its start (the parser's own limit).
inline constexpr std::size_t kYamlMaxSimpleKeyChars = 1024;

}  // namespace tavrolink::cassette::format

#endif  // TAVROLINK_CASSETTE_FORMAT_YAML_LIMITS_H_
