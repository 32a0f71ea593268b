// The record writers work on the model records directly, converting each
// body on the fly through stored_body() as body_to_raw_body does, so that a
// save holds the output text and the records but no stored copy of every
// body.
#include "cassette/format/yaml_cassette.h"

#include <algorithm>

#include "cassette/format/raw_records.h"
#include "cassette/format/record_keys.h"
#include "cassette/format/yaml_emitter.h"
#include "cassette/format/yaml_limits.h"
#include "cassette/stored_body.h"

namespace tavrolink::cassette::format {
namespace {

using protocol::Body;
using protocol::BodyKind;
using protocol::HeaderMap;
using protocol::JsonValue;

// The `body` key, spelled alike in every record that has a body.
std::string_view body_key() { return kRawHttpRequestKeys.name(http_request_keys::kBody); }

// Rough bytes per scalar line beyond its text (indentation, key, ": ").
constexpr std::size_t kLineOverhead = 16;
// JSON values are sized only to this depth (the writer stops deeper anyway).
constexpr int kEstimateDepth = 8;

// A rough byte count used only to reserve output. Each string costs its length plus one line's
// overhead, each other scalar a flat kLineOverhead + 8, and each nested item 2 * depth bytes for
// indentation. Callers start at depth 4, so four levels are walked before deeper items are charged
// one line each.
std::size_t estimate_json(const JsonValue& v, int depth) {
  switch (v.kind()) {
    case protocol::JsonKind::String:
      return v.as_string().size() + kLineOverhead;
    case protocol::JsonKind::Array: {
      std::size_t n = kLineOverhead;
      if (depth >= kEstimateDepth) return n + v.as_array().size() * kLineOverhead;
      for (const JsonValue& item : v.as_array()) n += estimate_json(item, depth + 1) + 2 * depth;
      return n;
    }
    case protocol::JsonKind::Object: {
      std::size_t n = kLineOverhead;
      for (const auto& m : v.as_object()) {
        n += m.first.size() + 2 * depth;
        n += depth >= kEstimateDepth ? kLineOverhead : estimate_json(m.second, depth + 1);
      }
      return n;
    }
    default:
      return kLineOverhead + 8;
  }
}

std::size_t estimate_body(const Body& b) {
  switch (b.kind) {
    // One extra byte per 16 for escapes and line breaks, plus three lines; a 1600-byte text is
    // sized 1600 + 100 + 48 = 1748.
    case BodyKind::Text: return b.data().size() + b.data().size() / 16 + 3 * kLineOverhead;
    // Budgets two output bytes per body byte plus three lines.
    case BodyKind::Binary: return 2 * b.data().size() + 3 * kLineOverhead;
    case BodyKind::Json:
      // A packed value is not unpacked for a reserve: its packed size is
      // close to its compact text.
      if (b.json_is_packed()) return 3 * b.packed_json_size() + 2 * kLineOverhead;
      return estimate_json(b.json(), 4) + 2 * kLineOverhead;
    case BodyKind::None: return 2 * kLineOverhead;
  }
  return 0;
}

std::size_t estimate_headers(const HeaderMap& h) {
  std::size_t n = kLineOverhead;
  for (const auto& [name, values] : h) {
    n += name.size() + kLineOverhead;
    for (const std::string& v : values) n += v.size() + kLineOverhead;
  }
  return n;
}

// Counts an HTTP interaction only when its index in `order` is in range, matching what
// write_yaml_cassette writes; gRPC and WebSocket interactions are all counted.
std::size_t estimate_size(const Cassette& c, const std::vector<std::uint64_t>& order) {
  std::size_t n = 64;
  for (std::uint64_t i : order) {
    if (i >= c.interactions.size()) continue;
    const auto& h = c.interactions[static_cast<std::size_t>(i)];
    n += 8 * kLineOverhead + h.request.method.size() + h.request.uri.size() +
         h.recorded_at.size() + estimate_headers(h.request.headers) +
         estimate_headers(h.response.headers) + estimate_body(h.request.body) +
         estimate_body(h.response.body);
  }
  for (const auto& g : c.grpc_interactions) {
    n += 10 * kLineOverhead + g.request.method.size() + g.response.status_message.size() +
         estimate_headers(g.request.metadata) + estimate_headers(g.response.metadata) +
         estimate_body(g.request.body) + estimate_body(g.response.body) +
         (g.json_debug ? estimate_json(*g.json_debug, 4) : 0);
  }
  for (const auto& w : c.ws_interactions) {
    n += 4 * kLineOverhead + w.uri.size() + estimate_headers(w.headers);
    for (const auto& f : w.frames) n += 4 * kLineOverhead + estimate_body(f.body);
  }
  return n;
}

// Writes each record through the emitter using the key names from the record key tables, so writer
// and reader spell keys alike. Each begin_mapping or begin_sequence is given its entry count up
// front, so every count here must equal the keys or items written after it.
class RecordWriter {
 public:
  explicit RecordWriter(YamlEmitter* e) : e_(*e) {}

  // Each header name becomes a key whose value is the sequence of its values, in the map's order.
  void headers_field(std::string_view key, const HeaderMap& headers) {
    e_.key(key);
    e_.begin_mapping(headers.size());
    for (const auto& [name, values] : headers) {
      // Once the emitter has failed, the rest is skipped, end_mapping included; finish() then
      // reports the failure.
      if (!e_.ok()) return;
      e_.key(name);
      e_.begin_sequence(values.size());
      for (const std::string& v : values) e_.text(v);
      e_.end_sequence();
    }
    e_.end_mapping();
  }

  // The body mapping: `type`, then `content` unless the body is none.
  void body_field(const Body& body) {
    e_.key(body_key());
    // The result may point into scratch_ or json_scratch_, which are reused by the next body, so
    // it is used up before this call returns.
    const StoredBody stored = stored_body(body, &scratch_, &json_scratch_);
    const bool has_content = stored.text || stored.json != nullptr;
    // One entry for `type`, plus `content` when there is text or JSON.
    e_.begin_mapping(has_content ? 2 : 1);
    e_.key(kRawBodyKeys.name(body_keys::kType));
    e_.text(stored.type);
    if (stored.text) {
      e_.key(kRawBodyKeys.name(body_keys::kContent));
      e_.text(*stored.text, true);
    } else if (stored.json != nullptr) {
      e_.key(kRawBodyKeys.name(body_keys::kContent));
      e_.json(*stored.json);
    }
    e_.end_mapping();
  }

  void string_field(std::string_view key, std::string_view value) {
    e_.key(key);
    e_.text(value);
  }

  void integer_field(std::string_view key, std::uint64_t value) {
    e_.key(key);
    e_.unsigned_integer(value);
  }

  void http_interaction(const protocol::HttpInteraction& h) {
    const bool has_recorded_at = !h.recorded_at.empty();
    // request, response and, when not empty, recorded_at.
    e_.begin_mapping(has_recorded_at ? 3 : 2);
    e_.key(kRawInteractionKeys.name(interaction_keys::kRequest));
    // method, uri, headers and body.
    e_.begin_mapping(4);
    string_field(kRawHttpRequestKeys.name(http_request_keys::kMethod), h.request.method);
    string_field(kRawHttpRequestKeys.name(http_request_keys::kUri), h.request.uri);
    headers_field(kRawHttpRequestKeys.name(http_request_keys::kHeaders), h.request.headers);
    body_field(h.request.body);
    e_.end_mapping();
    e_.key(kRawInteractionKeys.name(interaction_keys::kResponse));
    // status, headers and body.
    e_.begin_mapping(3);
    integer_field(kRawHttpResponseKeys.name(http_response_keys::kStatus), h.response.status);
    headers_field(kRawHttpResponseKeys.name(http_response_keys::kHeaders), h.response.headers);
    body_field(h.response.body);
    e_.end_mapping();
    if (has_recorded_at) string_field(kRawInteractionKeys.name(interaction_keys::kRecordedAt), h.recorded_at);
    e_.end_mapping();
  }

  void grpc_interaction(const protocol::GrpcInteraction& g) {
    const bool has_recorded_at = !g.recorded_at.empty();
    const bool has_debug = g.json_debug.has_value();
    // request and response, plus json_debug and recorded_at when present.
    e_.begin_mapping(2 + (has_debug ? 1 : 0) + (has_recorded_at ? 1 : 0));
    e_.key(kRawGrpcInteractionKeys.name(grpc_interaction_keys::kRequest));
    e_.begin_mapping(3);
    string_field(kRawGrpcRequestKeys.name(grpc_request_keys::kMethod), g.request.method);
    headers_field(kRawGrpcRequestKeys.name(grpc_request_keys::kMetadata), g.request.metadata);
    body_field(g.request.body);
    e_.end_mapping();
    e_.key(kRawGrpcInteractionKeys.name(grpc_interaction_keys::kResponse));
    // status_code, status_message, metadata and body.
    e_.begin_mapping(4);
    integer_field(kRawGrpcResponseKeys.name(grpc_response_keys::kStatusCode), g.response.status_code);
    string_field(kRawGrpcResponseKeys.name(grpc_response_keys::kStatusMessage), g.response.status_message);
    headers_field(kRawGrpcResponseKeys.name(grpc_response_keys::kMetadata), g.response.metadata);
    body_field(g.response.body);
    e_.end_mapping();
    if (has_debug) {
      e_.key(kRawGrpcInteractionKeys.name(grpc_interaction_keys::kJsonDebug));
      e_.json(*g.json_debug);
    }
    if (has_recorded_at) string_field(kRawGrpcInteractionKeys.name(grpc_interaction_keys::kRecordedAt), g.recorded_at);
    e_.end_mapping();
  }

  void ws_interaction(const protocol::WsInteraction& w) {
    const bool has_recorded_at = !w.recorded_at.empty();
    // uri, headers, frames and, when not empty, recorded_at.
    e_.begin_mapping(has_recorded_at ? 4 : 3);
    string_field(kRawWsInteractionKeys.name(ws_interaction_keys::kUri), w.uri);
    headers_field(kRawWsInteractionKeys.name(ws_interaction_keys::kHeaders), w.headers);
    e_.key(kRawWsInteractionKeys.name(ws_interaction_keys::kFrames));
    e_.begin_sequence(w.frames.size());
    for (const protocol::WsFrame& f : w.frames) {
      // After a failure the frames loop, the sequence and the mapping are abandoned unclosed; the
      // failed emitter makes finish() report it.
      if (!e_.ok()) return;
      // direction, frame_type, body and offset_ms.
      e_.begin_mapping(4);
      string_field(kRawWsFrameKeys.name(ws_frame_keys::kDirection), f.direction);
      string_field(kRawWsFrameKeys.name(ws_frame_keys::kFrameType), f.frame_type);
      body_field(f.body);
      integer_field(kRawWsFrameKeys.name(ws_frame_keys::kOffsetMs), f.offset_ms);
      e_.end_mapping();
    }
    e_.end_sequence();
    if (has_recorded_at) string_field(kRawWsInteractionKeys.name(ws_interaction_keys::kRecordedAt), w.recorded_at);
    e_.end_mapping();
  }

 private:
  YamlEmitter& e_;
  std::string scratch_;  // stored content of the body being written
  protocol::JsonValue json_scratch_;  // a packed JSON body unpacked for writing only
};

}  // namespace

// Writes the HTTP interactions in the index order given, skipping indexes beyond the list. gRPC
// and WebSocket interactions follow in stored order, and their keys appear only when their lists
// are not empty.
protocol::Result<std::string> write_yaml_cassette(const Cassette& cassette,
                                                  const std::vector<std::uint64_t>& order) {
  std::string out;
  // The reserve is capped one byte past the largest input the reader accepts, so an inflated
  // estimate never reserves more than that.
  out.reserve(std::min(estimate_size(cassette, order), kYamlMaxInputBytes + 1));
  YamlEmitter e(&out);
  RecordWriter w(&e);
  const bool has_grpc = !cassette.grpc_interactions.empty();
  const bool has_ws = !cassette.ws_interactions.empty();
  // Counted before writing because begin_sequence needs the length up front; the test must match
  // the write loop's range check.
  std::size_t http_count = 0;
  for (std::uint64_t i : order) {
    if (i < cassette.interactions.size()) ++http_count;
  }
  // version and interactions are always present; gRPC and WebSocket lists are added only when not
  // empty.
  e.begin_mapping(2 + (has_grpc ? 1 : 0) + (has_ws ? 1 : 0));
  w.integer_field(kRawCassetteKeys.name(cassette_keys::kVersion), cassette.version);
  e.key(kRawCassetteKeys.name(cassette_keys::kInteractions));
  e.begin_sequence(http_count);
  for (std::uint64_t i : order) {
    // Stops at the first emitter failure; the closing calls and finish() still run so the error is
    // reported.
    if (!e.ok()) break;
    if (i < cassette.interactions.size()) {
      w.http_interaction(cassette.interactions[static_cast<std::size_t>(i)]);
    }
  }
  e.end_sequence();
  if (has_grpc) {
    e.key(kRawCassetteKeys.name(cassette_keys::kGrpcInteractions));
    e.begin_sequence(cassette.grpc_interactions.size());
    for (const auto& g : cassette.grpc_interactions) {
      if (!e.ok()) break;
      w.grpc_interaction(g);
    }
    e.end_sequence();
  }
  if (has_ws) {
    e.key(kRawCassetteKeys.name(cassette_keys::kWsInteractions));
    e.begin_sequence(cassette.ws_interactions.size());
    for (const auto& ws : cassette.ws_interactions) {
      if (!e.ok()) break;
      w.ws_interaction(ws);
    }
    e.end_sequence();
  }
  e.end_mapping();
  // Any failure during emitting surfaces here as a Parse error whose message is the emitter's
  // error after the serialize prefix.
  if (!e.finish()) {
    return protocol::make_error(protocol::ErrorKind::Parse,
                                std::string(kYamlSerializeErrorPrefix) + e.error());
  }
  return out;
}

}  // namespace tavrolink::cassette::format
