// Cassette: the in-memory store of recorded HTTP, gRPC and WebSocket
// interactions with one played flag per interaction, the replay rule, and the
// cached method-and-URI lookup index.
//
// A Cassette is a plain value owned by its holder; it is not internally
// synchronised (the Python layer guards each one with a borrow flag).
#ifndef TAVROLINK_CASSETTE_STORE_H_
#define TAVROLINK_CASSETTE_STORE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "matching/match_config.h"
#include "matching/match_index.h"
#include "matching/select.h"
#include "protocol/http.h"
#include "protocol/result.h"
#include "protocol/shared_list.h"

namespace tavrolink::cassette {

using protocol::GrpcInteraction;
using protocol::HttpInteraction;
using protocol::WsInteraction;
using matching::MatchIndex;
using matching::MatchResult;

// Index error texts of the mark operations.
inline constexpr std::string_view kHttpIndexOutOfRange = "interaction index out of range";
inline constexpr std::string_view kGrpcIndexOutOfRange = "gRPC interaction index out of range";
inline constexpr std::string_view kWsIndexOutOfRange = "WebSocket interaction index out of range";

// Invariants kept by every operation below: each flag list is as long as its
// interaction list, and a present match_index was built from the current
// HTTP list. The operations nonetheless treat a position at or beyond the
// end of a flag list as unplayed and never write past its end.
//
// The interaction lists are shared lists: a copy of the cassette or a
// snapshot handed to a reader costs one reference count, and a change
// (an add, a set) clones a list that is shared first.
struct Cassette {
  protocol::SharedList<HttpInteraction> interactions;
  std::vector<bool> played;
  protocol::SharedList<GrpcInteraction> grpc_interactions;
  std::vector<bool> grpc_played;
  protocol::SharedList<WsInteraction> ws_interactions;
  std::vector<bool> ws_played;
  std::optional<MatchIndex> match_index;  // built by a take; extended by adds, dropped by set
  std::uint32_t version = 1;
  bool recording = false;

  // Appends the interaction with a played flag equal to `recording` (so what
  // is being recorded is not handed back by a take). add_interaction also
  // adds the new interaction to match_index when one is cached.
  void add_interaction(HttpInteraction interaction);
  void add_grpc_interaction(GrpcInteraction interaction);
  void add_ws_interaction(WsInteraction interaction);

  // JSON bodies that enter the cassette (by an add, a set or a load) are
  // held packed (Body::pack_json_payload): what every accessor reads is
  // unchanged. pack_bodies packs every body held.
  void pack_bodies();

  // Replaces a whole list; every flag of it becomes false. set_interactions
  // also drops match_index.
  void set_interactions(std::vector<HttpInteraction> list);
  void set_grpc_interactions(std::vector<GrpcInteraction> list);
  void set_ws_interactions(std::vector<WsInteraction> list);

  // Sets the flag at `index` (again setting a set flag changes nothing).
  // Fails with Index "interaction index out of range" (gRPC: "gRPC
  // interaction index out of range", WebSocket: "WebSocket interaction index
  // out of range") when index is not below the flag list's length, and then
  // changes nothing.
  protocol::Result<void> mark_played(std::size_t index);
  protocol::Result<void> mark_grpc_played(std::size_t index);
  protocol::Result<void> mark_ws_played(std::size_t index);

  // Chooses the HTTP interaction answering `request` by the replay rule
  // (replay allowed when not recording), sets its flag and returns its index
  // with a copy; nothing when none qualifies (nothing changes then). When
  // config names both method and uri the candidates come from match_index,
  // which is built first if absent and then kept; otherwise every
  // interaction is a candidate and a cached index is left as it is.
  MatchResult<HttpInteraction> take_match(const protocol::HttpRequest& request,
                                          const matching::MatchConfig& config);
  // The same over ws_interactions by URI (byte-equal), over
  // grpc_interactions by method (byte-equal), and by method and request body.
  // These never touch match_index.
  MatchResult<WsInteraction> take_ws_match(std::string_view uri);
  MatchResult<GrpcInteraction> take_grpc_match(std::string_view method);
  MatchResult<GrpcInteraction> take_grpc_request_match(const protocol::GrpcRequest& request);

  // The write order of the HTTP interactions: a permutation of 0..n-1 built
  // from the stored order, then (when record_order holds exactly n ranks) a
  // stable sort by rank, then (when sort_config is given) a stable sort by
  // the request keys that sort_config.match_on names. Never fails and never
  // changes the cassette. Defined in ordering.cc.
  std::vector<std::size_t> output_order(
      const matching::MatchConfig* sort_config = nullptr,
      const std::vector<std::uint64_t>* record_order = nullptr) const;

  // The number of false HTTP played flags.
  std::size_t unplayed_count() const;
};

}  // namespace tavrolink::cassette

#endif  // TAVROLINK_CASSETTE_STORE_H_
