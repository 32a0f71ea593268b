#include "cassette/format_toml/toml_reader.h"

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

protocol::CoreError parse_error(std::string message) {
  return protocol::make_error(protocol::ErrorKind::Parse, std::move(message));
}

}  // namespace

protocol::Result<protocol::Body> body_from_toml_fields(std::string_view body_type,
                                                       std::optional<std::string> body_content) {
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
  h.recorded_at = record.recorded_at ? std::move(*record.recorded_at) : std::string();
  return h;
}

protocol::Result<Cassette> cassette_from_toml(TomlCassette records) {
  Cassette c;
  c.version = records.version;
  c.interactions.reserve(records.interactions.size());
  for (std::size_t i = 0; i < records.interactions.size(); ++i) {
    protocol::Result<protocol::HttpInteraction> h =
        http_interaction_from_toml(i, std::move(records.interactions[i]));
    if (!h.ok()) return std::move(h).error();
    c.interactions.push_back(std::move(*h));
  }
  c.played.assign(c.interactions.size(), false);
  return c;
}

protocol::Result<Cassette> read_toml_cassette(std::string_view text) {
  const std::string_view document = strip_byte_order_mark(text);
  TomlParseError error;
  TomlCassette records;
  {
    TomlDocument parsed;
    if (!parse_toml(document, &parsed, &error, TomlKeep::CassetteRecords) ||
        !deserialize_toml_cassette(parsed.root(), &records, &error)) {
      return parse_error(std::string(kTomlParseErrorPrefix) +
                         render_toml_report(document, error.span, error.message));
    }
  }
  return cassette_from_toml(std::move(records));
}

}  // namespace tavrolink::cassette::format_toml
