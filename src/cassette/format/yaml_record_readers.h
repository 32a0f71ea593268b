// The readers of every stored YAML record, on the reader core of
// yaml_reader.h and yaml_records.h: the document's top mapping, the HTTP
// interaction list with its request and response records and their lenient
// field readers (status, headers, bodies in the forms other record-and-replay
// tools write), and the gRPC and WebSocket records with their typed
// {type, content} bodies and metadata maps.
//
// Each reader reads the reader's front node (a whole value with everything
// nested in it) into its output and returns true, or returns false once the
// reader has failed; the first failure is kept in the reader with its
// message and position, and what the output holds then is unspecified. A
// load owns its reader and outputs; nothing is shared between loads.
#ifndef TAVROLINK_CASSETTE_FORMAT_YAML_RECORD_READERS_H_
#define TAVROLINK_CASSETTE_FORMAT_YAML_RECORD_READERS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "cassette/format/raw_records.h"
#include "cassette/format/yaml_reader.h"

namespace tavrolink::cassette::format {

// Expectation texts of the lenient HTTP field readers' type errors.
inline constexpr std::string_view kExpectHeaderMap = "a header mapping";
inline constexpr std::string_view kExpectHeaderValues = "a header value or list of header values";
inline constexpr std::string_view kExpectBody = "a body string, mapping, or null";
inline constexpr std::string_view kExpectStatus =
    "a status number or a VCR {code, message} mapping";
// The element text of a gRPC metadata or WebSocket header value list.
inline constexpr std::string_view kExpectString = "a string";
inline constexpr std::string_view kInvalidStatusNumber = "invalid status number";
inline constexpr std::string_view kVcrStatusMissingCode = "VCR status missing 'code' field";

// The top node of the document: a null-like scalar gives version 1 and no
// interactions; a mapping is read as the cassette; anything else fails with
// "expected mapping start".
bool read_raw_cassette_value(YamlReader& r, RawCassette* out);

// Lists under the root keys: null-like gives the empty list, a sequence its
// records in document order; a `!!binary` scalar of bytes fails on its first
// byte ("invalid type: integer `{}`, expected struct ..."); anything else
// fails with "expected sequence start".
bool read_raw_interaction_list_value(YamlReader& r, std::vector<RawInteraction>* out);
bool read_raw_grpc_interaction_list_value(YamlReader& r, std::vector<RawGrpcInteraction>* out);
bool read_raw_ws_interaction_list_value(YamlReader& r, std::vector<RawWsInteraction>* out);

// HTTP records: a null-like value fails with "missing field `method`"
// (request) or "missing field `status`" (response); a node that is not a
// mapping with "expected mapping start".
bool read_raw_http_request_value(YamlReader& r, RawHttpRequest* out);
bool read_raw_http_response_value(YamlReader& r, RawHttpResponse* out);

// Lenient HTTP fields.
// Status: a plain integer 0..65535 ("invalid status number" outside), or a
// VCR mapping whose `code` is read as an unsigned 16-bit number ("VCR
// status missing 'code' field" without one); other nodes fail with
// "invalid type: {}, expected a status number or a VCR {code, message}
// mapping".
bool read_http_status(YamlReader& r, std::uint16_t* out);
// Headers: null-like gives no headers; a mapping of names to a value or a
// list of values (booleans and numbers made text, null-like an empty list,
// nested collections in a list dropped); other nodes fail with the
// invalid-type error naming "a header mapping".
bool read_http_headers(YamlReader& r, RawHeaderMap* out);
// Body: the {type, content} record, a VCR {string: ...} mapping, any other
// mapping as a JSON object, a text (through raw_body_from_text), or nothing
// for null-like scalars, booleans and numbers; a sequence fails with the
// invalid-type error naming "a body string, mapping, or null".
bool read_http_body(YamlReader& r, RawBody* out);

// The typed body of gRPC messages and WebSocket frames: null-like gives
// type "none" without content, a mapping the record {type, content}; any
// other node fails with "expected mapping start".
bool read_raw_body_value(YamlReader& r, RawBody* out);

// Text fields of the gRPC and WebSocket records: a scalar's text as written
// (a !!str-tagged "~" is the text "~"); null-like fails with the
// null-into-string error, a mapping or sequence with "expected string
// scalar", a typed tag with "cannot deserialize tagged scalar into string".
bool read_record_text(YamlReader& r, std::string* out);
// The same, a null-like scalar or an empty block scalar giving nothing.
bool read_optional_record_text(YamlReader& r, std::optional<std::string>* out);
// An optional JSON value: null-like or an empty block scalar give nothing.
bool read_optional_record_json(YamlReader& r, std::optional<protocol::JsonValue>* out);
// gRPC metadata and WebSocket handshake headers: null-like gives the empty
// map, a mapping of names to sequences of texts; a single scalar as a value
// fails with "expected sequence start", a sequence or scalar as the map
// with "expected mapping start".
bool read_metadata_map(YamlReader& r, RawHeaderMap* out);

}  // namespace tavrolink::cassette::format

#endif  // TAVROLINK_CASSETTE_FORMAT_YAML_RECORD_READERS_H_
