// Body kind names and the constructors of the interaction records that
// fill in defaults.
#include "protocol/http.h"

#include "protocol/json_pack.h"

namespace tavrolink::protocol {
namespace {

// The room a thread's packing buffer keeps between bodies: enough for the
// bodies most cassettes hold, so a large body's room is not kept for good.
constexpr std::size_t kPackBufferKeptBytes = 64 * 1024;

// The status message of a gRPC response created without one.
constexpr char kDefaultGrpcStatusMessage[] = "OK";

}  // namespace

Body::Payload::Payload(const Payload& other) : data(other.data), packed(other.packed) {
  // While the other payload is packed its tree may be being built by
  // another thread: only the packed form is read, and this copy builds its
  // own tree when asked.
  if (packed.empty()) json = other.json;
}

const JsonValue& Body::Payload::tree() const {
  if (!packed.empty()) {
    std::call_once(unpacked, [this] {
      json = unpack_json(packed);
      built.store(true, std::memory_order_release);
    });
  }
  return json;
}

const JsonValue& Body::json_transient(JsonValue* scratch) const {
  if (!payload_ || payload_->packed.empty() ||
      payload_->built.load(std::memory_order_acquire)) {
    return json();
  }
  *scratch = unpack_json(payload_->packed);
  return *scratch;
}

void Body::pack_json_payload() {
  if (kind != BodyKind::Json || !payload_ || !payload_->packed.empty()) return;
  // Packed in a per-thread buffer that keeps its room, then copied once at
  // its exact size.
  thread_local std::string buffer;
  buffer.clear();
  pack_json(payload_->json, &buffer);
  auto packed = std::make_shared<Payload>();
  packed->packed.assign(buffer);
  if (buffer.capacity() > kPackBufferKeptBytes) std::string().swap(buffer);
  packed->data = payload_->data;
  payload_ = std::move(packed);
}

bool Body::json_is_packed() const { return payload_ && !payload_->packed.empty(); }

JsonValue& Body::mutable_json() {
  Payload& payload = own_payload();
  if (!payload.packed.empty()) {
    payload.tree();
    // The tree is the value from now on.
    std::string().swap(payload.packed);
  }
  return payload.json;
}

void Body::set_json(JsonValue v) {
  Payload& payload = own_payload();
  payload.json = std::move(v);
  std::string().swap(payload.packed);
}

const Body::Payload& Body::empty_payload() {
  static const Payload empty;
  return empty;
}

Body::Payload& Body::own_payload() {
  if (!payload_) {
    payload_ = std::make_shared<Payload>();
  } else if (payload_.use_count() != 1) {
    payload_ = std::make_shared<Payload>(*payload_);
  } else {
    // Holders on other threads that dropped their share read the payload
    // before; the count is read relaxed, so order their reads before the
    // writes that follow.
    std::atomic_thread_fence(std::memory_order_acquire);
  }
  // Sole owner now: no other Body can read this payload, so changing it is
  // invisible to every other holder.
  return const_cast<Payload&>(*payload_);
}

std::string_view body_kind_name(BodyKind kind) {
  switch (kind) {
    case BodyKind::Json: return kBodyTypeJson;
    case BodyKind::Text: return kBodyTypeText;
    case BodyKind::Binary: return kBodyTypeBinary;
    case BodyKind::None: return kBodyTypeNone;
  }
  return {};
}

std::optional<BodyKind> body_kind_from_name(std::string_view name) {
  if (name == kBodyTypeJson) return BodyKind::Json;
  if (name == kBodyTypeText) return BodyKind::Text;
  if (name == kBodyTypeBinary) return BodyKind::Binary;
  if (name == kBodyTypeNone) return BodyKind::None;
  return std::nullopt;
}

WsInteraction new_ws_interaction(std::string uri, std::optional<HeaderMap> headers,
                                 std::optional<std::vector<WsFrame>> frames,
                                 std::optional<std::string> recorded_at) {
  WsInteraction interaction;
  interaction.uri = std::move(uri);
  if (headers) interaction.headers = std::move(*headers);
  if (frames) interaction.frames = std::move(*frames);
  if (recorded_at) interaction.recorded_at = std::move(*recorded_at);
  return interaction;
}

GrpcResponse new_grpc_response(std::uint32_t status_code,
                               std::optional<std::string> status_message,
                               std::optional<HeaderMap> metadata, std::optional<Body> body) {
  GrpcResponse response;
  response.status_code = status_code;
  response.status_message =
      status_message ? std::move(*status_message) : std::string(kDefaultGrpcStatusMessage);
  if (metadata) response.metadata = std::move(*metadata);
  if (body) response.body = std::move(*body);
  return response;
}

}  // namespace tavrolink::protocol
