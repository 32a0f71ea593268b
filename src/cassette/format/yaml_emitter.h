// YamlEmitter: writes block-style YAML text (mappings, sequences, texts and
// plain values) into one caller-owned string by the cassette's text rules,
// while counting with the cassette reader's own YamlBudget (nodes, events,
// scalar bytes, nesting depth) so that a text the reader could not load is refused
// instead of written.
//
// Usage: begin_mapping / key / value calls / end_mapping, with the number of
// entries or items announced when a collection begins (an empty one is
// written "{}" or "[]" on its key's line). The first failure (a breached
// limit, a text that is not UTF-8, a non-finite number) is kept; later calls
// do nothing and ok() turns false. One emitter belongs to one thread.
#ifndef TAVROLINK_CASSETTE_FORMAT_YAML_EMITTER_H_
#define TAVROLINK_CASSETTE_FORMAT_YAML_EMITTER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cassette/format/yaml_budget.h"
#include "protocol/json_value.h"

namespace tavrolink::cassette::format {

class YamlEmitter {
 public:
  // Writes into *out (appending). `out` must outlive the emitter; every text
  // passed in must stay alive until finish() returns.
  explicit YamlEmitter(std::string* out) : out_(out) {}

  bool ok() const { return error_.empty(); }
  // The first failure's message (empty while ok()).
  const std::string& error() const { return error_; }

  // Collections. At the top level only a mapping may begin.
  void begin_mapping(std::size_t entries);
  void end_mapping();
  void begin_sequence(std::size_t items);
  void end_sequence();

  // The key of the next mapping entry. Precondition: inside a mapping, at an
  // entry boundary.
  void key(std::string_view text);

  // Values: a text (json_string for JSON strings), a plain token written as
  // given (integers, true, false, null), an unsigned integer, and a whole
  // JSON value.
  void text(std::string_view value, bool json_string = false);
  void token(std::string_view plain);
  void unsigned_integer(std::uint64_t value);
  void json(const protocol::JsonValue& value);

  // Ends the document: checks the whole text against the reader's input
  // limit and makes the final scalar safe for the reader's `!!binary`
  // pre-pass. Returns ok().
  bool finish();

 private:
  enum class Frame : std::uint8_t { Mapping, Sequence };
  struct Level {
    Frame frame;
    int depth;          // entries (mapping) or dashes (sequence) at this depth
    bool inline_first;  // the first entry/item follows a "- " already written
    bool empty;         // written as "{}" or "[]"; holds nothing
  };
  enum class Position : std::uint8_t { Top, AfterKey, Item };

  void fail(std::string message);
  // Writes what stands before a value node: nothing after a key (the caller
  // adds the blank or line feed), the "- " of a sequence item. Returns where
  // the value stands and, in *content_depth, the depth of its block lines.
  Position start_value(int* content_depth);
  void begin_collection(Frame frame, std::size_t count);
  void count_node(std::size_t scalar_bytes);
  void enter_collection();
  // The stream and document start and end events of the text.
  static YamlBudget initial_budget() {
    YamlBudget b;
    b.add_events(4);
    return b;
  }

  std::string* out_;
  std::string error_;
  std::vector<Level> stack_;
  bool after_key_ = false;  // a key was written; its value is next
  int key_depth_ = 0;
  YamlBudget budget_ = initial_budget();
  // The last scalar written as a literal block that keeps a final line
  // feed ("|" or "|+"), with where its form begins in *out_.
  bool last_is_kept_literal_ = false;
  std::size_t last_scalar_offset_ = 0;
  std::string_view last_scalar_text_;
};

}  // namespace tavrolink::cassette::format

#endif  // TAVROLINK_CASSETTE_FORMAT_YAML_EMITTER_H_
