// YamlEventSource: libyaml's event parser under the document reader, with
// the reading budget counted on every parser event, the events of anchored
// nodes kept once in one shared store, and aliases replayed from that store
// under the replay limits (an alias inside a stored node is kept as a
// reference, never expanded into a copy). Private to src/cassette/format:
// only YamlReader uses it.
//
// A load owns its source, the parser and the store; nothing is shared. The
// source holds the events of anchored nodes and merge values only, never the
// whole document.
#ifndef TAVROLINK_CASSETTE_FORMAT_YAML_EVENTS_H_
#define TAVROLINK_CASSETTE_FORMAT_YAML_EVENTS_H_

#include <yaml.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cassette/format/yaml_budget.h"
#include "cassette/format/yaml_directives.h"
#include "cassette/format/yaml_reader.h"

namespace tavrolink::cassette::format {

enum class EventKind : std::uint8_t {
  StreamStart, StreamEnd, DocumentStart, DocumentEnd,
  MappingStart, MappingEnd, SequenceStart, SequenceEnd, Scalar,
  Alias,  // only inside the store; never a front event
};

// One event as the reader sees it. Views point into the parser's current
// event or into the store, valid until the next pop().
struct YamlEvent {
  EventKind kind = EventKind::StreamStart;
  ScalarStyle style = ScalarStyle::Plain;
  YamlTag tag = YamlTag::None;
  std::string_view tag_text;
  std::string_view text;
  YamlMark mark;
};

class YamlEventSource {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // A text over `input_limit` bytes fails at once.
  YamlEventSource(std::string_view text, std::size_t input_limit);
  ~YamlEventSource();
  YamlEventSource(const YamlEventSource&) = delete;
  YamlEventSource& operator=(const YamlEventSource&) = delete;

  bool failed() const { return failed_; }
  const YamlError& error() const { return error_; }
  // Keeps the first failure; later calls do nothing.
  void fail(std::string message, YamlMark mark);

  // The next event, fetched on first call after pop(); nullptr once failed.
  const YamlEvent* front();
  // Consumes the front event. Precondition: front() returned an event.
  void pop();
  // Mappings and sequences opened and not yet closed among consumed events.
  std::size_t depth() const { return depth_; }

  // Capturing the front node (a scalar or a collection start) for a merge
  // key: returns the store index of its first event; once the caller has
  // consumed the whole node, store_end(index) is one past its last event.
  std::size_t capture_front();
  std::size_t store_end(std::size_t index) const { return store_[index].end; }
  // The kind and mark of a stored event, and for an alias the store index of
  // its target (a stored node start).
  EventKind stored_kind(std::size_t index) const { return store_[index].event.kind; }
  YamlMark stored_mark(std::size_t index) const { return store_[index].event.mark; }
  std::size_t alias_target(std::size_t index) const { return store_[index].target; }

  // Replays stored events [begin, end) before anything else, under the
  // replay limits. Precondition: no front event fetched.
  bool replay(std::size_t begin, std::size_t end, YamlMark at);

  YamlBudget& budget() { return budget_; }
  // Tests the budget after counting; fails with "budget breached: {}".
  bool check_budget(YamlMark mark);

 private:
  struct Stored {
    YamlEvent event;
    std::size_t end = 0;     // node start: one past the node's last event
    std::size_t target = 0;  // alias: store index of the anchored node
  };
  struct Anchor {
    std::size_t begin = 0;
    bool open = true;
  };
  struct Recording {
    std::size_t begin;      // store index of the node's first event
    std::size_t raw_depth;  // raw depth before the node opened
    std::string anchor;     // empty for a capture
  };
  struct Replay {
    std::size_t pos;
    std::size_t end;
  };

  bool pull_raw();
  bool fetch();
  void fail_from_parser();
  std::string_view keep(std::string_view text);
  std::size_t store_event(const YamlEvent& e);
  void close_recordings();
  void count_comments(const yaml_event_t& e);
  bool push_replay(std::size_t begin, std::size_t end, YamlMark at);
  bool check_depth(const YamlEvent& e);
  bool check_prologue(std::size_t from, PrologueStart start, std::size_t line);
  std::size_t byte_of_char(std::size_t index);

  std::string_view text_;
  yaml_parser_t parser_;
  bool parser_ready_ = false;
  yaml_event_t raw_{};
  bool raw_live_ = false;
  YamlEvent front_;
  bool front_ready_ = false;
  std::size_t front_index_ = kNone;  // the front's store index, if stored
  bool front_replayed_ = false;
  bool failed_ = false;
  YamlError error_;
  YamlBudget budget_;
  std::size_t depth_ = 0;

  // The store: events of anchored nodes and merge values, texts in chunks
  // that never move.
  std::vector<Stored> store_;
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t chunk_used_ = 0;
  std::size_t chunk_size_ = 0;
  std::unordered_map<std::string, Anchor> anchors_;
  std::vector<Recording> recordings_;
  // Per open raw collection: its start's store index, or kNone.
  std::vector<std::size_t> raw_stack_;
  std::vector<Replay> replays_;
  std::size_t replayed_ = 0;
  // Comment counting: only when the text holds "#"; the byte and character
  // position reached by the scan.
  bool track_comments_ = false;
  std::size_t scan_byte_ = 0;
  std::size_t scan_char_ = 0;
  // Directives after a document: looked for only when some line starts
  // with "%"; the character and byte position reached by byte_of_char.
  bool directives_possible_ = false;
  std::size_t mark_char_ = 0;
  std::size_t mark_byte_ = 0;
};

}  // namespace tavrolink::cassette::format

#endif  // TAVROLINK_CASSETTE_FORMAT_YAML_EVENTS_H_
