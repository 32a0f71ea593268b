// The cassette's add, set, mark and take operations.
#include "cassette/store.h"

#include <algorithm>
#include <utility>

namespace tavrolink::cassette {
namespace {

// The bound is checked before any write, so a failing call leaves the flags untouched. The
// caller's text becomes the Index error message.
protocol::Result<void> mark(std::vector<bool>* flags, std::size_t index,
                            std::string_view out_of_range) {
  if (index >= flags->size()) {
    return protocol::make_error(protocol::ErrorKind::Index, std::string(out_of_range));
  }
  (*flags)[index] = true;
  return {};
}

// Sets the chosen flag (within the list only) and copies the interaction.
template <typename Interaction>
MatchResult<Interaction> take(std::optional<std::size_t> chosen,
                              const std::vector<Interaction>& interactions,
                              std::vector<bool>* flags) {
  if (!chosen.has_value()) return std::nullopt;
  const std::size_t i = *chosen;
  // The bound check keeps the write inside the flag list even if it is shorter than the
  // interaction list; past the end, the position is treated as unplayed and is not recorded.
  if (i < flags->size()) (*flags)[i] = true;
  // make_pair stores a copy of the interaction, so the caller's result does not depend on the
  // shared list staying as it is.
  return std::make_pair(i, interactions[i]);
}

// Held JSON bodies keep their packed form (a tree is several times the
// size of its text); the tree is built again on first structural use.
void pack_bodies(HttpInteraction* h) {
  h->request.body.pack_json_payload();
  h->response.body.pack_json_payload();
}
void pack_bodies(GrpcInteraction* g) {
  g->request.body.pack_json_payload();
  g->response.body.pack_json_payload();
}
void pack_bodies(WsInteraction* w) {
  for (protocol::WsFrame& frame : w->frames) frame.body.pack_json_payload();
}

template <typename Interaction>
void pack_list(protocol::SharedList<Interaction>* list) {
  // An empty list is left alone, so mutate() is never asked for write access to a list with
  // nothing to pack.
  if (list->empty()) return;
  for (Interaction& interaction : list->mutate()) pack_bodies(&interaction);
}

}  // namespace

// Runs the same packing as the adds and sets over all three lists already held.
void Cassette::pack_bodies() {
  pack_list(&interactions);
  pack_list(&grpc_interactions);
  pack_list(&ws_interactions);
}

void Cassette::add_interaction(HttpInteraction interaction) {
  // Qualified because, inside a member function, the member pack_bodies() would hide the free
  // overloads. Packing before the push means the stored element is already packed.
  cassette::pack_bodies(&interaction);
  interactions.push_back(std::move(interaction));
  // With recording true, the new interaction starts as played, so a take during the same recording
  // cannot hand it back.
  played.push_back(recording);
  // The index is a cache no caller can see: extending it gives the lists a
  // rebuild would give, without the rebuild on the next take.
  if (match_index.has_value()) {
    // The position size()-1 is greater than every index already stored, which is what
    // add_to_match_index requires to keep each list ascending.
    matching::add_to_match_index(&*match_index, interactions.back(), interactions.size() - 1);
  }
}

void Cassette::add_grpc_interaction(GrpcInteraction interaction) {
  cassette::pack_bodies(&interaction);
  grpc_interactions.push_back(std::move(interaction));
  grpc_played.push_back(recording);
}

void Cassette::add_ws_interaction(WsInteraction interaction) {
  cassette::pack_bodies(&interaction);
  ws_interactions.push_back(std::move(interaction));
  ws_played.push_back(recording);
}

void Cassette::set_interactions(std::vector<HttpInteraction> list) {
  interactions = std::move(list);
  pack_list(&interactions);
  // A fresh flag per new element keeps the flag list as long as the interaction list.
  played.assign(interactions.size(), false);
  // A cached index holds positions into the old list, so it is dropped and rebuilt by the next
  // take that needs it.
  match_index.reset();
}

void Cassette::set_grpc_interactions(std::vector<GrpcInteraction> list) {
  grpc_interactions = std::move(list);
  pack_list(&grpc_interactions);
  grpc_played.assign(grpc_interactions.size(), false);
}

void Cassette::set_ws_interactions(std::vector<WsInteraction> list) {
  ws_interactions = std::move(list);
  pack_list(&ws_interactions);
  ws_played.assign(ws_interactions.size(), false);
}

protocol::Result<void> Cassette::mark_played(std::size_t index) {
  return mark(&played, index, kHttpIndexOutOfRange);
}

protocol::Result<void> Cassette::mark_grpc_played(std::size_t index) {
  return mark(&grpc_played, index, kGrpcIndexOutOfRange);
}

protocol::Result<void> Cassette::mark_ws_played(std::size_t index) {
  return mark(&ws_played, index, kWsIndexOutOfRange);
}

MatchResult<HttpInteraction> Cassette::take_match(const protocol::HttpRequest& request,
                                                  const matching::MatchConfig& config) {
  const MatchIndex* index = nullptr;
  // The index key joins method and URI, so it can narrow candidates only when both matchers are
  // required. For example, match_on {"uri"} passes a null index, and every interaction is
  // examined.
  if (config.names_method_and_uri()) {
    if (!match_index.has_value()) match_index = matching::build_match_index(interactions);
    index = &*match_index;
  }
  // Replay is allowed only when not recording. The selector's choice then goes to take, which sets
  // the flag.
  return take(matching::select_http_match(request, interactions, played, config, index,
                                          !recording),
              interactions.items(), &played);
}

MatchResult<WsInteraction> Cassette::take_ws_match(std::string_view uri) {
  return take(matching::select_ws_match(uri, ws_interactions, ws_played, !recording),
              ws_interactions.items(), &ws_played);
}

MatchResult<GrpcInteraction> Cassette::take_grpc_match(std::string_view method) {
  return take(matching::select_grpc_match(method, grpc_interactions, grpc_played, !recording),
              grpc_interactions.items(), &grpc_played);
}

MatchResult<GrpcInteraction> Cassette::take_grpc_request_match(
    const protocol::GrpcRequest& request) {
  return take(
      matching::select_grpc_request_match(request, grpc_interactions, grpc_played, !recording),
      grpc_interactions.items(), &grpc_played);
}

std::size_t Cassette::unplayed_count() const {
  // Counts only the HTTP flags; gRPC and WebSocket flags are not included.
  return static_cast<std::size_t>(std::count(played.begin(), played.end(), false));
}

}  // namespace tavrolink::cassette
