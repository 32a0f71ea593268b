// The key tables of the stored YAML records: every key of every record, in
// the order in which the writer writes them, with whether a reader requires
// it. The writer walks these tables and the readers map a key text to its
// field through them, so the two cannot drift apart.
//
// These names are written to cassette files: never rename or reorder a key.
// A key's field number is its position in its table; the number one past the
// last key (`table.other()`) stands for any key the record does not define.
// Constant data; any thread may read it.
#ifndef TAVROLINK_CASSETTE_FORMAT_RECORD_KEYS_H_
#define TAVROLINK_CASSETTE_FORMAT_RECORD_KEYS_H_

#include <cstddef>
#include <string_view>

namespace tavrolink::cassette::format {

struct RecordKey {
  std::string_view name;
  bool required;
};

struct RecordKeyTable {
  const RecordKey* keys;
  std::size_t size;
  // Names the record in type errors ("struct RawInteraction"); empty for
  // records that never stand as list elements.
  std::string_view expected_kind;

  std::string_view name(std::size_t field) const { return keys[field].name; }
  std::size_t other() const { return size; }
};

// Field numbers of each record (the positions in its table).
namespace cassette_keys { enum : std::size_t { kVersion, kInteractions, kGrpcInteractions, kWsInteractions, kOther }; }
namespace interaction_keys { enum : std::size_t { kRequest, kResponse, kRecordedAt, kOther }; }
namespace http_request_keys { enum : std::size_t { kMethod, kUri, kHeaders, kBody, kParsedBody, kOther }; }
namespace http_response_keys { enum : std::size_t { kStatus, kHeaders, kBody, kParsedBody, kOther }; }
namespace body_keys { enum : std::size_t { kType, kContent, kOther }; }
namespace grpc_interaction_keys { enum : std::size_t { kRequest, kResponse, kJsonDebug, kRecordedAt, kOther }; }
namespace grpc_request_keys { enum : std::size_t { kMethod, kMetadata, kBody, kOther }; }
namespace grpc_response_keys { enum : std::size_t { kStatusCode, kStatusMessage, kMetadata, kBody, kOther }; }
namespace ws_interaction_keys { enum : std::size_t { kUri, kHeaders, kFrames, kRecordedAt, kOther }; }
namespace ws_frame_keys { enum : std::size_t { kDirection, kFrameType, kBody, kOffsetMs, kOther }; }

extern const RecordKeyTable kRawCassetteKeys;
extern const RecordKeyTable kRawInteractionKeys;
extern const RecordKeyTable kRawHttpRequestKeys;
extern const RecordKeyTable kRawHttpResponseKeys;
extern const RecordKeyTable kRawBodyKeys;
extern const RecordKeyTable kRawGrpcInteractionKeys;
extern const RecordKeyTable kRawGrpcRequestKeys;
extern const RecordKeyTable kRawGrpcResponseKeys;
extern const RecordKeyTable kRawWsInteractionKeys;
extern const RecordKeyTable kRawWsFrameKeys;

// The field number of `key` in `table`: exact byte comparison (length
// first), letter case counting, nothing trimmed; table.other() for any other
// text, the empty text included. Never fails.
std::size_t field_from_str(const RecordKeyTable& table, std::string_view key);

std::size_t raw_cassette_field_from_str(std::string_view key);
std::size_t raw_interaction_field_from_str(std::string_view key);
std::size_t raw_http_request_field_from_str(std::string_view key);
std::size_t raw_http_response_field_from_str(std::string_view key);
std::size_t raw_body_field_from_str(std::string_view key);
std::size_t raw_grpc_interaction_field_from_str(std::string_view key);
std::size_t raw_grpc_request_field_from_str(std::string_view key);
std::size_t raw_grpc_response_field_from_str(std::string_view key);
std::size_t raw_ws_interaction_field_from_str(std::string_view key);
std::size_t raw_ws_frame_field_from_str(std::string_view key);

}  // namespace tavrolink::cassette::format

#endif  // TAVROLINK_CASSETTE_FORMAT_RECORD_KEYS_H_
