// The gRPC and WebSocket records and their metadata maps. Unlike HTTP
// headers, a metadata value must be a sequence of texts: a single scalar is
// refused, and numbers and booleans are kept as written.
#include <string>
#include <utility>

#include "cassette/format/yaml_readers_internal.h"
#include "cassette/format/yaml_record_readers.h"
#include "cassette/format/yaml_records.h"

namespace tavrolink::cassette::format {
namespace {

// The values of one metadata name: null-like gives none, a sequence its
// texts; a `!!binary` scalar offers its bytes as elements, so any byte is
// refused as no text; any other node fails with "expected sequence start".
bool read_metadata_values(YamlReader& r, std::vector<std::string>* out) {
  // A null peek means the reader has already failed, so the failure is passed on without adding a
  // new error.
  const YamlNode* n = r.peek();
  if (n == nullptr) return false;
  if (n->kind == YamlNodeKind::SequenceStart) {
    if (!r.enter_sequence()) return false;
    for (;;) {
      const SeqStep step = r.next_element();
      if (step == SeqStep::Error) return false;
      if (step == SeqStep::End) return true;
      // Each element gets a new slot first and is read straight into it, so the values keep the
      // sequence's order.
      out->emplace_back();
      if (!read_record_text(r, &out->back())) return false;
    }
  }
  // A scalar is accepted only when it is null-like or `!!binary`; plain texts, numbers and
  // booleans fall through to the sequence error below.
  if (n->kind == YamlNodeKind::Scalar) {
    if (is_null_like(*n)) {
      r.consume_scalar();
      return true;
    }
    // The bytes are decoded before anything is consumed, so the error mark stays on this scalar.
    // An empty byte string counts as an empty list of values.
    if (n->tag == YamlTag::Binary) {
      std::string bytes;
      if (!r.binary_bytes(*n, &bytes)) return false;
      if (!bytes.empty()) {
        // The cast keeps a high byte positive: a first byte of 0xC8 is reported as integer 200,
        // not as a negative number.
        return r.fail_invalid_type(found_integer(static_cast<unsigned char>(bytes[0])),
                                   kExpectString, r.current_mark());
      }
      r.consume_scalar();
      return true;
    }
  }
  // A mapping start, and any scalar not accepted above, ends here.
  return r.fail_expected(kYamlSequenceStart, n->mark);
}

// read_record_value maps each known key to a field index from kRawGrpcRequestKeys and calls the
// lambda once per key.
bool read_raw_grpc_request_value(YamlReader& r, RawGrpcRequest* out) {
  using namespace grpc_request_keys;
  return read_record_value(r, kRawGrpcRequestKeys, [&](std::size_t field) {
    switch (field) {
      case kMethod: return read_record_text(r, &out->method);
      // Metadata uses the sequence-only rules of read_metadata_values, unlike HTTP headers.
      case kMetadata: return read_metadata_map(r, &out->metadata);
      case kBody: return read_raw_body_value(r, &out->body);
    }
    // A field index with no case here has its value skipped, so the reader stays aligned on the
    // next key.
    return r.skip_map_value();
  });
}

bool read_raw_grpc_response_value(YamlReader& r, RawGrpcResponse* out) {
  using namespace grpc_response_keys;
  return read_record_value(r, kRawGrpcResponseKeys, [&](std::size_t field) {
    switch (field) {
      // The status code is read as an unsigned 32-bit number, not the 16-bit HTTP status form.
      case kStatusCode: return r.next_u32_value(&out->status_code);
      case kStatusMessage: return read_record_text(r, &out->status_message);
      case kMetadata: return read_metadata_map(r, &out->metadata);
      case kBody: return read_raw_body_value(r, &out->body);
    }
    return r.skip_map_value();
  });
}

bool read_raw_grpc_interaction_value(YamlReader& r, RawGrpcInteraction* out) {
  using namespace grpc_interaction_keys;
  return read_record_value(r, kRawGrpcInteractionKeys, [&](std::size_t field) {
    switch (field) {
      case kRequest: return read_raw_grpc_request_value(r, &out->request);
      case kResponse: return read_raw_grpc_response_value(r, &out->response);
      // The JSON debug field and the recording time are optional, so each is read with its
      // optional reader.
      case kJsonDebug: return read_optional_record_json(r, &out->json_debug);
      case kRecordedAt: return read_optional_record_text(r, &out->recorded_at);
    }
    return r.skip_map_value();
  });
}

bool read_raw_ws_frame_value(YamlReader& r, RawWsFrame* out) {
  using namespace ws_frame_keys;
  return read_record_value(r, kRawWsFrameKeys, [&](std::size_t field) {
    switch (field) {
      case kDirection: return read_record_text(r, &out->direction);
      case kFrameType: return read_record_text(r, &out->frame_type);
      case kBody: return read_raw_body_value(r, &out->body);
      case kOffsetMs: return r.next_u64_value(&out->offset_ms);
    }
    return r.skip_map_value();
  });
}

// Each list entry adds a frame and fills it in place through read_raw_ws_frame_value.
bool read_ws_frame_list_value(YamlReader& r, std::vector<RawWsFrame>* out) {
  return read_record_list_value(r, kRawWsFrameKeys, [&] {
    out->emplace_back();
    return read_raw_ws_frame_value(r, &out->back());
  });
}

bool read_raw_ws_interaction_value(YamlReader& r, RawWsInteraction* out) {
  using namespace ws_interaction_keys;
  return read_record_value(r, kRawWsInteractionKeys, [&](std::size_t field) {
    switch (field) {
      case kUri: return read_record_text(r, &out->uri);
      // WebSocket headers follow the metadata rules, so a header given as a single scalar is
      // refused.
      case kHeaders: return read_metadata_map(r, &out->headers);
      case kFrames: return read_ws_frame_list_value(r, &out->frames);
      case kRecordedAt: return read_optional_record_text(r, &out->recorded_at);
    }
    return r.skip_map_value();
  });
}

}  // namespace

// A null-like scalar leaves the map as it was; any other non-mapping node fails with the
// mapping-start error.
bool read_metadata_map(YamlReader& r, RawHeaderMap* out) {
  const YamlNode* n = r.peek();
  if (n == nullptr) return false;
  if (n->kind == YamlNodeKind::Scalar && is_null_like(*n)) {
    r.consume_scalar();
    return true;
  }
  if (n->kind != YamlNodeKind::MappingStart) return r.fail_expected(kYamlMappingStart, n->mark);
  // Once the mapping is entered, read_name_lists reads each name and passes its value to
  // read_metadata_values.
  return r.enter_mapping() && detail::read_name_lists(r, out, read_metadata_values);
}

bool read_raw_grpc_interaction_list_value(YamlReader& r, std::vector<RawGrpcInteraction>* out) {
  // Each list entry adds an interaction, then reads it through the record reader above.
  return read_record_list_value(r, kRawGrpcInteractionKeys, [&] {
    out->emplace_back();
    return read_raw_grpc_interaction_value(r, &out->back());
  });
}

bool read_raw_ws_interaction_list_value(YamlReader& r, std::vector<RawWsInteraction>* out) {
  return read_record_list_value(r, kRawWsInteractionKeys, [&] {
    out->emplace_back();
    return read_raw_ws_interaction_value(r, &out->back());
  });
}

}  // namespace tavrolink::cassette::format
