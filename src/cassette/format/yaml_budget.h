// YamlBudget: the one counter of the limits under which every YAML cassette
// is read (yaml_limits.h holds the numbers and their reasons). The reader
// counts every parser event with it; the emitter counts what it writes with
// the same class, so that the writer refuses by construction every text the
// reader would refuse.
//
// A budget belongs to one load or one save; it is a plain value, never
// shared between threads.
#ifndef TAVROLINK_CASSETTE_FORMAT_YAML_BUDGET_H_
#define TAVROLINK_CASSETTE_FORMAT_YAML_BUDGET_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrolink::cassette::format {

// The limits, in the order in which they are reported when one event passes
// several at once (the first wins). Never renumber: tests name them.
enum class YamlLimit : std::uint8_t {
  None = 0,
  Depth,          // nested mappings and sequences
  Nodes,          // nodes of all kinds
  AliasRatio,     // from 100 aliases on, at most 10 aliases per anchor
  Events,         // parser events
  Aliases,        // alias nodes
  Anchors,        // anchored nodes
  Documents,      // documents in the stream
  ScalarBytes,    // bytes of all scalars together
  CommentBytes,   // bytes of all comments together
  MergeKeys,      // "<<" entries
  Directives,     // %YAML and %TAG directives
};

// The counts of one text. Each add_* call counts one more of its kind; the
// check() call after the counts of one event reports the first breached
// limit in the order above, or None.
class YamlBudget {
 public:
  void add_event() { ++events_; }
  void add_events(std::size_t n) { events_ += n; }
  void add_node() { ++nodes_; }
  void add_scalar_bytes(std::size_t n) { scalar_bytes_ += n; }
  void add_comment_bytes(std::size_t n) { comment_bytes_ += n; }
  void add_alias() { ++aliases_; }
  void add_anchor() { ++anchors_; }
  void add_document() { ++documents_; }
  void add_merge_key() { ++merge_keys_; }
  void add_directives(std::size_t n) { directives_ += n; }
  // The depth reached by the collection being opened (tested by check()).
  void set_depth(std::size_t depth) { depth_ = depth; }

  // The first limit breached by the counts so far, in YamlLimit order.
  YamlLimit check() const;

  // "nesting depth 65 exceeds the limit of 64": the breached limit named
  // with its present count and its limit. Precondition: limit != None.
  std::string describe(YamlLimit limit) const;
  // The limit's number and its count now.
  static std::size_t limit_of(YamlLimit limit);
  std::size_t count_of(YamlLimit limit) const;

 private:
  std::size_t depth_ = 0;
  std::size_t nodes_ = 0;
  std::size_t events_ = 0;
  std::size_t aliases_ = 0;
  std::size_t anchors_ = 0;
  std::size_t documents_ = 0;
  std::size_t scalar_bytes_ = 0;
  std::size_t comment_bytes_ = 0;
  std::size_t merge_keys_ = 0;
  std::size_t directives_ = 0;
};

}  // namespace tavrolink::cassette::format

#endif  // TAVROLINK_CASSETTE_FORMAT_YAML_BUDGET_H_
