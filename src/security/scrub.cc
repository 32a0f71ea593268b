// The three interaction scrubbers.
#include "security/scrub.h"

#include <optional>
#include <string>
#include <utility>

#include "protocol/unicode.h"
#include "security/headers.h"

namespace tavrolink::security {
namespace {

using protocol::Body;
using protocol::BodyKind;

// The frame type of a close frame, compared byte for byte.
constexpr std::string_view kCloseFrameType = "close";
// A close frame's body starts with the two-byte close code.
constexpr std::size_t kCloseCodeBytes = 2;

// When filter_uri_query gives no value the URI is left exactly as recorded; otherwise the filtered
// text replaces it in place.
void filter_uri(std::string* uri, const SecurityConfig& config) {
  std::optional<std::string> filtered =
      filter_uri_query(*uri, config.filter_query_parameters, config.replacement);
  if (filtered.has_value()) *uri = std::move(*filtered);
}

// Scrubs one frame body in place. Only a close frame with a binary body keeps its leading code
// bytes untouched. Every other frame, including a close frame with a text body or a binary body
// shorter than two bytes, falls through to the whole-body scrub at the end.
void scrub_frame(protocol::WsFrame* frame, const SecurityConfig& config) {
  const BodyScrubber& scrubber = config.body_scrubber();
  Body& body = frame->body;
  if (frame->frame_type == kCloseFrameType && body.kind == BodyKind::Binary &&
      body.data().size() >= kCloseCodeBytes) {
    // The reason is decoded lossily so the scrubber always sees valid text. A reason with invalid
    // bytes comes back changed even when no pattern matches, because each invalid sequence is
    // stored as the three UTF-8 bytes of U+FFFD.
    Body reason = Body::from_text(
        protocol::utf8_lossy(std::string_view(body.data()).substr(kCloseCodeBytes)));
    scrubber.scrub_body_in_place(&reason, config.replacement);
    // Cutting the data back to the code and appending the scrubbed reason keeps the body binary.
    // For example, a 12-byte body keeps bytes 0 and 1 as they were, and bytes 2 to 11 become the
    // scrubbed reason text.
    std::string& data = body.mutable_data();
    data.resize(kCloseCodeBytes);
    data.append(reason.data());
    return;
  }
  scrubber.scrub_body_in_place(&body, config.replacement);
}

}  // namespace

// Works on a deep copy, so the caller's interaction is never modified. Headers are filtered on
// both sides, but only the request carries a URI to filter.
protocol::HttpInteraction scrub_interaction(const protocol::HttpInteraction& interaction,
                                            const SecurityConfig& config) {
  protocol::HttpInteraction copy = protocol::clone_http_interaction(interaction);
  remove_filtered_headers(&copy.request.headers, config.filter_headers);
  remove_filtered_headers(&copy.response.headers, config.filter_headers);
  filter_uri(&copy.request.uri, config);
  // The reference stays valid for the whole call because config is const here and cannot swap its
  // scrubber.
  const BodyScrubber& scrubber = config.body_scrubber();
  scrubber.scrub_body_in_place(&copy.request.body, config.replacement);
  scrubber.scrub_body_in_place(&copy.response.body, config.replacement);
  return copy;
}

// The gRPC path has no URI step. Metadata goes through the same header filter and the same names
// as HTTP headers.
protocol::GrpcInteraction scrub_grpc_interaction(const protocol::GrpcInteraction& interaction,
                                                 const SecurityConfig& config) {
  protocol::GrpcInteraction copy = protocol::clone_grpc_interaction(interaction);
  remove_filtered_headers(&copy.request.metadata, config.filter_headers);
  remove_filtered_headers(&copy.response.metadata, config.filter_headers);
  const BodyScrubber& scrubber = config.body_scrubber();
  scrubber.scrub_body_in_place(&copy.request.body, config.replacement);
  scrubber.scrub_body_in_place(&copy.response.body, config.replacement);
  // json_debug is optional. When it is absent, only the two bodies are scrubbed.
  if (copy.json_debug.has_value()) {
    redact_json_members(scrubber, &*copy.json_debug, config.replacement);
  }
  return copy;
}

// Frames are scrubbed one by one in their recorded order. Each frame is handled independently of
// the others.
protocol::WsInteraction scrub_ws_interaction(const protocol::WsInteraction& interaction,
                                             const SecurityConfig& config) {
  protocol::WsInteraction copy = protocol::clone_ws_interaction(interaction);
  remove_filtered_headers(&copy.headers, config.filter_headers);
  filter_uri(&copy.uri, config);
  for (protocol::WsFrame& frame : copy.frames) scrub_frame(&frame, config);
  return copy;
}

}  // namespace tavrolink::security
