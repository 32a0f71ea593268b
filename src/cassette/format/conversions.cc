/*
 * Converts between model records and stored YAML records in both directions. Writing walks a
 * Cassette and passes every body through stored_body, which gives a type string and, when there is
 * one, JSON or string content; header maps are copied as they stand. Reading moves the raw records
 * into a fresh Cassette and sends every body through to_body, with one EntryBodies per call, so
 * markers of the same table entry reuse one cached Body. parse_binary_marker recognises a marker
 * and marker_entry resolves it. HTTP header values are resolved as well, but gRPC metadata and
 * WebSocket headers go through collect_header_map and keep their marker text.
 */
#include "cassette/format/conversions.h"

#include <limits>
#include <utility>

#include "body/hex.h"
#include "cassette/stored_body.h"
#include "protocol/unicode.h"

namespace tavrolink::cassette::format {
namespace {

using protocol::Body;
using protocol::JsonValue;

// An empty recorded_at is written as absent, and reading turns an absent one back into an empty
// string, so a round trip keeps it unchanged.
std::optional<std::string> optional_text(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

RawHttpRequest request_to_raw(const protocol::HttpRequest& r) {
  RawHttpRequest raw;
  raw.method = r.method;
  raw.uri = r.uri;
  raw.headers = headers_to_raw_headers(r.headers);
  raw.body = body_to_raw_body(r.body);
  return raw;
}

RawHttpResponse response_to_raw(const protocol::HttpResponse& r) {
  RawHttpResponse raw;
  raw.status = r.status;
  raw.headers = headers_to_raw_headers(r.headers);
  raw.body = body_to_raw_body(r.body);
  return raw;
}

RawGrpcInteraction grpc_to_raw(const protocol::GrpcInteraction& g) {
  RawGrpcInteraction raw;
  raw.request.method = g.request.method;
  raw.request.metadata = headers_to_raw_headers(g.request.metadata);
  raw.request.body = body_to_raw_body(g.request.body);
  raw.response.status_code = g.response.status_code;
  raw.response.status_message = g.response.status_message;
  raw.response.metadata = headers_to_raw_headers(g.response.metadata);
  raw.response.body = body_to_raw_body(g.response.body);
  raw.json_debug = g.json_debug;
  raw.recorded_at = optional_text(g.recorded_at);
  return raw;
}

RawWsInteraction ws_to_raw(const protocol::WsInteraction& w) {
  RawWsInteraction raw;
  raw.uri = w.uri;
  raw.headers = headers_to_raw_headers(w.headers);
  // Frames are converted one by one in stored order; offset_ms, direction and type are copied
  // unchanged.
  raw.frames.reserve(w.frames.size());
  for (const protocol::WsFrame& f : w.frames) {
    RawWsFrame rf;
    rf.direction = f.direction;
    rf.frame_type = f.frame_type;
    rf.body = body_to_raw_body(f.body);
    rf.offset_ms = f.offset_ms;
    raw.frames.push_back(std::move(rf));
  }
  raw.recorded_at = optional_text(w.recorded_at);
  return raw;
}

}  // namespace

// An empty table returns before any parsing, so a load with no lifted blocks never scans its texts
// for markers. With a table of 2 entries, marker 1 gives &table[1], while marker 2 gives nullptr
// and the text stays as written.
const std::string* marker_entry(std::string_view text, const BinaryScalarTable& table) {
  if (table.empty()) return nullptr;
  const std::optional<std::uint64_t> n = parse_binary_marker(text);
  if (!n || *n >= table.size()) return nullptr;
  return &table[static_cast<std::size_t>(*n)];
}

namespace {

// The binary bodies of table entries, made once per entry: every body read
// from the marker of one entry (an anchor used through many aliases, or the
// marker written many times) shares one payload, so a load holds each
// entry's bytes once however often the file names it.
class EntryBodies {
 public:
  // Holds only a reference, so the table must outlive this object.
  explicit EntryBodies(const BinaryScalarTable& table) : table_(table) {}
  const BinaryScalarTable& table() const { return table_; }
  Body body_of(const std::string* entry) {
    // The cache is sized on first use, so a load without markers allocates nothing here.
    if (bodies_.empty()) bodies_.resize(table_.size());
    // The index comes from pointer subtraction. That is valid only for an entry that marker_entry
    // returned from this same table.
    std::optional<Body>& body = bodies_[static_cast<std::size_t>(entry - table_.data())];
    // The first request for an entry copies its bytes into a binary Body. Every later request
    // returns that cached Body.
    if (!body) body = Body::from_binary(*entry);
    return *body;
  }

 private:
  const BinaryScalarTable& table_;
  std::vector<std::optional<Body>> bodies_;
};

// Picks the body by the stored type string. An unknown type, missing content, or content of the
// wrong kind gives none.
Body to_body(RawBody raw, EntryBodies* shared) {
  const BinaryScalarTable& table = shared->table();
  const bool text_content = raw.content && raw.content->is_string();
  if (raw.type == kBodyTypeBinary) {
    if (!text_content) return Body::none();
    std::string& hex = raw.content->as_string();
    // A `!!binary` block written as the content stands here as its marker
    // (never valid hex): its bytes are what the file holds.
    if (const std::string* entry = marker_entry(hex, table)) return shared->body_of(entry);
    // Content that is neither a marker nor accepted by decode_hex does not fail the load. Its
    // string is kept as a text body.
    body::BytesResult bytes = body::hex::decode_hex(hex);
    if (bytes.ok()) return Body::from_binary(std::move(bytes).value());
    return Body::from_text(std::move(hex));
  }
  if (raw.type == kBodyTypeJson) {
    // A JSON body takes content of any kind, strings included, as its value.
    if (!raw.content) return Body::none();
    return Body::from_json(std::move(*raw.content));
  }
  if (raw.type == kBodyTypeText) {
    if (!text_content) return Body::none();
    std::string& text = raw.content->as_string();
    // A text body whose whole content is a marker becomes the entry's binary bytes, not the marker
    // text.
    if (const std::string* entry = marker_entry(text, table)) return shared->body_of(entry);
    return Body::from_text(std::move(text));
  }
  return Body::none();
}

}  // namespace

// Each entry of `order` writes one interaction, so an index listed twice is written twice.
// Out-of-range indices write nothing.
RawCassette cassette_to_raw_cassette(const Cassette& cassette,
                                     const std::vector<std::uint64_t>& order) {
  RawCassette raw;
  raw.version = cassette.version;
  raw.interactions.reserve(order.size());
  for (std::uint64_t index : order) {
    std::optional<RawInteraction> i = http_interaction_to_raw(cassette, index);
    if (i) raw.interactions.push_back(std::move(*i));
  }
  raw.grpc_interactions.reserve(cassette.grpc_interactions.size());
  for (const auto& g : cassette.grpc_interactions) raw.grpc_interactions.push_back(grpc_to_raw(g));
  raw.ws_interactions.reserve(cassette.ws_interactions.size());
  for (const auto& w : cassette.ws_interactions) raw.ws_interactions.push_back(ws_to_raw(w));
  return raw;
}

std::optional<RawInteraction> http_interaction_to_raw(const Cassette& cassette,
                                                      std::uint64_t index) {
  if (index >= cassette.interactions.size()) return std::nullopt;
  const protocol::HttpInteraction& h = cassette.interactions[static_cast<std::size_t>(index)];
  RawInteraction raw;
  raw.request = request_to_raw(h.request);
  raw.response = response_to_raw(h.response);
  raw.recorded_at = optional_text(h.recorded_at);
  return raw;
}

RawBody body_to_raw_body(const Body& body) {
  std::string scratch;
  const StoredBody stored = stored_body(body, &scratch);
  RawBody raw{std::string(stored.type), std::nullopt};
  // JSON content is copied, because `body` is const.
  if (stored.json != nullptr) {
    raw.content = *stored.json;
  } else if (stored.text) {
    // Hex built in the scratch is moved, not copied.
    const bool in_scratch = stored.text->data() == scratch.data();
    raw.content = JsonValue::string(in_scratch ? std::move(scratch) : std::string(*stored.text));
  }
  return raw;
}

RawHeaderMap headers_to_raw_headers(const protocol::HeaderMap& headers) {
  // Every name and its whole value list are copied in the map's iteration order.
  return RawHeaderMap(headers.begin(), headers.end());
}

Cassette raw_cassette_to_cassette(RawCassette raw, const BinaryScalarTable& table) {
  EntryBodies shared(table);
  Cassette c;
  c.version = raw.version;
  c.recording = false;
  c.interactions.reserve(raw.interactions.size());
  for (RawInteraction& ri : raw.interactions) {
    protocol::HttpInteraction h;
    h.request.method = std::move(ri.request.method);
    h.request.uri = std::move(ri.request.uri);
    h.request.headers = raw_headers_to_headers(std::move(ri.request.headers), table);
    // A parsed_body takes precedence and becomes JSON directly. It skips to_body, so no marker in
    // it is resolved.
    h.request.body = ri.request.parsed_body ? Body::from_json(std::move(*ri.request.parsed_body))
                                            : to_body(std::move(ri.request.body), &shared);
    h.response.status = ri.response.status;
    h.response.headers = raw_headers_to_headers(std::move(ri.response.headers), table);
    h.response.body = ri.response.parsed_body
                          ? Body::from_json(std::move(*ri.response.parsed_body))
                          : to_body(std::move(ri.response.body), &shared);
    h.recorded_at = ri.recorded_at ? std::move(*ri.recorded_at) : std::string();
    c.interactions.push_back(std::move(h));
  }
  // Assigned after the loop, so there is exactly one clear flag per HTTP interaction. The same
  // holds for the gRPC and WebSocket flags below.
  c.played.assign(c.interactions.size(), false);
  c.grpc_interactions.reserve(raw.grpc_interactions.size());
  for (RawGrpcInteraction& rg : raw.grpc_interactions) {
    protocol::GrpcInteraction g;
    g.request.method = std::move(rg.request.method);
    // Metadata goes through collect_header_map, so a marker value stays as its marker text, unlike
    // in HTTP headers.
    g.request.metadata = collect_header_map(std::move(rg.request.metadata));
    g.request.body = to_body(std::move(rg.request.body), &shared);
    g.response.status_code = rg.response.status_code;
    g.response.status_message = std::move(rg.response.status_message);
    g.response.metadata = collect_header_map(std::move(rg.response.metadata));
    g.response.body = to_body(std::move(rg.response.body), &shared);
    g.json_debug = std::move(rg.json_debug);
    g.recorded_at = rg.recorded_at ? std::move(*rg.recorded_at) : std::string();
    c.grpc_interactions.push_back(std::move(g));
  }
  c.grpc_played.assign(c.grpc_interactions.size(), false);
  c.ws_interactions.reserve(raw.ws_interactions.size());
  for (RawWsInteraction& rw : raw.ws_interactions) {
    protocol::WsInteraction w;
    w.uri = std::move(rw.uri);
    w.headers = collect_header_map(std::move(rw.headers));
    w.frames.reserve(rw.frames.size());
    for (RawWsFrame& rf : rw.frames) {
      protocol::WsFrame f;
      f.direction = std::move(rf.direction);
      f.frame_type = std::move(rf.frame_type);
      f.body = to_body(std::move(rf.body), &shared);
      f.offset_ms = rf.offset_ms;
      w.frames.push_back(std::move(f));
    }
    w.recorded_at = rw.recorded_at ? std::move(*rw.recorded_at) : std::string();
    c.ws_interactions.push_back(std::move(w));
  }
  c.ws_played.assign(c.ws_interactions.size(), false);
  c.match_index.reset();
  return c;
}

Body raw_body_to_body(RawBody raw, const BinaryScalarTable& table) {
  // A fresh cache per call: bodies share a cached entry only within this one conversion.
  EntryBodies shared(table);
  return to_body(std::move(raw), &shared);
}

protocol::HeaderMap raw_headers_to_headers(RawHeaderMap raw, const BinaryScalarTable& table) {
  // With no table there is nothing to resolve, so the map is taken over whole.
  if (table.empty()) return collect_header_map(std::move(raw));
  protocol::HeaderMap out;
  for (auto& [name, values] : raw) {
    for (std::string& v : values) {
      // Header values are text, so the entry's bytes are read as UTF-8 with invalid sequences
      // replaced, instead of being kept as binary.
      if (const std::string* entry = marker_entry(v, table)) v = protocol::utf8_lossy(*entry);
    }
    out.emplace_hint(out.end(), name, std::move(values));
  }
  return out;
}

protocol::HeaderMap collect_header_map(RawHeaderMap raw) { return raw; }

RawBody raw_body_from_text(std::string_view text) {
  if (text.empty()) return RawBody{};
  // A marker is stored as text without trying a JSON parse, so to_body's text branch resolves it
  // later.
  if (parse_binary_marker(text)) {
    return RawBody{std::string(kBodyTypeText), JsonValue::string(std::string(text))};
  }
  JsonValue value;
  std::string error;
  if (protocol::parse_json(text, &value, &error)) {
    return RawBody{std::string(kBodyTypeJson), std::move(value)};
  }
  return RawBody{std::string(kBodyTypeText), JsonValue::string(std::string(text))};
}

std::optional<std::uint64_t> parse_binary_marker(std::string_view text) {
  // The shortest possible marker is the prefix, one digit and the suffix.
  if (text.size() < kBinaryMarkerPrefix.size() + 1 + kBinaryMarkerSuffix.size()) {
    return std::nullopt;
  }
  if (text.substr(0, kBinaryMarkerPrefix.size()) != kBinaryMarkerPrefix) return std::nullopt;
  if (text.substr(text.size() - kBinaryMarkerSuffix.size()) != kBinaryMarkerSuffix) {
    return std::nullopt;
  }
  std::string_view digits = text.substr(
      kBinaryMarkerPrefix.size(),
      text.size() - kBinaryMarkerPrefix.size() - kBinaryMarkerSuffix.size());
  // One "+" is allowed before the digits. A "+" with no digits after it leaves `digits` empty and
  // gives nothing. Leading zeros are accepted, so "007" gives 7.
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // value * 10 + d fits in 64 bits exactly when value <= (max - d) / 10 under integer division.
    // So the check refuses any number above 2^64 - 1 before it wraps.
    if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

}  // namespace tavrolink::cassette::format
