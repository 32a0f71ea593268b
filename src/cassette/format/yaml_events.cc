/*
 * Turns libyaml's parser events into a stream of YamlEvent values that are counted against a
 * YamlBudget, with aliases resolved by replaying stored events. front() calls fetch(), which takes
 * the next event either from the innermost replay range over store_ or, when no replay is active,
 * from pull_raw(). Events are copied into store_ only while a recording is open (an anchored node,
 * or a node captured by capture_front). Each stored start event's end is the index one past its
 * node's last event, so an alias replays the range [begin, end). Directives of later documents are
 * counted by check_prologue before libyaml reaches them, and pop() moves past the front event
 * while keeping the consumer's nesting depth.
 */
#include "cassette/format/yaml_events.h"

#include <algorithm>
#include <cstring>

#include "cassette/format/yaml_limits.h"
#include "protocol/message.h"

namespace tavrolink::cassette::format {
namespace {

// Store texts go into chunks of at least this size.
constexpr std::size_t kChunkBytes = 64 * 1024;

// Absent tags and anchors come as null pointers and become empty views.
std::string_view view(const yaml_char_t* p) {
  return p == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(p));
}

// libyaml's lines and columns are 0-based; reported marks are 1-based.
YamlMark mark_of(const yaml_mark_t& m) { return YamlMark{m.line + 1, m.column + 1}; }

ScalarStyle style_of(yaml_scalar_style_t s) {
  switch (s) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE: return ScalarStyle::SingleQuoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE: return ScalarStyle::DoubleQuoted;
    case YAML_LITERAL_SCALAR_STYLE: return ScalarStyle::Literal;
    case YAML_FOLDED_SCALAR_STYLE: return ScalarStyle::Folded;
    default: return ScalarStyle::Plain;
  }
}

bool is_start(EventKind k) { return k == EventKind::MappingStart || k == EventKind::SequenceStart; }
bool is_end(EventKind k) { return k == EventKind::MappingEnd || k == EventKind::SequenceEnd; }

}  // namespace

YamlEventSource::YamlEventSource(std::string_view text, std::size_t input_limit) : text_(text) {
  // The size limit is tested before any other work, so an oversized text is never scanned or
  // parsed.
  if (text.size() > input_limit) {
    fail(protocol::format_message(kYamlInputSize, {std::to_string(input_limit)}), {});
    return;
  }
  // If the first prologue already breaches the budget, the parser is never set up; parser_ready_
  // stays false, so the destructor skips yaml_parser_delete.
  if (!check_prologue(0, PrologueStart::TextStart, 1)) return;
  directives_possible_ = may_hold_directives(text);
  if (yaml_parser_initialize(&parser_) == 0) {
    fail("out of memory while setting up the YAML parser", {});
    return;
  }
  parser_ready_ = true;
  yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
  // The encoding is fixed to UTF-8 rather than left for libyaml to detect.
  yaml_parser_set_encoding(&parser_, YAML_UTF8_ENCODING);
  // Without any "#" there can be no comment, so the per-event comment scan is skipped.
  track_comments_ = text.find('#') != std::string_view::npos;
}

YamlEventSource::~YamlEventSource() {
  // raw_ stays alive between pulls, because the texts of a front event that was not stored point
  // into it.
  if (raw_live_) yaml_event_delete(&raw_);
  if (parser_ready_) yaml_parser_delete(&parser_);
}

void YamlEventSource::fail(std::string message, YamlMark mark) {
  // Only the first failure is kept; every later call sees failed_ and stops.
  if (failed_) return;
  failed_ = true;
  error_.message = std::move(message);
  error_.mark = mark;
}

bool YamlEventSource::check_budget(YamlMark mark) {
  const YamlLimit breached = budget_.check();
  if (breached == YamlLimit::None) return true;
  fail(protocol::format_message(kYamlBudgetBreached, {budget_.describe(breached)}), mark);
  return false;
}

void YamlEventSource::fail_from_parser() {
  std::string message;
  YamlMark mark;
  switch (parser_.error) {
    case YAML_MEMORY_ERROR:
      message = "out of memory while parsing";
      break;
    case YAML_READER_ERROR: {
      message = parser_.problem != nullptr ? parser_.problem : "invalid input";
      // The reader reports a byte offset: turn it into line and column.
      const std::size_t offset = std::min(parser_.problem_offset, text_.size());
      std::size_t line = 1, column = 1;
      for (std::size_t i = 0; i < offset; ++i) {
        const unsigned char b = static_cast<unsigned char>(text_[i]);
        if (b == '\n') {
          ++line;
          column = 1;
        } else if ((b & 0xC0) != 0x80) {
          ++column;
        }
      }
      mark = YamlMark{line, column};
      break;
    }
    default:
      // Scanner and parser errors put libyaml's context after the problem.
      message = parser_.problem != nullptr ? parser_.problem : "invalid YAML";
      if (parser_.context != nullptr) {
        message += ' ';
        message += parser_.context;
      }
      mark = mark_of(parser_.problem_mark);
      break;
  }
  fail(std::move(message), mark);
}

std::string_view YamlEventSource::keep(std::string_view text) {
  if (text.empty()) return {};
  // A bump allocator. When the last chunk has too little room, a new one of max(64 KiB, text size)
  // is started, and the old chunk's unused tail is left empty. Earlier views stay valid, because
  // each chunk's array never moves.
  if (chunks_.empty() || chunk_size_ - chunk_used_ < text.size()) {
    chunk_size_ = std::max(kChunkBytes, text.size());
    chunks_.push_back(std::make_unique<char[]>(chunk_size_));
    chunk_used_ = 0;
  }
  char* p = chunks_.back().get() + chunk_used_;
  std::memcpy(p, text.data(), text.size());
  chunk_used_ += text.size();
  return std::string_view(p, text.size());
}

std::size_t YamlEventSource::store_event(const YamlEvent& e) {
  Stored s;
  s.event = e;
  s.event.text = keep(e.text);
  s.event.tag_text = keep(e.tag_text);
  // By default end covers only this event, which is right for scalars and aliases; start events
  // get their end patched when their end event arrives.
  s.end = store_.size() + 1;
  store_.push_back(s);
  return store_.size() - 1;
}

void YamlEventSource::close_recordings() {
  // A recording is complete once the raw nesting returns to the depth at which it began. A
  // scalar's recording closes right after it is stored. Several recordings can close at once. Only
  // then is the anchor marked closed and usable by aliases.
  while (!recordings_.empty() && recordings_.back().raw_depth == raw_stack_.size()) {
    Recording& r = recordings_.back();
    if (!r.anchor.empty()) anchors_[r.anchor] = Anchor{r.begin, false};
    recordings_.pop_back();
  }
}

// Comment bytes: a "#" in the stretch between two events (where no scalar
// stands) starts a comment that runs to the end of its line. libyaml's marks
// count characters, so the scan walks the text in step with them.
void YamlEventSource::count_comments(const yaml_event_t& e) {
  // libyaml's marks count characters, while scan_char_ and scan_byte_ persist between calls. The
  // whole scan therefore walks the text once, however many events there are.
  const std::size_t start = e.start_mark.index;
  const std::size_t end = e.end_mark.index;
  std::size_t comment = 0;
  bool in_comment = false;
  while (scan_char_ < start && scan_byte_ < text_.size()) {
    const char c = text_[scan_byte_];
    if (c == '\n') in_comment = false;
    if (c == '#') in_comment = true;
    // Bytes from "#" up to, but not including, the line feed are counted; continuation bytes of a
    // multi-byte character are counted with it.
    if (in_comment) ++comment;
    ++scan_byte_;
    while (scan_byte_ < text_.size() &&
           (static_cast<unsigned char>(text_[scan_byte_]) & 0xC0) == 0x80) {
      ++scan_byte_;
      if (in_comment) ++comment;
    }
    ++scan_char_;
  }
  // The event's own span is passed over without counting, so a "#" inside a scalar is never taken
  // for a comment.
  while (scan_char_ < end && scan_byte_ < text_.size()) {
    ++scan_byte_;
    while (scan_byte_ < text_.size() &&
           (static_cast<unsigned char>(text_[scan_byte_]) & 0xC0) == 0x80) {
      ++scan_byte_;
    }
    ++scan_char_;
  }
  budget_.add_comment_bytes(comment);
}

bool YamlEventSource::push_replay(std::size_t begin, std::size_t end, YamlMark at) {
  // Each alias met while replaying opens one more nested range, and the number of such ranges is
  // bounded separately from the replayed-event count.
  if (replays_.size() + 1 > kYamlMaxReplayDepth) {
    fail("alias replay nested " + std::to_string(replays_.size() + 1) +
             " levels deep exceeds the limit of " + std::to_string(kYamlMaxReplayDepth),
         at);
    return false;
  }
  replays_.push_back(Replay{begin, end});
  return true;
}

bool YamlEventSource::replay(std::size_t begin, std::size_t end, YamlMark at) {
  // Does nothing once the source has failed.
  return !failed_ && push_replay(begin, end, at);
}

// The directives of the prologue at byte `from` (on 1-based line `line`)
// count against the budget before libyaml is asked for the document after
// them; a breach is reported at the directive past the limit.
bool YamlEventSource::check_prologue(std::size_t from, PrologueStart start, std::size_t line) {
  // count_prologue_directives returns at most room + 1, so one directive past the allowance is
  // enough to breach the budget. The breach is then reported at column 1 of the line holding that
  // directive.
  const std::size_t room = kYamlMaxDirectives - budget_.count_of(YamlLimit::Directives);
  const DirectiveCount d = count_prologue_directives(text_, from, start, room);
  budget_.add_directives(d.count);
  return check_budget(YamlMark{line + d.lines, 1});
}

// The byte offset of character `index` (libyaml's marks count characters).
// Precondition: `index` is at least that of the previous call.
std::size_t YamlEventSource::byte_of_char(std::size_t index) {
  // The cursor only moves forward, so the total cost stays linear as long as the indices passed in
  // never decrease.
  while (mark_char_ < index && mark_byte_ < text_.size()) {
    ++mark_byte_;
    while (mark_byte_ < text_.size() &&
           (static_cast<unsigned char>(text_[mark_byte_]) & 0xC0) == 0x80) {
      ++mark_byte_;
    }
    ++mark_char_;
  }
  return mark_byte_;
}

bool YamlEventSource::check_depth(const YamlEvent& e) {
  // Only a start event can deepen the nesting; depth_ is the consumer's depth, driven by pop().
  // The depth is set just for this check and then reset to 0, so later checks do not see it.
  if (!is_start(e.kind) || depth_ + 1 <= static_cast<std::size_t>(kYamlMaxDepth)) return true;
  budget_.set_depth(depth_ + 1);
  const bool ok = check_budget(e.mark);
  budget_.set_depth(0);
  return ok;
}

// Pulls one parser event, counts it, records it when a stored node is open,
// and makes it the front event (an alias instead starts its replay).
bool YamlEventSource::pull_raw() {
  // Freeing the previous event ends the views held by any front event that was not copied into
  // store_.
  if (raw_live_) {
    yaml_event_delete(&raw_);
    raw_live_ = false;
  }
  if (yaml_parser_parse(&parser_, &raw_) == 0) {
    fail_from_parser();
    return false;
  }
  raw_live_ = true;
  YamlEvent e;
  e.mark = mark_of(raw_.start_mark);
  std::string_view anchor;
  // Every parser event counts, aliases and document markers included.
  budget_.add_event();
  switch (raw_.type) {
    case YAML_STREAM_START_EVENT: e.kind = EventKind::StreamStart; break;
    case YAML_STREAM_END_EVENT: e.kind = EventKind::StreamEnd; break;
    case YAML_DOCUMENT_START_EVENT:
      e.kind = EventKind::DocumentStart;
      budget_.add_document();
      break;
    case YAML_DOCUMENT_END_EVENT: e.kind = EventKind::DocumentEnd; break;
    case YAML_MAPPING_START_EVENT:
      e.kind = EventKind::MappingStart;
      e.tag_text = view(raw_.data.mapping_start.tag);
      anchor = view(raw_.data.mapping_start.anchor);
      break;
    case YAML_SEQUENCE_START_EVENT:
      e.kind = EventKind::SequenceStart;
      e.tag_text = view(raw_.data.sequence_start.tag);
      anchor = view(raw_.data.sequence_start.anchor);
      break;
    case YAML_MAPPING_END_EVENT: e.kind = EventKind::MappingEnd; break;
    case YAML_SEQUENCE_END_EVENT: e.kind = EventKind::SequenceEnd; break;
    case YAML_SCALAR_EVENT:
      e.kind = EventKind::Scalar;
      e.tag_text = view(raw_.data.scalar.tag);
      e.text = std::string_view(reinterpret_cast<const char*>(raw_.data.scalar.value),
                                raw_.data.scalar.length);
      e.style = style_of(raw_.data.scalar.style);
      anchor = view(raw_.data.scalar.anchor);
      budget_.add_scalar_bytes(raw_.data.scalar.length);
      break;
    case YAML_ALIAS_EVENT:
      e.kind = EventKind::Alias;
      anchor = view(raw_.data.alias.anchor);
      budget_.add_alias();
      break;
    default:
      fail("unknown parser event " + std::to_string(static_cast<int>(raw_.type)), e.mark);
      return false;
  }
  e.tag = normalise_tag(e.tag_text);
  // Nodes are scalars, collection starts and aliases.
  if (e.kind == EventKind::Scalar || is_start(e.kind) || e.kind == EventKind::Alias) {
    budget_.add_node();
  }
  // An alias names an anchor but does not define one, so only defining events count as anchors.
  if (!anchor.empty() && e.kind != EventKind::Alias) budget_.add_anchor();
  if (track_comments_) count_comments(raw_);
  if (is_start(e.kind)) budget_.set_depth(depth_ + 1);
  const bool within = check_budget(e.mark);
  budget_.set_depth(0);
  if (!within) return false;
  // The next document's directives, before libyaml processes them.
  if (e.kind == EventKind::DocumentEnd && directives_possible_) {
    const yaml_mark_t& end = raw_.end_mark;
    // Column 0 is taken as a document that ended without "..." on its own line; otherwise the
    // prologue starts just past the "..." on that line.
    const PrologueStart start =
        end.column == 0 ? PrologueStart::AtNextToken : PrologueStart::AfterEndMark;
    // end.line is 0-based, so 1 is added for the 1-based line of check_prologue.
    if (!check_prologue(byte_of_char(end.index), start, end.line + 1)) return false;
  }

  if (e.kind == EventKind::Alias) {
    // A name defined again overwrites the earlier entry, so an alias refers to the latest node
    // with that anchor.
    const auto it = anchors_.find(std::string(anchor));
    if (it == anchors_.end()) {
      fail("unknown anchor `" + std::string(anchor) + "` referenced by an alias", e.mark);
      return false;
    }
    // An anchor still open belongs to a node that is being read, so this alias is inside the node
    // it names.
    if (it->second.open) {
      fail("alias `" + std::string(anchor) + "` refers to the node that contains it", e.mark);
      return false;
    }
    const std::size_t target = it->second.begin;
    // An alias inside an open recording is stored with its target; a later replay of the outer
    // node then starts a nested replay from that stored alias.
    if (!recordings_.empty()) {
      const std::size_t idx = store_event(e);
      store_[idx].target = target;
    }
    // The alias itself is never a front event: fetch() hands out the target's first event next.
    front_ready_ = false;
    return push_replay(target, store_[target].end, e.mark);
  }
  if (!anchor.empty()) {
    // The anchor points at store_.size(), the index that store_event gives this event next, and
    // stays open until close_recordings sees its node end.
    anchors_[std::string(anchor)] = Anchor{store_.size(), true};
    recordings_.push_back(Recording{store_.size(), raw_stack_.size(), std::string(anchor)});
  }
  // kNone marks an event that is not stored; raw_stack_ still tracks nesting, so that ends match
  // their starts.
  const std::size_t idx = recordings_.empty() ? kNone : store_event(e);
  if (is_start(e.kind)) {
    raw_stack_.push_back(idx);
  } else if (is_end(e.kind) && !raw_stack_.empty()) {
    const std::size_t start = raw_stack_.back();
    raw_stack_.pop_back();
    // One past the end event, so a replay of [start, end) includes the end event.
    if (start != kNone && idx != kNone) store_[start].end = idx + 1;
  }
  close_recordings();
  front_ = e;
  front_index_ = idx;
  front_replayed_ = false;
  front_ready_ = true;
  return true;
}

bool YamlEventSource::fetch() {
  while (!front_ready_) {
    if (failed_) return false;
    if (replays_.empty()) {
      if (!pull_raw()) return false;
      continue;
    }
    Replay& r = replays_.back();
    // A finished range is dropped, and the outer replay, or the parser, continues.
    if (r.pos == r.end) {
      replays_.pop_back();
      continue;
    }
    const std::size_t i = r.pos++;
    if (store_[i].event.kind == EventKind::Alias) {
      if (!push_replay(store_[i].target, store_[store_[i].target].end, store_[i].event.mark)) {
        return false;
      }
      continue;
    }
    // replayed_ is a total over all replays and is never reset, so nested and repeated aliases all
    // draw on the same limit.
    if (++replayed_ > kYamlMaxReplayedEvents) {
      fail("alias replay limit exceeded: " + std::to_string(replayed_) +
               " replayed events exceed the limit of " + std::to_string(kYamlMaxReplayedEvents),
           store_[i].event.mark);
      return false;
    }
    if (!check_depth(store_[i].event)) return false;
    // Replayed texts count as scalar bytes too: the values built from a
    // text stay within the scalar budget however often an anchor is used.
    if (store_[i].event.kind == EventKind::Scalar) {
      // A replayed scalar adds its bytes again, so a large text reused through many aliases still
      // hits the scalar-byte limit.
      budget_.add_scalar_bytes(store_[i].event.text.size());
      if (!check_budget(store_[i].event.mark)) return false;
    }
    front_ = store_[i].event;
    front_index_ = i;
    front_replayed_ = true;
    front_ready_ = true;
  }
  return true;
}

const YamlEvent* YamlEventSource::front() {
  if (failed_) return nullptr;
  if (!front_ready_ && !fetch()) return nullptr;
  return &front_;
}

void YamlEventSource::pop() {
  front_ready_ = false;
  if (is_start(front_.kind)) {
    ++depth_;
  } else if (is_end(front_.kind)) {
    --depth_;
  }
}

std::size_t YamlEventSource::capture_front() {
  // A node that is already stored is simply returned by its index.
  if (front_index_ != kNone) return front_index_;
  // A node met outside every stored node: store it from here on.
  const std::size_t idx = store_event(front_);
  if (is_start(front_.kind)) {
    // The open start event's raw_stack_ entry becomes its store index, so that its end event
    // patches store_[idx].end. The recording has no anchor name, so close_recordings registers
    // nothing for it.
    raw_stack_.back() = idx;
    recordings_.push_back(Recording{idx, raw_stack_.size() - 1, std::string()});
  }
  front_index_ = idx;
  return idx;
}

}  // namespace tavrolink::cassette::format
