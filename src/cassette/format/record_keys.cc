/*
 * Defines the constant key table of each stored record and the lookup from a key text to its field
 * number. Each table is a constexpr array of names with their required flags. `table` wraps an
 * array into a RecordKeyTable whose size is taken from the array itself. Each *_field_from_str
 * function is `field_from_str` bound to one table. The order of each array must match the field
 * enum of that record in record_keys.h, because a key's position in its array is its field number.
 */
#include "cassette/format/record_keys.h"

#include <cstring>

namespace tavrolink::cassette::format {
namespace {

constexpr RecordKey kCassette[] = {
    {"version", false}, {"interactions", false}, {"grpc_interactions", false},
    {"ws_interactions", false}};
constexpr RecordKey kInteraction[] = {{"request", true}, {"response", true}, {"recorded_at", false}};
constexpr RecordKey kHttpRequest[] = {
    {"method", true}, {"uri", true}, {"headers", false}, {"body", false}, {"parsed_body", false}};
constexpr RecordKey kHttpResponse[] = {
    {"status", true}, {"headers", false}, {"body", false}, {"parsed_body", false}};
constexpr RecordKey kBody[] = {{"type", false}, {"content", false}};
constexpr RecordKey kGrpcInteraction[] = {
    {"request", true}, {"response", true}, {"json_debug", false}, {"recorded_at", false}};
constexpr RecordKey kGrpcRequest[] = {{"method", true}, {"metadata", false}, {"body", false}};
constexpr RecordKey kGrpcResponse[] = {
    {"status_code", true}, {"status_message", false}, {"metadata", false}, {"body", false}};
constexpr RecordKey kWsInteraction[] = {
    {"uri", true}, {"headers", false}, {"frames", false}, {"recorded_at", false}};
constexpr RecordKey kWsFrame[] = {
    {"direction", true}, {"frame_type", true}, {"body", false}, {"offset_ms", false}};

// N is deduced from the array reference, so `size` can never disagree with the array. A key
// appended to an array still needs its own enum entry before kOther in record_keys.h; otherwise
// kOther no longer equals other().
template <std::size_t N>
constexpr RecordKeyTable table(const RecordKey (&keys)[N], std::string_view expected) {
  return RecordKeyTable{keys, N, expected};
}

}  // namespace

// Every initializer here is a constant expression, so the tables hold their values before any
// dynamic initializer reads them. An empty expected text marks the records that never stand as
// list elements.
const RecordKeyTable kRawCassetteKeys = table(kCassette, "");
const RecordKeyTable kRawInteractionKeys = table(kInteraction, "struct RawInteraction");
const RecordKeyTable kRawHttpRequestKeys = table(kHttpRequest, "");
const RecordKeyTable kRawHttpResponseKeys = table(kHttpResponse, "");
const RecordKeyTable kRawBodyKeys = table(kBody, "");
const RecordKeyTable kRawGrpcInteractionKeys = table(kGrpcInteraction, "struct RawGrpcInteraction");
const RecordKeyTable kRawGrpcRequestKeys = table(kGrpcRequest, "");
const RecordKeyTable kRawGrpcResponseKeys = table(kGrpcResponse, "");
const RecordKeyTable kRawWsInteractionKeys = table(kWsInteraction, "struct RawWsInteraction");
const RecordKeyTable kRawWsFrameKeys = table(kWsFrame, "struct RawWsFrame");

// Scans the keys in table order, and the first exact match wins. Example: "uri" in
// kRawHttpRequestKeys gives 1 (http_request_keys::kUri), while "URI" or "" gives other(), which is
// 5.
std::size_t field_from_str(const RecordKeyTable& t, std::string_view key) {
  for (std::size_t i = 0; i < t.size; ++i) {
    const std::string_view name = t.keys[i].name;
    // Comparing the sizes first keeps memcmp inside both texts. It also rejects a longer text that
    // starts with a key, such as "uri_x".
    if (name.size() == key.size() && std::memcmp(name.data(), key.data(), key.size()) == 0) {
      return i;
    }
  }
  return t.other();
}

// Each wrapper only fixes the table, and its result is read against the field enum of the matching
// namespace in record_keys.h.
std::size_t raw_cassette_field_from_str(std::string_view k) { return field_from_str(kRawCassetteKeys, k); }
std::size_t raw_interaction_field_from_str(std::string_view k) { return field_from_str(kRawInteractionKeys, k); }
std::size_t raw_http_request_field_from_str(std::string_view k) { return field_from_str(kRawHttpRequestKeys, k); }
std::size_t raw_http_response_field_from_str(std::string_view k) { return field_from_str(kRawHttpResponseKeys, k); }
std::size_t raw_body_field_from_str(std::string_view k) { return field_from_str(kRawBodyKeys, k); }
std::size_t raw_grpc_interaction_field_from_str(std::string_view k) { return field_from_str(kRawGrpcInteractionKeys, k); }
std::size_t raw_grpc_request_field_from_str(std::string_view k) { return field_from_str(kRawGrpcRequestKeys, k); }
std::size_t raw_grpc_response_field_from_str(std::string_view k) { return field_from_str(kRawGrpcResponseKeys, k); }
std::size_t raw_ws_interaction_field_from_str(std::string_view k) { return field_from_str(kRawWsInteractionKeys, k); }
std::size_t raw_ws_frame_field_from_str(std::string_view k) { return field_from_str(kRawWsFrameKeys, k); }

}  // namespace tavrolink::cassette::format
