// Conversions between the model records (protocol/http.h, cassette/store.h)
// and the stored records of a YAML cassette (raw_records.h): how bodies are
// stored, how header maps are ordered, and where binary-scalar markers left
// by the reader's `!!binary` pre-pass turn back into bytes. None of these
// fails; all are pure functions of their arguments.
#ifndef TAVROLINK_CASSETTE_FORMAT_CONVERSIONS_H_
#define TAVROLINK_CASSETTE_FORMAT_CONVERSIONS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cassette/format/raw_records.h"
#include "cassette/store.h"
#include "protocol/http.h"

namespace tavrolink::cassette::format {

// The byte strings lifted out of one YAML text by the `!!binary` pre-pass,
// numbered from 0.
using BinaryScalarTable = std::vector<std::string>;

// Marker of table entry N: this prefix, N in decimal, then kBinaryMarkerSuffix.
inline constexpr std::string_view kBinaryMarkerPrefix = "__tavrolink@binary@scalar@";
inline constexpr std::string_view kBinaryMarkerSuffix = "__";

// Writing.
// The stored form of `cassette` with its HTTP interactions in `order`
// (indices at or past the end are skipped), gRPC and WebSocket interactions
// in stored order; played flags, recording and the lookup index are dropped.
RawCassette cassette_to_raw_cassette(const Cassette& cassette,
                                     const std::vector<std::uint64_t>& order);
// The stored form of HTTP interaction `index`, or nothing past the end.
std::optional<RawInteraction> http_interaction_to_raw(const Cassette& cassette,
                                                      std::uint64_t index);
// The stored form of cassette/stored_body.h: its type, and its content as a
// string (text, hex) or the JSON value; none has no content.
RawBody body_to_raw_body(const protocol::Body& body);
RawHeaderMap headers_to_raw_headers(const protocol::HeaderMap& headers);

// Reading.
// The entry of `table` whose marker `text` is (parse_binary_marker), or
// nullptr: no marker, or a number past the table. Points into `table`.
const std::string* marker_entry(std::string_view text, const BinaryScalarTable& table);
// A fresh cassette: every played flag clear, recording off, no index. The
// bodies made from one table entry share one payload.
Cassette raw_cassette_to_cassette(RawCassette raw, const BinaryScalarTable& table);
// Takes the record over, so its texts and values move into the body.
protocol::Body raw_body_to_body(RawBody raw, const BinaryScalarTable& table);
// HTTP headers: values that are markers of table entries become the
// entry's bytes as UTF-8 (invalid sequences replaced by U+FFFD).
protocol::HeaderMap raw_headers_to_headers(RawHeaderMap raw, const BinaryScalarTable& table);
// Every name with its value list, unchanged.
protocol::HeaderMap collect_header_map(RawHeaderMap raw);
// A body given as a bare text: empty -> empty record; a marker -> "text";
// one whole JSON value -> "json"; anything else -> "text".
RawBody raw_body_from_text(std::string_view text);
// The number of a binary-scalar marker (prefix, optional "+", ASCII
// digits, suffix; the value must fit 64 bits), or nothing.
std::optional<std::uint64_t> parse_binary_marker(std::string_view text);

}  // namespace tavrolink::cassette::format

#endif  // TAVROLINK_CASSETTE_FORMAT_CONVERSIONS_H_
