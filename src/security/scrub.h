// Interaction scrubbing: scrubbed deep copies of HTTP, gRPC and WebSocket
// interactions, with the configured headers or metadata removed, the
// configured query parameters of the URI replaced and the bodies scrubbed.
//
// The functions read the interaction and the configuration without changing
// them and never fail. Several threads may scrub with one configuration at
// once.
#ifndef TAVROLINK_SECURITY_SCRUB_H_
#define TAVROLINK_SECURITY_SCRUB_H_

#include "protocol/http.h"
#include "security/security_config.h"

namespace tavrolink::security {

// A copy with request and response headers filtered, the request URI's
// query and fragment parameters filtered, and both bodies scrubbed. Method,
// status and recorded_at are copied unchanged.
protocol::HttpInteraction scrub_interaction(const protocol::HttpInteraction& interaction,
                                            const SecurityConfig& config);

// A copy with request and response metadata filtered like headers, both
// bodies scrubbed (a binary protobuf body stays as it is) and json_debug,
// when present, scrubbed as a JSON value.
protocol::GrpcInteraction scrub_grpc_interaction(const protocol::GrpcInteraction& interaction,
                                                 const SecurityConfig& config);

// A copy with handshake headers and URI filtered and every frame body
// scrubbed. A frame of type exactly "close" with a binary body of at least
// two bytes keeps its two-byte close code; the reason after it is decoded
// as UTF-8 (invalid sequences become U+FFFD), scrubbed as text and stored
// back as bytes after the code.
protocol::WsInteraction scrub_ws_interaction(const protocol::WsInteraction& interaction,
                                             const SecurityConfig& config);

}  // namespace tavrolink::security

#endif  // TAVROLINK_SECURITY_SCRUB_H_
