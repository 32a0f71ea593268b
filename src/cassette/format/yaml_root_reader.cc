// The document's top mapping and the HTTP interaction list.
#include <utility>

#include "cassette/format/yaml_record_readers.h"
#include "cassette/format/yaml_records.h"

namespace tavrolink::cassette::format {
namespace {

// One element of the interactions list: request and response go to their own record readers,
// recorded_at may be null-like and is then left empty, and a field number not in the switch has
// its value skipped.
bool read_raw_interaction_value(YamlReader& r, RawInteraction* out) {
  using namespace interaction_keys;
  return read_record_value(r, kRawInteractionKeys, [&](std::size_t field) {
    switch (field) {
      case kRequest: return read_raw_http_request_value(r, &out->request);
      case kResponse: return read_raw_http_response_value(r, &out->response);
      case kRecordedAt: return r.next_optional_string_value(&out->recorded_at);
    }
    return r.skip_map_value();
  });
}

}  // namespace

// The top mapping: version must be an unsigned 32-bit number, and each of the three interaction
// lists goes to its own list reader.
bool read_raw_cassette_value(YamlReader& r, RawCassette* out) {
  using namespace cassette_keys;
  return read_record_value(r, kRawCassetteKeys, [&](std::size_t field) {
    switch (field) {
      case kVersion: return r.next_u32_value(&out->version);
      case kInteractions: return read_raw_interaction_list_value(r, &out->interactions);
      case kGrpcInteractions:
        return read_raw_grpc_interaction_list_value(r, &out->grpc_interactions);
      case kWsInteractions: return read_raw_ws_interaction_list_value(r, &out->ws_interactions);
    }
    return r.skip_map_value();
  });
}

bool read_raw_interaction_list_value(YamlReader& r, std::vector<RawInteraction>* out) {
  // Each element is appended before it is read so that the record reader fills it in place; on
  // failure the partly read element stays at the back.
  return read_record_list_value(r, kRawInteractionKeys, [&] {
    out->emplace_back();
    return read_raw_interaction_value(r, &out->back());
  });
}

}  // namespace tavrolink::cassette::format
