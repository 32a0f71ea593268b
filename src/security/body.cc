// Body scrubbing: the scrubber's construction and lazy compilation, the JSON
// walk, JSON texts, event-stream "data:" lines and the expression pass.
#include "security/body.h"

#include <re2/re2.h>

#include <stdexcept>
#include <utility>

#include "protocol/unicode.h"
#include "security/body_regex_internal.h"
#include "security/text_internal.h"

namespace tavrolink::security {
namespace {

using protocol::Body;
using protocol::BodyKind;
using protocol::JsonValue;

// Opening text of the fatal error raised when a lazy compilation fails.
constexpr std::string_view kLazyCompileInvariant =
    "patterns this short are literals that always compile";

// The five bytes that open an event-stream data line (exact letter case).
constexpr std::string_view kDataPrefix = "data:";

enum class JsonTextOutcome { kNotJson, kUnchanged, kChanged };

bool contains_any(std::string_view lowered_key, const std::vector<std::string>& lowered_patterns) {
  for (const std::string& p : lowered_patterns) {
    if (lowered_key.find(p) != std::string_view::npos) return true;
  }
  return false;
}

JsonTextOutcome scrub_json_text_into(const BodyScrubber& scrubber, std::string_view text,
                                     std::string_view replacement, std::string* out) {
  JsonValue value;
  std::string error;
  if (!protocol::parse_json(text, &value, &error)) return JsonTextOutcome::kNotJson;
  if (!redact_json_members(scrubber, &value, replacement)) return JsonTextOutcome::kUnchanged;
  out->clear();
  protocol::write_json(value, out);
  return JsonTextOutcome::kChanged;
}

// The expression pass; returns true with the result in *out when anything
// matched, false (text unchanged, *out untouched) otherwise.
bool scrub_with_regexes_into(const BodyScrubber& scrubber, std::string_view text,
                             std::string_view replacement, std::string* out) {
  std::string buffers[2];
  std::string* next = &buffers[0];
  std::string_view current = text;
  bool changed = false;
  const std::vector<std::string>& patterns = scrubber.patterns();
  const auto run = [&](const RegexList& list, detail::RegexTemplate tmpl) {
    const bool quote = tmpl == detail::RegexTemplate::kJsonMember;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const detail::GroupOneRule rule = detail::group_one_rule(patterns[i], tmpl);
      if (detail::replace_matches(*list[i], current, replacement, quote, rule, next)) {
        current = *next;
        next = next == &buffers[0] ? &buffers[1] : &buffers[0];
        changed = true;
      }
    }
  };
  run(scrubber.json_member_regexes(), detail::RegexTemplate::kJsonMember);
  run(scrubber.form_field_regexes(), detail::RegexTemplate::kFormField);
  if (!changed) return false;
  // `current` views the buffer that `next` does not point at.
  std::string* holder = next == &buffers[0] ? &buffers[1] : &buffers[0];
  *out = std::move(*holder);
  return true;
}

// Appends the scrubbed form of one data payload (after its leading white
// space) to *out.
void append_scrubbed_payload(const BodyScrubber& scrubber, std::string_view payload,
                             std::string_view replacement, std::string* out, bool* changed) {
  std::string scratch;
  switch (scrub_json_text_into(scrubber, payload, replacement, &scratch)) {
    case JsonTextOutcome::kChanged:
      out->append(scratch);
      *changed = true;
      return;
    case JsonTextOutcome::kUnchanged:
      out->append(payload);
      return;
    case JsonTextOutcome::kNotJson:
      break;
  }
  if (scrub_with_regexes_into(scrubber, payload, replacement, &scratch)) {
    out->append(scratch);
    *changed = true;
  } else {
    out->append(payload);
  }
}

// True when some line (a piece between line feeds) starts with "data:".
bool has_data_line(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text.compare(pos, kDataPrefix.size(), kDataPrefix) == 0) return true;
    const std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return false;
}

// Rebuilds an event-stream text line by line into *out, scrubbing the
// payload of each data line; every line keeps its own line end. Returns
// whether any payload changed.
bool scrub_event_stream_into(const BodyScrubber& scrubber, std::string_view text,
                             std::string_view replacement, std::string* out) {
  out->clear();
  out->reserve(text.size());
  bool changed = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    const std::size_t piece_end = nl == std::string_view::npos ? text.size() : nl + 1;
    const std::string_view piece = text.substr(pos, piece_end - pos);
    pos = piece_end;
    std::string_view content = piece;
    std::string_view line_end;
    if (!piece.empty() && piece.back() == '\n') {
      const std::size_t cut = piece.size() >= 2 && piece[piece.size() - 2] == '\r' ? 2 : 1;
      content = piece.substr(0, piece.size() - cut);
      line_end = piece.substr(piece.size() - cut);
    }
    if (content.substr(0, kDataPrefix.size()) != kDataPrefix) {
      out->append(piece);
      continue;
    }
    const std::string_view payload = content.substr(kDataPrefix.size());
    const std::size_t ws = detail::leading_white_space_length(payload);
    out->append(kDataPrefix);
    out->append(payload.substr(0, ws));
    append_scrubbed_payload(scrubber, payload.substr(ws), replacement, out, &changed);
    out->append(line_end);
  }
  return changed;
}

// Scrubs a text body's content; returns true with the new text in *out when
// it changed, false when the text stays as it is.
bool scrub_text_into(const BodyScrubber& scrubber, std::string_view text,
                     std::string_view replacement, std::string* out) {
  switch (scrub_json_text_into(scrubber, text, replacement, out)) {
    case JsonTextOutcome::kChanged:
      return true;
    case JsonTextOutcome::kUnchanged:
      return false;
    case JsonTextOutcome::kNotJson:
      break;
  }
  if (has_data_line(text)) return scrub_event_stream_into(scrubber, text, replacement, out);
  return scrub_with_regexes_into(scrubber, text, replacement, out);
}

// Compiles one expression list for a lazy slot; only short patterns get
// here, so a failure is an invariant break.
void fill_slot(const std::vector<std::string>& patterns, detail::RegexTemplate tmpl,
               RegexList* slot) {
  std::string error;
  if (!detail::compile_pattern_regexes(patterns, tmpl, slot, &error)) {
    slot->clear();
    throw std::logic_error(std::string(kLazyCompileInvariant) + ": " + error);
  }
}

}  // namespace

BodyScrubber::~BodyScrubber() = default;

const RegexList& BodyScrubber::json_member_regexes() const {
  std::call_once(json_once_, [this] {
    fill_slot(patterns_, detail::RegexTemplate::kJsonMember, &json_member_regexes_);
  });
  return json_member_regexes_;
}

const RegexList& BodyScrubber::form_field_regexes() const {
  std::call_once(form_once_, [this] {
    fill_slot(patterns_, detail::RegexTemplate::kFormField, &form_field_regexes_);
  });
  return form_field_regexes_;
}

Body BodyScrubber::scrub_body(const Body& body, std::string_view replacement) const {
  Body copy = protocol::clone_body(body);
  scrub_body_in_place(&copy, replacement);
  return copy;
}

void BodyScrubber::scrub_body_in_place(Body* body, std::string_view replacement) const {
  switch (body->kind) {
    case BodyKind::Json:
      redact_json_members(*this, &body->mutable_json(), replacement);
      return;
    case BodyKind::Text: {
      std::string scrubbed;
      if (scrub_text_into(*this, body->data(), replacement, &scrubbed)) {
        body->set_data(std::move(scrubbed));
      }
      return;
    }
    case BodyKind::Binary:
    case BodyKind::None:
      return;
  }
}

std::shared_ptr<const BodyScrubber> build_body_scrubber(std::vector<std::string> patterns,
                                                        std::string* error) {
  bool all_short = true;
  for (const std::string& p : patterns) {
    if (p.size() > kShortPatternMaxBytes) all_short = false;
  }
  std::shared_ptr<BodyScrubber> scrubber(new BodyScrubber());
  scrubber->lowered_patterns_.reserve(patterns.size());
  for (const std::string& p : patterns) {
    scrubber->lowered_patterns_.push_back(detail::lower_full(p));
  }
  if (!all_short) {
    RegexList json_list;
    RegexList form_list;
    if (!detail::compile_pattern_regexes(patterns, detail::RegexTemplate::kJsonMember,
                                         &json_list, error) ||
        !detail::compile_pattern_regexes(patterns, detail::RegexTemplate::kFormField,
                                         &form_list, error)) {
      return nullptr;
    }
    // Mark both slots as filled.
    std::call_once(scrubber->json_once_,
                   [&] { scrubber->json_member_regexes_ = std::move(json_list); });
    std::call_once(scrubber->form_once_,
                   [&] { scrubber->form_field_regexes_ = std::move(form_list); });
  }
  scrubber->patterns_ = std::move(patterns);
  return scrubber;
}

protocol::Result<std::shared_ptr<const BodyScrubber>> new_body_scrubber(
    std::vector<std::string> patterns) {
  std::string error;
  std::shared_ptr<const BodyScrubber> scrubber = build_body_scrubber(std::move(patterns), &error);
  if (scrubber == nullptr) {
    return protocol::make_error(protocol::ErrorKind::InvalidValue,
                                std::string(kInvalidPatternPrefix) + error);
  }
  return scrubber;
}

JsonValue scrub_json_value(const BodyScrubber& scrubber, const JsonValue& value,
                           std::string_view replacement) {
  JsonValue copy = value;
  redact_json_members(scrubber, &copy, replacement);
  return copy;
}

std::optional<std::string> scrub_json_text(const BodyScrubber& scrubber, std::string_view text,
                                           std::string_view replacement) {
  std::string out;
  switch (scrub_json_text_into(scrubber, text, replacement, &out)) {
    case JsonTextOutcome::kChanged:
      return out;
    case JsonTextOutcome::kUnchanged:
      return std::string(text);
    case JsonTextOutcome::kNotJson:
      break;
  }
  return std::nullopt;
}

std::string scrub_text_with_regexes(const BodyScrubber& scrubber, std::string_view text,
                                    std::string_view replacement) {
  std::string out;
  if (!scrub_with_regexes_into(scrubber, text, replacement, &out)) return std::string(text);
  return out;
}

bool redact_json_members(const BodyScrubber& scrubber, JsonValue* value,
                         std::string_view replacement) {
  const std::vector<std::string>& patterns = scrubber.lowered_patterns();
  if (patterns.empty()) return false;
  bool changed = false;
  std::string lowered;
  // Values still to walk. Pointers stay valid: the walk replaces member
  // values but never inserts or erases members, and it never replaces a
  // value whose descendants are on the stack.
  std::vector<JsonValue*> pending{value};
  while (!pending.empty()) {
    JsonValue* v = pending.back();
    pending.pop_back();
    if (v->is_object()) {
      protocol::JsonObject& object = v->as_object();
      for (auto it = object.begin(); it != object.end(); ++it) {
        detail::lower_full_into(it->first, &lowered);
        JsonValue& member = it->second;
        if (!contains_any(lowered, patterns)) {
          if (member.is_object() || member.is_array()) pending.push_back(&member);
          continue;
        }
        if (member.is_string() && member.as_string() == replacement) continue;
        member = JsonValue::string(std::string(replacement));
        changed = true;
      }
    } else if (v->is_array()) {
      for (JsonValue& element : v->as_array()) {
        if (element.is_object() || element.is_array()) pending.push_back(&element);
      }
    }
  }
  return changed;
}

}  // namespace tavrolink::security
