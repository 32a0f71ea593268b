// The body pipeline: raw bytes, content type and content encoding to a Body.
#include "body/process_body.h"

#include <utility>

#include "body/content_decoding.h"
#include "protocol/message.h"
#include "protocol/unicode.h"

namespace tavrolink::body {
namespace {

constexpr std::string_view kJsonMediaType = "application/json";
constexpr std::string_view kJsonSuffix = "+json";

}  // namespace

bool is_json_content_type(std::string_view content_type) {
  const std::size_t semicolon = content_type.find(';');
  std::string_view media = content_type.substr(0, semicolon);
  std::string lossy;
  if (!protocol::is_valid_utf8(media)) {
    lossy = protocol::utf8_lossy(media);
    media = lossy;
  }
  const std::string lowered = protocol::ascii_lower(protocol::trim_white_space(media));
  if (lowered == kJsonMediaType) return true;
  const std::size_t slash = lowered.find('/');
  if (slash == std::string::npos) return false;
  const std::string_view subtype = std::string_view(lowered).substr(slash + 1);
  return subtype.size() >= kJsonSuffix.size() &&
         subtype.substr(subtype.size() - kJsonSuffix.size()) == kJsonSuffix;
}

std::optional<protocol::JsonValue> parse_json_bytes(std::string_view bytes) {
  protocol::JsonValue value;
  std::string error;  // never shown: a failure only means "not JSON"
  if (!protocol::parse_json(bytes, &value, &error)) return std::nullopt;
  return value;
}

protocol::Result<protocol::Body> process_body(std::string raw,
                                              std::optional<std::string_view> content_type,
                                              std::optional<std::string_view> content_encoding,
                                              std::uint64_t limit) {
  using protocol::Body;
  if (raw.empty()) return Body::none();

  std::string bytes;
  if (content_encoding.has_value()) {
    BytesResult decoded = decode_content_encoding(std::move(raw), *content_encoding, limit);
    if (!decoded.ok()) {
      return protocol::make_error(
          protocol::ErrorKind::InvalidValue,
          protocol::format_message(kDecompressionFailedMessage, {decoded.message()}));
    }
    bytes = std::move(decoded).value();
  } else {
    bytes = std::move(raw);
  }

  if (content_type.has_value() && is_json_content_type(*content_type)) {
    if (std::optional<protocol::JsonValue> json = parse_json_bytes(bytes)) {
      return Body::from_json(std::move(*json));
    }
  }
  if (!protocol::is_valid_utf8(bytes)) return Body::from_binary(std::move(bytes));

  std::string text = normalize_nfkc(std::move(bytes));
  if (content_type.has_value()) return Body::from_text(std::move(text));
  if (std::optional<protocol::JsonValue> json = parse_json_bytes(text)) {
    return Body::from_json(std::move(*json));
  }
  return Body::from_text(std::move(text));
}

}  // namespace tavrolink::body
