// Constructors of the interaction records that fill in defaults.
#include "protocol/http.h"

namespace tavrolink::protocol {
namespace {

// The status message of a gRPC response created without one.
constexpr char kDefaultGrpcStatusMessage[] = "OK";

}  // namespace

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
