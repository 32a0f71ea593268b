/*
 * Writes block-style YAML into the caller's string while counting every node, event, scalar byte
 * and nesting level with the reader's own YamlBudget, so a text the reader would refuse is never
 * finished. Each value call first checks its input, then counts it, then writes it. start_value
 * decides what stands before a value: nothing after a key, nothing at the top, or "- " for a
 * sequence item. stack_ holds one Level per open collection, with its indent depth and whether its
 * first entry continues on a "- " line already written. The first failure is kept, and every
 * public call returns early once ok() is false.
 */
#include "cassette/format/yaml_emitter.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "cassette/format/text_style.h"
#include "cassette/format/yaml_limits.h"
#include "protocol/utf8.h"

namespace tavrolink::cassette::format {
namespace {

constexpr std::string_view kNotUtf8 = "text is not valid UTF-8";
constexpr std::string_view kNonFinite = "non-finite floating-point number cannot be stored";
// The pre-pass of the reader runs only on texts holding this.
constexpr std::string_view kBinaryTag = "!!binary";

// Each depth step is kIndentStep spaces, so depth 2 gets 2 * kIndentStep blanks.
void append_indent(int depth, std::string* out) {
  out->append(static_cast<std::size_t>(depth * kIndentStep), ' ');
}

// "the text would exceed the reader's limit of 250000 nodes".
std::string limit_message(std::size_t limit, std::string_view unit) {
  std::string m = "the text would exceed the reader's limit of ";
  m += std::to_string(limit);
  m += ' ';
  m += unit;
  return m;
}

// The reader's message for a limit that a text would breach.
std::string emitter_limit_message(YamlLimit limit) {
  // Any limit without its own wording, such as directives or comment bytes, falls to the generic
  // "budget units".
  switch (limit) {
    case YamlLimit::Depth: return limit_message(YamlBudget::limit_of(limit), "nesting levels");
    case YamlLimit::Nodes: return limit_message(YamlBudget::limit_of(limit), "nodes");
    case YamlLimit::Events: return limit_message(YamlBudget::limit_of(limit), "parser events");
    case YamlLimit::ScalarBytes: return limit_message(YamlBudget::limit_of(limit), "scalar bytes");
    default: return limit_message(YamlBudget::limit_of(limit), "budget units");
  }
}

}  // namespace

void YamlEmitter::fail(std::string message) {
  // Later failures are dropped, so error() names the cause that stopped the writing and not a
  // follow-on effect.
  if (error_.empty()) error_ = std::move(message);
}

// A key or scalar is one node and one event; its bytes are counted before any quoting or escaping,
// as the reader counts the text it gets back.
void YamlEmitter::count_node(std::size_t scalar_bytes) {
  budget_.add_node();
  budget_.add_event();
  budget_.add_scalar_bytes(scalar_bytes);
  const YamlLimit breached = budget_.check();
  if (breached != YamlLimit::None) fail(emitter_limit_message(breached));
}

YamlEmitter::Position YamlEmitter::start_value(int* content_depth) {
  // The flag is cleared here so that the next value is not also taken as following the same key; a
  // value under a key at depth d has its block lines at d + 1.
  if (after_key_) {
    after_key_ = false;
    *content_depth = key_depth_ + 1;
    return Position::AfterKey;
  }
  if (stack_.empty()) {
    *content_depth = 0;
    return Position::Top;
  }
  Level& level = stack_.back();
  // Inside a sequence item the collection's first entry is written right after "- ", so it gets no
  // indent of its own; later entries are indented to the level's depth.
  if (level.inline_first) {
    level.inline_first = false;
  } else {
    append_indent(level.depth, out_);
  }
  out_->append("- ");
  *content_depth = level.depth + 1;
  return Position::Item;
}

void YamlEmitter::begin_collection(Frame frame, std::size_t count) {
  if (!ok()) return;
  last_is_kept_literal_ = false;
  // The depth this collection reaches is tested first, as the reader does.
  budget_.set_depth(stack_.size() + 1);
  budget_.add_node();
  budget_.add_events(2);
  const YamlLimit breached = budget_.check();
  budget_.set_depth(stack_.size());
  if (breached != YamlLimit::None) {
    fail(emitter_limit_message(breached));
    return;
  }
  const int key_depth = key_depth_;
  int content_depth = 0;
  const Position pos = start_value(&content_depth);
  const char* empty_form = frame == Frame::Mapping ? "{}" : "[]";
  // An empty collection is still pushed, marked empty, so that the caller's matching end_mapping
  // or end_sequence pops a level; after a key it is written as " {}" on the key's line.
  if (count == 0) {
    if (pos == Position::AfterKey) out_->push_back(' ');
    out_->append(empty_form);
    out_->push_back('\n');
    stack_.push_back(Level{frame, content_depth, false, true});
    return;
  }
  switch (pos) {
    case Position::Top:
      stack_.push_back(Level{frame, 0, false, false});
      break;
    // Under key "a" at depth 0, a mapping's entries go to depth 1, but a sequence's dashes stay at
    // depth 0, directly below "a".
    case Position::AfterKey:
      out_->push_back('\n');
      // A sequence under a key puts its dashes in the key's column.
      stack_.push_back(
          Level{frame, frame == Frame::Mapping ? key_depth + 1 : key_depth, false, false});
      break;
    // The collection's first entry follows the "- " that start_value just wrote, at the item's
    // content depth.
    case Position::Item:
      stack_.push_back(Level{frame, content_depth, true, false});
      break;
  }
}

void YamlEmitter::begin_mapping(std::size_t entries) { begin_collection(Frame::Mapping, entries); }
void YamlEmitter::begin_sequence(std::size_t items) { begin_collection(Frame::Sequence, items); }

void YamlEmitter::end_mapping() {
  if (!ok()) return;
  stack_.pop_back();
}

void YamlEmitter::end_sequence() {
  if (!ok()) return;
  stack_.pop_back();
}

void YamlEmitter::key(std::string_view k) {
  if (!ok()) return;
  last_is_kept_literal_ = false;
  // Keys are checked for UTF-8 before counting, so an invalid key fails without touching the
  // budget.
  if (!protocol::is_valid_utf8(k)) {
    fail(std::string(kNotUtf8));
    return;
  }
  count_node(k.size());
  if (!ok()) return;
  // Precondition: a mapping is open; with an empty stack back() is undefined.
  Level& level = stack_.back();
  if (level.inline_first) {
    level.inline_first = false;
  } else {
    append_indent(level.depth, out_);
  }
  const bool plain = key_is_plain(k);
  // The length is taken in characters of the form actually written, so escapes in a double-quoted
  // key count toward the limit.
  const std::size_t written = plain ? count_chars(k) : double_quoted_chars(k);
  // A key longer than kYamlMaxSimpleKeyChars is written in explicit form: "? key", then the ":"
  // alone on the next line at the same indent.
  const bool explicit_form = written > kYamlMaxSimpleKeyChars;
  if (explicit_form) out_->append("? ");
  if (plain) {
    out_->append(k);
  } else {
    append_double_quoted(k, out_);
  }
  if (explicit_form) {
    out_->push_back('\n');
    append_indent(level.depth, out_);
  }
  // No blank follows the colon here; the value writer adds " " or a line feed, depending on its
  // form.
  out_->push_back(':');
  after_key_ = true;
  key_depth_ = level.depth;
}

void YamlEmitter::text(std::string_view value, bool json_string) {
  if (!ok()) return;
  TextForm form;
  // A false return from choose_value_form is reported as invalid UTF-8.
  if (!choose_value_form(value, json_string, &form)) {
    fail(std::string(kNotUtf8));
    return;
  }
  count_node(value.size());
  if (!ok()) return;
  int content_depth = 0;
  if (start_value(&content_depth) == Position::AfterKey) out_->push_back(' ');
  last_is_kept_literal_ = false;
  switch (form) {
    case TextForm::Literal:
      // The offset and text of a literal block are kept, so that finish() can cut it off and write
      // it again double-quoted.
      last_scalar_offset_ = out_->size();
      last_scalar_text_ = value;
      last_is_kept_literal_ = value.back() == '\n';
      append_literal_block(value, content_depth, out_);
      break;
    case TextForm::Folded:
      append_folded_block(value, content_depth, out_);
      break;
    case TextForm::SingleQuoted:
      out_->push_back('\'');
      out_->append(value);
      out_->append("'\n");
      break;
    case TextForm::Plain:
      out_->append(value);
      out_->push_back('\n');
      break;
    case TextForm::DoubleQuoted:
      append_double_quoted(value, out_);
      out_->push_back('\n');
      break;
  }
}

// The token is written as given, with no quoting, so callers pass only text that reads back as the
// same plain scalar.
void YamlEmitter::token(std::string_view plain) {
  if (!ok()) return;
  count_node(plain.size());
  if (!ok()) return;
  last_is_kept_literal_ = false;
  int content_depth = 0;
  if (start_value(&content_depth) == Position::AfterKey) out_->push_back(' ');
  out_->append(plain);
  out_->push_back('\n');
}

void YamlEmitter::unsigned_integer(std::uint64_t value) {
  // Twenty-four bytes hold the twenty digits of the largest 64-bit unsigned value.
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  token(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
}

void YamlEmitter::json(const protocol::JsonValue& value) {
  using protocol::JsonKind;
  if (!ok()) return;
  switch (value.kind()) {
    case JsonKind::Null:
      token("null");
      return;
    case JsonKind::Bool:
      token(value.as_bool() ? "true" : "false");
      return;
    case JsonKind::Unsigned:
      unsigned_integer(value.as_unsigned());
      return;
    case JsonKind::Negative: {
      // Twenty-four bytes also hold a minus sign and nineteen digits.
      char buf[24];
      const auto res = std::to_chars(buf, buf + sizeof buf, value.as_negative());
      token(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
      return;
    }
    case JsonKind::Float: {
      const double d = value.as_float();
      // The reader refuses .inf and .nan where a JSON value is read, so a
      // non-finite number would make the file unloadable.
      if (!std::isfinite(d)) {
        fail(std::string(kNonFinite));
        return;
      }
      std::string digits;
      protocol::format_json_float(d, &digits);
      token(digits);
      return;
    }
    case JsonKind::String:
      text(value.as_string(), true);
      return;
    case JsonKind::Array: {
      const protocol::JsonArray& items = value.as_array();
      begin_sequence(items.size());
      // The loop stops at the first failure; the end call after it does nothing then, so the stack
      // stays as it was, which matters no more once the emitter has failed.
      for (const protocol::JsonValue& item : items) {
        if (!ok()) return;
        json(item);
      }
      end_sequence();
      return;
    }
    case JsonKind::Object: {
      const protocol::JsonObject& members = value.as_object();
      begin_mapping(members.size());
      for (const auto& member : members) {
        if (!ok()) return;
        key(member.first);
        json(member.second);
      }
      end_mapping();
      return;
    }
  }
}

// A rewrite here changes the text's length, so the input-size check has to come after it.
bool YamlEmitter::finish() {
  if (!ok()) return false;
  // The `!!binary` pre-pass of the reader rejoins the lines without a final
  // line feed, which would drop the kept line feeds of a literal block that
  // ends the document; such a last scalar is double-quoted instead.
  if (last_is_kept_literal_ &&
      std::string_view(*out_).find(kBinaryTag) != std::string_view::npos) {
    // Truncating to the recorded offset removes the whole literal block, which was the last thing
    // written; the double-quoted form keeps its final line feeds as escapes.
    out_->resize(last_scalar_offset_);
    append_double_quoted(last_scalar_text_, out_);
    out_->push_back('\n');
    last_is_kept_literal_ = false;
  }
  // The size is checked once, on the whole text, as the reader checks its input before parsing.
  if (out_->size() > kYamlMaxInputBytes) {
    fail(limit_message(kYamlMaxInputBytes, "bytes of input"));
  }
  return ok();
}

}  // namespace tavrolink::cassette::format
