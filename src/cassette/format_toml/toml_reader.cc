/*
 * Turns TOML cassette text into a cassette. read_toml_cassette strips a byte-order mark, parses
 * the text keeping only what the record readers read, and lets the deserializer hand each record
 * to a CassetteBuilder, which converts it at once into an HTTP interaction. cassette_from_toml
 * drives the same builder over records already held. Each conversion goes through
 * http_interaction_from_toml, which decodes both bodies with body_from_toml_fields before moving
 * the other fields. Parse and record faults become a located report, while body faults come back
 * as the builder's first error.
 */
#include "cassette/format_toml/toml_reader.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "body/hex.h"
#include "cassette/format/conversions.h"
#include "cassette/format/raw_records.h"
#include "cassette/format_toml/toml_deserialize.h"
#include "cassette/format_toml/toml_parser.h"
#include "cassette/format_toml/toml_report.h"
#include "protocol/json_value.h"

namespace tavrolink::cassette::format_toml {
namespace {

// Every failure built in this file goes through here, so all of them are of kind Parse.
protocol::CoreError parse_error(std::string message) {
  return protocol::make_error(protocol::ErrorKind::Parse, std::move(message));
}

// Converts each record into the cassette as it is taken. After the first
// failure it keeps that error, frees what it built and drops every later
// record, so that the first failing interaction is the one reported.
class CassetteBuilder final : public TomlInteractionSink {
 public:
  // Only a size hint; once an error is held no room is reserved, since nothing more will be
  // stored.
  void expect(std::size_t count) override {
    if (!error_) cassette_.interactions.reserve(count);
  }

  void take(TomlInteraction record) override {
    // Later records are ignored here, but if the deserializer then fails on one of them,
    // read_toml_cassette reports that fault instead of this error.
    if (error_) return;
    protocol::Result<protocol::HttpInteraction> h =
        http_interaction_from_toml(next_position_++, std::move(record));
    if (!h.ok()) {
      error_ = std::move(h).error();
      // Destroys the interactions already built, so their bodies are not kept alive while the rest
      // of the tree is read.
      cassette_.interactions.clear();
      return;
    }
    // Packed as the cassette holds them, so that the bodies built while
    // the tree is still alive cost no more than their text.
    h->request.body.pack_json_payload();
    h->response.body.pack_json_payload();
    cassette_.interactions.push_back(std::move(*h));
  }

  // The cassette of the records taken, or the first conversion error.
  protocol::Result<Cassette> finish(std::uint32_t version) && {
    // A held error wins; no part of the cassette is returned with it.
    if (error_) return std::move(*error_);
    cassette_.version = version;
    // One flag per interaction, all false, so a freshly read cassette has nothing played.
    cassette_.played.assign(cassette_.interactions.size(), false);
    return std::move(cassette_);
  }

 private:
  Cassette cassette_;
  std::size_t next_position_ = 0;
  std::optional<protocol::CoreError> error_;
};

}  // namespace

protocol::Result<protocol::Body> body_from_toml_fields(std::string_view body_type,
                                                       std::optional<std::string> body_content) {
  // Absent content gives no body whatever the type says, so an unknown type name with no content
  // is not an error.
  if (!body_content) return protocol::Body::none();
  if (body_type == format::kBodyTypeBinary) {
    body::BytesResult bytes = body::hex::decode_hex(*body_content);
    if (!bytes.ok()) return parse_error("invalid binary content: " + bytes.message());
    return protocol::Body::from_binary(std::move(bytes).value());
  }
  if (body_type == format::kBodyTypeJson) {
    protocol::JsonValue value;
    std::string error;
    if (!protocol::parse_json(*body_content, &value, &error)) {
      return parse_error("invalid JSON content: " + error);
    }
    return protocol::Body::from_json(std::move(value));
  }
  if (body_type == format::kBodyTypeText) return protocol::Body::from_text(std::move(*body_content));
  return parse_error("unsupported body type: " + std::string(body_type));
}

protocol::Result<protocol::HttpInteraction> http_interaction_from_toml(std::size_t position,
                                                                       TomlInteraction record) {
  // Both bodies are decoded before any field is moved into it, so a failing body returns early
  // with only the bodies' inputs consumed.
  protocol::HttpInteraction h;
  protocol::Result<protocol::Body> request_body = body_from_toml_fields(
      record.request.body_type, std::move(record.request.body_content));
  if (!request_body.ok()) {
    return parse_error("invalid TOML request body in interaction " + std::to_string(position) +
                       ": " + request_body.error().message);
  }
  protocol::Result<protocol::Body> response_body = body_from_toml_fields(
      record.response.body_type, std::move(record.response.body_content));
  if (!response_body.ok()) {
    return parse_error("invalid TOML response body in interaction " + std::to_string(position) +
                       ": " + response_body.error().message);
  }
  h.request.method = std::move(record.request.method);
  h.request.uri = std::move(record.request.uri);
  h.request.headers = format::collect_header_map(std::move(record.request.headers));
  h.request.body = std::move(*request_body);
  h.response.status = record.response.status;
  h.response.headers = format::collect_header_map(std::move(record.response.headers));
  h.response.body = std::move(*response_body);
  // An absent recorded_at and an empty one both become an empty string.
  h.recorded_at = record.recorded_at ? std::move(*record.recorded_at) : std::string();
  return h;
}

protocol::Result<Cassette> cassette_from_toml(TomlCassette records) {
  CassetteBuilder builder;
  builder.expect(records.interactions.size());
  for (TomlInteraction& record : records.interactions) builder.take(std::move(record));
  return std::move(builder).finish(records.version);
}

protocol::Result<Cassette> read_toml_cassette(std::string_view text) {
  // The parser's spans index this stripped view, so the same view must go to the report for lines
  // and columns to match.
  const std::string_view document = strip_byte_order_mark(text);
  TomlParseError error;
  CassetteBuilder builder;
  std::uint32_t version = 0;
  {
    TomlDocument parsed;
    // The short-circuit keeps deserialization from running on a failed parse; either call leaves a
    // span into `document` and a message in `error`.
    if (!parse_toml(document, &parsed, &error, TomlKeep::CassetteRecords) ||
        !deserialize_toml_cassette(parsed.root(), &version, &builder, &error)) {
      return parse_error(std::string(kTomlParseErrorPrefix) +
                         render_toml_report(document, error.span, error.message));
    }
  }
  return std::move(builder).finish(version);
}

}  // namespace tavrolink::cassette::format_toml
