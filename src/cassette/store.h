// Cassette: the in-memory store of recorded HTTP, gRPC and WebSocket
// interactions with one played flag per interaction, the replay rule, and the
// cached method-and-URI lookup index.
//
// A Cassette is a plain value owned by its holder; it is not internally
// synchronised (the Python layer guards each one with a borrow flag).
#ifndef TAVROLINK_CASSETTE_STORE_H_
#define TAVROLINK_CASSETTE_STORE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "protocol/http.h"
#include "protocol/result.h"

namespace tavrolink::cassette {

using protocol::GrpcInteraction;
using protocol::HttpInteraction;
using protocol::WsInteraction;

// Key text ("{METHOD} {uri}", method upper-cased with full case mapping) to
// the ascending indices of the HTTP interactions carrying that key.
struct MatchIndex {
  std::unordered_map<std::string, std::vector<std::size_t>> by_key;
};

struct Cassette {
  std::vector<HttpInteraction> interactions;
  std::vector<bool> played;
  std::vector<GrpcInteraction> grpc_interactions;
  std::vector<bool> grpc_played;
  std::vector<WsInteraction> ws_interactions;
  std::vector<bool> ws_played;
  std::optional<MatchIndex> match_index;  // built by a take; dropped by HTTP list changes
  std::uint32_t version = 1;
  bool recording = false;

  // Store operations are added here (add/set/mark/take).
};

}  // namespace tavrolink::cassette

#endif  // TAVROLINK_CASSETTE_STORE_H_
