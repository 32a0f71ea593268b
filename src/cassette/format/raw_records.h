// The stored records of a YAML cassette: one record per model record, whose
// field names are the keys of the file. The writer lays them out, the
// readers fill them, and conversions.h turns them into model records and
// back. Plain values owning everything they hold.
#ifndef TAVROLINK_CASSETTE_FORMAT_RAW_RECORDS_H_
#define TAVROLINK_CASSETTE_FORMAT_RAW_RECORDS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/http.h"
#include "protocol/json_value.h"

namespace tavrolink::cassette::format {

// Header (or metadata) names to their value texts, iterated by name in
// ascending byte order; values in document order.
using RawHeaderMap = std::map<std::string, std::vector<std::string>>;

// Body type names as stored (defined beside protocol::Body).
using protocol::kBodyTypeBinary;
using protocol::kBodyTypeJson;
using protocol::kBodyTypeNone;
using protocol::kBodyTypeText;

// The body record of every kind of interaction. A record built without a
// `body` key has the empty type and no content.
struct RawBody {
  std::string type;
  std::optional<protocol::JsonValue> content;
  friend bool operator==(const RawBody&, const RawBody&) = default;
};

struct RawHttpRequest {
  std::string method;
  std::string uri;
  RawHeaderMap headers;
  RawBody body;
  std::optional<protocol::JsonValue> parsed_body;
  friend bool operator==(const RawHttpRequest&, const RawHttpRequest&) = default;
};

struct RawHttpResponse {
  std::uint16_t status = 0;
  RawHeaderMap headers;
  RawBody body;
  std::optional<protocol::JsonValue> parsed_body;
  friend bool operator==(const RawHttpResponse&, const RawHttpResponse&) = default;
};

struct RawInteraction {
  RawHttpRequest request;
  RawHttpResponse response;
  std::optional<std::string> recorded_at;
  friend bool operator==(const RawInteraction&, const RawInteraction&) = default;
};

struct RawGrpcRequest {
  std::string method;
  RawHeaderMap metadata;
  RawBody body{std::string(kBodyTypeNone), std::nullopt};
  friend bool operator==(const RawGrpcRequest&, const RawGrpcRequest&) = default;
};

struct RawGrpcResponse {
  std::uint32_t status_code = 0;
  std::string status_message = "OK";
  RawHeaderMap metadata;
  RawBody body{std::string(kBodyTypeNone), std::nullopt};
  friend bool operator==(const RawGrpcResponse&, const RawGrpcResponse&) = default;
};

struct RawGrpcInteraction {
  RawGrpcRequest request;
  RawGrpcResponse response;
  std::optional<protocol::JsonValue> json_debug;
  std::optional<std::string> recorded_at;
  friend bool operator==(const RawGrpcInteraction&, const RawGrpcInteraction&) = default;
};

struct RawWsFrame {
  std::string direction;
  std::string frame_type;
  RawBody body{std::string(kBodyTypeNone), std::nullopt};
  std::uint64_t offset_ms = 0;
  friend bool operator==(const RawWsFrame&, const RawWsFrame&) = default;
};

struct RawWsInteraction {
  std::string uri;
  RawHeaderMap headers;
  std::vector<RawWsFrame> frames;
  std::optional<std::string> recorded_at;
  friend bool operator==(const RawWsInteraction&, const RawWsInteraction&) = default;
};

// The top mapping. A document without `version` reads as version 1.
struct RawCassette {
  std::uint32_t version = 1;
  std::vector<RawInteraction> interactions;
  std::vector<RawGrpcInteraction> grpc_interactions;
  std::vector<RawWsInteraction> ws_interactions;
  friend bool operator==(const RawCassette&, const RawCassette&) = default;
};

}  // namespace tavrolink::cassette::format

#endif  // TAVROLINK_CASSETTE_FORMAT_RAW_RECORDS_H_
