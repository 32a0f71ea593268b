// The mapping and sequence walk of the document reader: frames, merge keys,
// repeated keys, the key rule and skipping. The value readers are in
// yaml_values.cc, the scalar rules in yaml_scalars.cc.
#include "cassette/format/yaml_reader.h"

#include <cassert>
#include <vector>

#include "cassette/format/yaml_events.h"
#include "cassette/format/yaml_reader_internal.h"
#include "protocol/message.h"

namespace tavrolink::cassette::format {

std::string YamlError::render() const {
  if (!mark.known()) return message;
  return message + " at line " + std::to_string(mark.line) + " column " +
         std::to_string(mark.column);
}

namespace detail {

// While big_ is empty, keys live in small_ and are compared one by one. The 17th distinct key
// moves all 16 into big_ and empties small_, so from then on only big_ is consulted. A repeat
// returns false in either form and leaves the set unchanged.
bool KeySet::insert(const std::string& signature) {
  if (big_.empty()) {
    for (const std::string& s : small_) {
      if (s == signature) return false;
    }
    if (small_.size() < kSmallKeys) {
      small_.push_back(signature);
      return true;
    }
    // The list is moved into the hash set before the new signature is inserted below, so no
    // earlier key is lost in the spill.
    big_.insert(small_.begin(), small_.end());
    small_.clear();
  }
  return big_.insert(signature).second;
}

bool KeySet::contains(const std::string& signature) const {
  // small_ is searched only while big_ is empty, because after the spill small_ holds nothing.
  if (big_.empty()) {
    for (const std::string& s : small_) {
      if (s == signature) return true;
    }
    return false;
  }
  return big_.count(signature) != 0;
}

void KeySet::clear() {
  // Both stores are emptied so that a reused frame starts again with the short list.
  small_.clear();
  big_.clear();
}

}  // namespace detail

YamlReader::YamlReader(std::string_view text, const BinaryScalarTable* table,
                       std::size_t input_limit)
    : source_(std::make_unique<YamlEventSource>(text, input_limit)),
      walk_(std::make_unique<Walk>()),
      table_(table) {
  // A source that fails while being built, for example over input_limit, makes the reader fail at
  // once, so every later call returns false without reading.
  if (source_->failed()) {
    failed_ = true;
    error_ = source_->error();
  }
}

YamlReader::~YamlReader() = default;

bool YamlReader::fail(std::string message, YamlMark mark) {
  // Only the first failure is kept; later messages and marks are dropped. The result is always
  // false, so callers can return it directly.
  if (!failed_) {
    failed_ = true;
    error_.message = std::move(message);
    error_.mark = mark;
  }
  return false;
}

bool YamlReader::fail_expected(std::string_view what, YamlMark mark) {
  return fail(protocol::format_message(kYamlExpected, {what}), mark);
}

bool YamlReader::fail_invalid_type(std::string_view found, std::string_view expected,
                                   YamlMark mark) {
  return fail(protocol::format_message(kYamlInvalidType, {found, expected}), mark);
}

// The front event as a node; nullptr after a failure (the source's error is
// taken over).
const YamlNode* YamlReader::peek() {
  if (failed_) return nullptr;
  const YamlEvent* e = source_->front();
  // A null front means the source failed; its message and mark become the reader's sticky error.
  if (e == nullptr) {
    fail(source_->error().message, source_->error().mark);
    return nullptr;
  }
  // The node is scratch inside walk_, so each peek overwrites the fields behind the pointer it
  // handed out before.
  YamlNode& n = walk_->node;
  switch (e->kind) {
    case EventKind::Scalar: n.kind = YamlNodeKind::Scalar; break;
    case EventKind::MappingStart: n.kind = YamlNodeKind::MappingStart; break;
    case EventKind::SequenceStart: n.kind = YamlNodeKind::SequenceStart; break;
    case EventKind::MappingEnd: n.kind = YamlNodeKind::MappingEnd; break;
    case EventKind::SequenceEnd: n.kind = YamlNodeKind::SequenceEnd; break;
    // Every other event kind shows up as DocumentEnd.
    default: n.kind = YamlNodeKind::DocumentEnd; break;
  }
  n.style = e->style;
  n.tag = e->tag;
  n.tag_text = e->tag_text;
  n.text = e->text;
  n.mark = e->mark;
  return &n;
}

void YamlReader::consume_scalar() {
  // The check exists only in builds without NDEBUG; otherwise whatever is in front is popped.
  assert(source_->front() != nullptr && source_->front()->kind == EventKind::Scalar);
  source_->pop();
}

bool YamlReader::begin_document() {
  if (failed_) return false;
  const YamlEvent* e = source_->front();
  // The stream start is optional here; it is popped if present, and a document start is then
  // required.
  if (e != nullptr && e->kind == EventKind::StreamStart) {
    source_->pop();
    e = source_->front();
  }
  // On a null front, peek records the source's failure and returns nullptr, so this returns false.
  if (e == nullptr) return peek() != nullptr;
  if (e->kind != EventKind::DocumentStart) {
    return fail(std::string(kYamlUnexpectedEnd), e->mark);
  }
  source_->pop();
  return true;
}

bool YamlReader::end_document() {
  if (failed_) return false;
  const YamlEvent* e = source_->front();
  if (e == nullptr) return peek() != nullptr;
  if (e->kind != EventKind::DocumentEnd) return fail(std::string(kYamlUnexpectedEnd), e->mark);
  source_->pop();
  e = source_->front();
  if (e == nullptr) return peek() != nullptr;
  // After the document end, a further document start is refused; any other event, such as the
  // stream end, is popped.
  if (e->kind == EventKind::DocumentStart) {
    return fail(protocol::format_message(kYamlMultipleDocuments, {kYamlMultipleDocumentsAdvice}),
                e->mark);
  }
  source_->pop();
  return true;
}

bool YamlReader::open(YamlNodeKind kind, bool skipping) {
  const YamlNode* n = peek();
  if (n == nullptr) return false;
  const bool mapping = kind == YamlNodeKind::MappingStart;
  if (n->kind != kind) {
    return fail_expected(mapping ? kYamlMappingStart : kYamlSequenceStart, n->mark);
  }
  const YamlMark mark = n->mark;
  source_->pop();
  // The start's mark becomes the frame's current mark, which current_mark reports until the first
  // key is read.
  walk_->push(mapping, skipping, mark);
  return true;
}

bool YamlReader::enter_mapping() { return open(YamlNodeKind::MappingStart, false); }
bool YamlReader::enter_sequence() { return open(YamlNodeKind::SequenceStart, false); }

YamlMark YamlReader::current_mark() const {
  // The search runs from the innermost frame outward and passes over sequence frames, so inside a
  // sequence within a mapping the result is that mapping's last key.
  for (std::size_t i = walk_->depth; i > 0; --i) {
    if (walk_->frames[i - 1].mapping) return walk_->frames[i - 1].current;
  }
  return {};
}

SeqStep YamlReader::next_element() {
  const YamlNode* n = peek();
  if (n == nullptr) return SeqStep::Error;
  if (n->kind == YamlNodeKind::SequenceEnd) {
    source_->pop();
    // Closing only lowers depth; the frame stays allocated, and Walk::push reuses it.
    --walk_->depth;
    return SeqStep::End;
  }
  return SeqStep::Element;
}

// Appends the identity of a key's tag: no tag, !!str, "!" and "!!" are one
// kind; each other core name its own; any other tag by its written form.
void append_tag_identity(YamlTag tag, std::string_view tag_text, std::string* out) {
  // Untagged `a` and `!!str a` both give "s", so they count as repeats. `!!int` gives 'A' plus its
  // enum index 6, that is 'G'. The trailing '\0' separates the tag from the text that follows.
  switch (tag) {
    case YamlTag::None:
    case YamlTag::Str:
    case YamlTag::NonSpecific:
    case YamlTag::Secondary:
      out->push_back('s');
      break;
    case YamlTag::Other:
      out->push_back('o');
      out->append(tag_text);
      break;
    default:
      out->push_back(static_cast<char>('A' + static_cast<int>(tag)));
      break;
  }
  out->push_back('\0');
}

// Consumes a collection used as a key, appending its identity: every event's
// kind, tag and text in order.
bool YamlReader::read_complex_key(std::string* sig) {
  // open_count is starts minus ends; the loop stops once the key's outermost end has been popped.
  std::size_t open_count = 0;
  do {
    const YamlNode* n = peek();
    if (n == nullptr) return false;
    sig->push_back(static_cast<char>('0' + static_cast<int>(n->kind)));
    append_tag_identity(n->tag, n->tag_text, sig);
    if (n->kind == YamlNodeKind::Scalar) {
      // Scalar text is length-prefixed, so "ab" becomes "2:ab", and adjacent scalars cannot run
      // together into one signature.
      sig->append(std::to_string(n->text.size()));
      sig->push_back(':');
      sig->append(n->text);
    } else if (n->kind == YamlNodeKind::MappingStart || n->kind == YamlNodeKind::SequenceStart) {
      ++open_count;
    } else {
      --open_count;
    }
    source_->pop();
  } while (open_count > 0);
  return true;
}

// The value of a merge key: nothing for a null-like scalar; a mapping or a
// sequence of mappings is captured (and read for its own rules) so that its
// entries can follow the mapping's own.
bool YamlReader::read_merge_value(std::size_t frame_index) {
  // The merge key is counted against the budget before its value is looked at.
  source_->budget().add_merge_key();
  const YamlNode* n = peek();
  if (n == nullptr) return false;
  if (!source_->check_budget(n->mark)) return peek() != nullptr;
  if (n->kind == YamlNodeKind::Scalar && is_null_like(*n)) {
    source_->pop();
    return true;
  }
  const YamlMark mark = n->mark;
  const YamlNodeKind kind = n->kind;
  if (kind != YamlNodeKind::MappingStart && kind != YamlNodeKind::SequenceStart) {
    return fail(std::string(kYamlMergeValue), mark);
  }
  // The value's start is captured, and the whole value is walked by skip_map_value, which checks
  // its syntax, budget and repeated keys. The captured store index is what next_entry later
  // replays.
  const std::size_t begin = source_->capture_front();
  if (!skip_map_value()) return false;
  std::vector<std::size_t> found;
  if (kind == YamlNodeKind::MappingStart) {
    found.push_back(begin);
  } else {
    const std::size_t end = source_->store_end(begin) - 1;  // the sequence's end
    // Each element is either a stored collection, passed over by its store_end, or an alias
    // resolved to its target, which must be a mapping start. For example, `<<: [*a, *b]` queues
    // the starts of a and b in that order.
    for (std::size_t i = begin + 1; i < end;) {
      std::size_t target = i;
      std::size_t next = source_->store_end(i);
      if (source_->stored_kind(i) == EventKind::Alias) {
        target = source_->alias_target(i);
        next = i + 1;
      }
      if (source_->stored_kind(target) != EventKind::MappingStart) {
        return fail(std::string(kYamlMergeValue), source_->stored_mark(i));
      }
      found.push_back(target);
      i = next;
    }
  }
  Frame& f = walk_->frames[frame_index];
  // A skipping frame still validates the value but queues nothing, since its entries are dropped
  // anyway.
  if (f.skipping) return true;
  // Merged mappings of a merged mapping come right after its own entries.
  const auto at = f.in_merged ? f.merges.begin() + static_cast<std::ptrdiff_t>(f.merge_pos)
                              : f.merges.end();
  // Inside a merged mapping, its own merges go in at merge_pos, right after the mapping now being
  // replayed, so they come before the outer mapping's later merges; otherwise they are appended.
  f.merges.insert(at, found.begin(), found.end());
  return true;
}

MapStep YamlReader::next_entry(YamlKey* key) {
  // Merge keys and dropped repeats continue the loop instead of returning a key.
  for (;;) {
    const YamlNode* n = peek();
    if (n == nullptr) return MapStep::Error;
    Frame& f = walk_->frames[walk_->depth - 1];
    if (n->kind == YamlNodeKind::MappingEnd) {
      source_->pop();
      f.in_merged = false;
      // At a mapping end, queued merges are replayed one at a time. The source is rewound to the
      // stored mapping's events, its start is popped, and its entries follow with in_merged set.
      // The frame closes only after the last merge.
      if (f.merge_pos < f.merges.size()) {
        const std::size_t begin = f.merges[f.merge_pos++];
        if (!source_->replay(begin, source_->store_end(begin), f.current)) {
          peek();
          return MapStep::Error;
        }
        if (peek() == nullptr) return MapStep::Error;
        source_->pop();  // the merged mapping's start
        f.in_merged = true;
        continue;
      }
      --walk_->depth;
      return MapStep::End;
    }
    std::string& sig = walk_->signature;
    sig.clear();
    key->mark = n->mark;
    key->merged = f.in_merged;
    if (n->kind == YamlNodeKind::Scalar) {
      key->scalar = true;
      key->style = n->style;
      key->tag = n->tag;
      append_tag_identity(n->tag, n->tag_text, &sig);
      sig.append(n->text);
      // Only a plain, untagged "<<" is a merge key; a quoted or tagged "<<" is an ordinary key.
      const bool merge = n->style == ScalarStyle::Plain && n->tag == YamlTag::None &&
                         n->text == "<<";
      const YamlMark mark = n->mark;
      const bool no_text = is_typed_tag(n->tag) || n->tag == YamlTag::Binary;
      // The key's text and tag are copied before the pop, because they are views into the reader.
      walk_->key_text.assign(n->text);
      walk_->key_tag.assign(n->tag_text);
      source_->pop();
      if (merge) {
        // A second merge key among the mapping's own entries is a repeat; among merged entries
        // this check is not made.
        if (!f.in_merged && !f.keys.insert(sig)) {
          fail(protocol::format_message(kYamlDuplicateKey, {"<<"}), mark);
          return MapStep::Error;
        }
        if (!read_merge_value(walk_->depth - 1)) return MapStep::Error;
        continue;
      }
      if (f.in_merged) {
        // A merged key that repeats an earlier key loses to it: its value is skipped without an
        // error.
        if (!f.keys.insert(sig)) {
          if (!skip_map_value()) return MapStep::Error;
          continue;
        }
      } else if (!f.keys.insert(sig)) {
        // Typed and binary keys are reported without their text.
        if (no_text) {
          fail(std::string(kYamlDuplicateKeyNoText), mark);
        } else {
          fail(protocol::format_message(kYamlDuplicateKey, {walk_->key_text}), mark);
        }
        return MapStep::Error;
      }
      key->text = walk_->key_text;
      key->tag_text = walk_->key_tag;
    } else {
      key->scalar = false;
      key->style = ScalarStyle::Plain;
      key->tag = n->tag;
      key->text = {};
      key->tag_text = {};
      const YamlMark mark = n->mark;
      const std::size_t frame_index = walk_->depth - 1;
      if (!read_complex_key(&sig)) return MapStep::Error;
      Frame& g = walk_->frames[frame_index];
      if (!g.keys.insert(sig)) {
        if (g.in_merged) {
          if (!skip_map_value()) return MapStep::Error;
          continue;
        }
        fail(std::string(kYamlDuplicateKeyNoText), mark);
        return MapStep::Error;
      }
    }
    // current moves only for keys that are returned, so skipped merged repeats leave the mark
    // where it was.
    walk_->frames[walk_->depth - 1].current = key->mark;
    return MapStep::Key;
  }
}

bool YamlReader::key_text(const YamlKey& key, std::string_view* text) {
  if (failed_) return false;
  // A temporary node is built from the key so the scalar rules can still be applied after the key
  // node was consumed. The checks run in order: non-scalar, null-like (with !!str exempt), typed
  // tag, then binary. A key `~` fails; `!!str ~` gives "~".
  if (!key.scalar) return fail(std::string(kYamlUnexpectedEnd), key.mark);
  YamlNode n;
  n.kind = YamlNodeKind::Scalar;
  n.style = key.style;
  n.tag = key.tag;
  n.tag_text = key.tag_text;
  n.text = key.text;
  n.mark = key.mark;
  if (is_null_like_str_aware(n)) return fail(std::string(kYamlNullIntoString), key.mark);
  if (is_typed_tag(key.tag)) return fail_tagged(key.mark);
  if (key.tag == YamlTag::Binary) {
    // The decoded text lives in walk_, so *text stays valid only until the next binary key is
    // decoded.
    std::string& decoded = walk_->key_decoded;
    decoded.clear();
    if (!binary_text(n, &decoded)) return false;
    *text = decoded;
    return true;
  }
  *text = key.text;
  return true;
}

MapStep YamlReader::next_map_string_key(std::string_view* text) {
  YamlKey key;
  const MapStep step = next_entry(&key);
  if (step != MapStep::Key) return step;
  return key_text(key, text) ? MapStep::Key : MapStep::Error;
}

// Collections are opened with skipping set, so merge values inside are checked but not queued.
// Nested keys still go through next_entry, so a repeated key inside a skipped value still fails.
bool YamlReader::skip_map_value() {
  const YamlNode* n = peek();
  if (n == nullptr) return false;
  switch (n->kind) {
    case YamlNodeKind::Scalar:
      source_->pop();
      return true;
    case YamlNodeKind::MappingStart: {
      if (!open(YamlNodeKind::MappingStart, true)) return false;
      YamlKey key;
      for (;;) {
        const MapStep step = next_entry(&key);
        if (step == MapStep::End) return true;
        if (step == MapStep::Error || !skip_map_value()) return false;
      }
    }
    case YamlNodeKind::SequenceStart: {
      if (!open(YamlNodeKind::SequenceStart, true)) return false;
      for (;;) {
        const SeqStep step = next_element();
        if (step == SeqStep::End) return true;
        if (step == SeqStep::Error || !skip_map_value()) return false;
      }
    }
    default:
      // A mapping end, sequence end or document end where a value is expected fails.
      return fail(std::string(kYamlUnexpectedEnd), n->mark);
  }
}

bool YamlReader::next_ignored_key(bool* more) {
  YamlKey key;
  const MapStep step = next_entry(&key);
  if (step == MapStep::Error) return false;
  *more = step == MapStep::Key;
  // At End the mapping's end was already consumed by next_entry; at Key the value is skipped here.
  return !*more || skip_map_value();
}

bool YamlReader::next_ignored_element(bool* more) {
  const SeqStep step = next_element();
  if (step == SeqStep::Error) return false;
  *more = step == SeqStep::Element;
  // At End the sequence's end was already consumed by next_element; at Element that element is
  // skipped here.
  return !*more || skip_map_value();
}

}  // namespace tavrolink::cassette::format
