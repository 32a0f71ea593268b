// The interaction records: HTTP, gRPC and WebSocket interactions with their
// requests, responses, frames, typed bodies and header maps.
//
// Records are plain values; a copy behaves as a deep copy (a body's payload
// is shared between copies and cloned before any change, see Body) and
// equality compares by value (defaulted ==, with JsonValue's own equality
// inside bodies). Any thread may copy, compare or render a record that no
// thread is modifying.
#ifndef TAVROLINK_PROTOCOL_HTTP_H_
#define TAVROLINK_PROTOCOL_HTTP_H_

#include <cstdint>
#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/json_value.h"

namespace tavrolink::protocol {

// Header (or gRPC metadata) names mapped to the values sent under each, in
// sending order. Names are stored as written. Iteration is by name in byte
// order (a name that is a prefix of another first), so every writer and the
// lower-cased header fallback are deterministic.
using HeaderMap = std::map<std::string, std::vector<std::string>>;

// The numbering is the variant order seen from Python; do not renumber.
enum class BodyKind : std::uint8_t { Json = 0, Text = 1, Binary = 2, None = 3 };

// The name of each body kind: the `type` written to cassette files and
// `Body.body_type` seen from Python. Written to files: never rename.
// Compared exactly (no case folding).
inline constexpr std::string_view kBodyTypeJson = "json";
inline constexpr std::string_view kBodyTypeText = "text";
inline constexpr std::string_view kBodyTypeBinary = "binary";
inline constexpr std::string_view kBodyTypeNone = "none";

// The name of `kind` (a static text), or the empty text for a value outside
// the enumeration.
std::string_view body_kind_name(BodyKind kind);
// The kind whose name is exactly `name`, or nothing.
std::optional<BodyKind> body_kind_from_name(std::string_view name);

// A typed body. json() is meaningful only for Json, data() holds the text
// (UTF-8) for Text and the bytes for Binary; both are empty otherwise.
//
// The payload (the JSON value or the text/bytes) is an immutable value
// shared by every copy of the body, so copying a body (and so a record) costs
// one reference count, however large the payload. A mutating accessor first
// clones a payload that another copy shares (copy-on-write), so a change
// through one copy is never seen through another. Reference counts are
// atomic: copies held by different threads may be read, copied and dropped
// at once; one Body object is not written by two threads at once.
//
// A JSON payload may be packed (see pack_json_payload): it then keeps the
// packed form of its value instead of the tree, and builds the tree once,
// on the first json() by any holder (thread-safe), keeping it from then on.
class Body {
 public:
  BodyKind kind = BodyKind::None;

  Body() = default;

  static Body none() { return Body{}; }
  static Body from_json(JsonValue v) { return Body(BodyKind::Json, std::move(v), {}); }
  static Body from_text(std::string s) { return Body(BodyKind::Text, {}, std::move(s)); }
  static Body from_binary(std::string bytes) {
    return Body(BodyKind::Binary, {}, std::move(bytes));
  }

  // The payload, read in place: valid until this body is changed or dropped
  // (a copy keeps its own reference).
  const JsonValue& json() const { return payload_ ? payload_->tree() : empty_payload().json; }
  const std::string& data() const { return payload_ ? payload_->data : empty_payload().data; }

  // The payload for changing in place; a payload shared with another copy
  // is cloned first. The reference is valid until this body is next copied
  // from, changed or dropped.
  JsonValue& mutable_json();
  std::string& mutable_data() { return own_payload().data; }

  // Replace one part of the payload (the other part is kept).
  void set_json(JsonValue v);
  void set_data(std::string s) { own_payload().data = std::move(s); }

  // For a Json body whose payload is not packed: replaces the payload with
  // one holding the packed form of the value and no tree (other holders of
  // the old payload keep it as it was). Anything else: no change. What
  // every accessor returns is unchanged.
  void pack_json_payload();
  // Whether the payload holds a packed form (its tree may be built or not).
  bool json_is_packed() const;
  // The packed form (see json_pack.h), read in place; empty when there is
  // none. Valid while this body is neither changed nor dropped.
  std::string_view packed_json() const {
    return payload_ ? std::string_view(payload_->packed) : std::string_view();
  }
  std::size_t packed_json_size() const { return packed_json().size(); }
  // The value, for a reader that needs it only briefly (a writer): the kept
  // tree when there is one, else the packed value unpacked into *scratch and
  // not kept, so a save does not leave every tree built. The reference is
  // valid until *scratch or this body changes.
  const JsonValue& json_transient(JsonValue* scratch) const;

  // Whether the two bodies hold the very same payload (so equal payloads);
  // for tests and fast paths.
  bool shares_payload_with(const Body& other) const { return payload_ == other.payload_; }

  friend bool operator==(const Body& a, const Body& b) {
    if (a.kind != b.kind) return false;
    if (a.payload_ == b.payload_) return true;
    return a.json() == b.json() && a.data() == b.data();
  }

 private:
  struct Payload {
    Payload() = default;
    Payload(JsonValue j, std::string d) : json(std::move(j)), data(std::move(d)) {}
    // Copies the tree, or only the packed form while one is held.
    Payload(const Payload& other);
    Payload& operator=(const Payload&) = delete;

    // The tree; the packed form's value once tree() has run.
    const JsonValue& tree() const;

    // Built from `packed` by the first tree() (under `unpacked`) when
    // packed is non-empty; the value itself otherwise.
    mutable JsonValue json;
    std::string data;
    std::string packed;  // non-empty: the packed value (never empty when held)
    mutable std::once_flag unpacked;
    mutable std::atomic<bool> built{false};  // set once json holds the packed value
  };

  Body(BodyKind k, JsonValue v, std::string s)
      : kind(k), payload_(std::make_shared<Payload>(std::move(v), std::move(s))) {}

  // The payload of a body that holds none: null JSON and empty data.
  static const Payload& empty_payload();
  // This body's payload made its own (cloned when shared, created when
  // absent); the pointer is then the only one to it.
  Payload& own_payload();

  // Never null once set; null means the empty payload. Points to a Payload
  // that is not changed while shared: only own_payload() hands out a
  // mutable reference, and only when this pointer is the sole owner.
  std::shared_ptr<const Payload> payload_;
};

struct HttpRequest {
  std::string method;
  std::string uri;  // the whole URI as recorded, query and fragment included
  HeaderMap headers;
  Body body;
  friend bool operator==(const HttpRequest&, const HttpRequest&) = default;
};

struct HttpResponse {
  std::uint16_t status = 0;
  HeaderMap headers;
  Body body;
  friend bool operator==(const HttpResponse&, const HttpResponse&) = default;
};

struct HttpInteraction {
  HttpRequest request;
  HttpResponse response;
  std::string recorded_at;  // not validated; may be empty
  friend bool operator==(const HttpInteraction&, const HttpInteraction&) = default;
};

struct GrpcRequest {
  std::string method;
  HeaderMap metadata;
  Body body;
  friend bool operator==(const GrpcRequest&, const GrpcRequest&) = default;
};

struct GrpcResponse {
  std::uint32_t status_code = 0;
  std::string status_message = "OK";
  HeaderMap metadata;  // trailing metadata
  Body body;
  friend bool operator==(const GrpcResponse&, const GrpcResponse&) = default;
};

struct GrpcInteraction {
  GrpcRequest request;
  GrpcResponse response;
  std::string recorded_at;
  std::optional<JsonValue> json_debug;
  friend bool operator==(const GrpcInteraction&, const GrpcInteraction&) = default;
};

struct WsFrame {
  std::string direction;   // "send" or "recv" by convention; not validated
  std::string frame_type;  // "text", "binary" or "close"; not validated
  Body body;
  std::uint64_t offset_ms = 0;
  friend bool operator==(const WsFrame&, const WsFrame&) = default;
};

struct WsInteraction {
  std::string uri;
  HeaderMap headers;  // handshake headers
  std::vector<WsFrame> frames;
  std::string recorded_at;
  friend bool operator==(const WsInteraction&, const WsInteraction&) = default;
};

// Copies (plain copies: bodies share their payloads until changed; they are
// named because callers use them as the documented copy operations).
inline Body clone_body(const Body& b) { return b; }
inline HttpInteraction clone_http_interaction(const HttpInteraction& i) { return i; }
inline GrpcInteraction clone_grpc_interaction(const GrpcInteraction& i) { return i; }
inline WsInteraction clone_ws_interaction(const WsInteraction& i) { return i; }

// Constructors with defaults: missing headers/metadata become an empty map,
// missing frames an empty list, a missing recorded_at the empty text, a
// missing status_message "OK", a missing body `none`.
WsInteraction new_ws_interaction(std::string uri, std::optional<HeaderMap> headers,
                                 std::optional<std::vector<WsFrame>> frames,
                                 std::optional<std::string> recorded_at);
GrpcResponse new_grpc_response(std::uint32_t status_code,
                               std::optional<std::string> status_message,
                               std::optional<HeaderMap> metadata,
                               std::optional<Body> body);

}  // namespace tavrolink::protocol

#endif  // TAVROLINK_PROTOCOL_HTTP_H_
