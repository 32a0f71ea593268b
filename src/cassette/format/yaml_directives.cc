#include "cassette/format/yaml_directives.h"

namespace tavrolink::cassette::format {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

unsigned char byte_at(std::string_view t, std::size_t i) {
  return static_cast<unsigned char>(t[i]);
}

// The length of the line break at byte `i` (CR LF, CR, LF, NEL, LS, PS), or
// 0 when none starts there.
std::size_t break_length(std::string_view t, std::size_t i) {
  if (i >= t.size()) return 0;
  const unsigned char c = byte_at(t, i);
  if (c == '\n') return 1;
  if (c == '\r') return i + 1 < t.size() && t[i + 1] == '\n' ? 2 : 1;
  if (c == 0xC2 && i + 1 < t.size() && byte_at(t, i + 1) == 0x85) return 2;
  if (c == 0xE2 && i + 2 < t.size() && byte_at(t, i + 1) == 0x80 &&
      (byte_at(t, i + 2) == 0xA8 || byte_at(t, i + 2) == 0xA9)) {
    return 3;
  }
  return 0;
}

// A blank, a line break or the end of the text at byte `i`.
bool blank_or_end(std::string_view t, std::size_t i) {
  return i >= t.size() || t[i] == ' ' || t[i] == '\t' || t[i] == '\0' || break_length(t, i) != 0;
}

void skip_to_break(std::string_view t, std::size_t* i) {
  while (*i < t.size() && break_length(t, *i) == 0) ++*i;
}

// "%YAML" or "%TAG" at byte `i`, followed by a blank: the two directives
// libyaml knows (any other name fails there).
bool is_directive(std::string_view t, std::size_t i) {
  for (const std::string_view name : {std::string_view("%YAML"), std::string_view("%TAG")}) {
    if (t.compare(i, name.size(), name) == 0 && i + name.size() < t.size() &&
        (t[i + name.size()] == ' ' || t[i + name.size()] == '\t')) {
      return true;
    }
  }
  return false;
}

}  // namespace

DirectiveCount count_prologue_directives(std::string_view t, std::size_t from,
                                         PrologueStart start, std::size_t limit) {
  DirectiveCount out;
  std::size_t i = from;
  bool column0 = start != PrologueStart::AfterEndMark;
  // libyaml passes over tabs only on the rest of a "..." or directive line
  // and on the line after a directive; at a line's start they fail.
  bool tabs = start == PrologueStart::AfterEndMark;
  for (;;) {
    // What libyaml passes over between two tokens.
    for (;;) {
      if (column0 && t.compare(i, kByteOrderMark.size(), kByteOrderMark) == 0) {
        i += kByteOrderMark.size();
        column0 = false;
      }
      while (i < t.size() && (t[i] == ' ' || (tabs && t[i] == '\t'))) {
        ++i;
        column0 = false;
      }
      if (i < t.size() && t[i] == '#') {
        column0 = false;
        skip_to_break(t, &i);
      }
      const std::size_t br = break_length(t, i);
      if (br == 0) break;
      i += br;
      ++out.lines;
      column0 = true;
      tabs = false;
    }
    if (!column0 || i >= t.size()) return out;
    // After a document libyaml passes over further "..." markers.
    if (start != PrologueStart::TextStart && t.compare(i, 3, "...") == 0 &&
        blank_or_end(t, i + 3)) {
      i += 3;
      column0 = false;
      tabs = true;
      continue;
    }
    if (!is_directive(t, i)) return out;
    if (++out.count > limit) return out;
    // A directive takes its whole line and the line break after it.
    skip_to_break(t, &i);
    const std::size_t br = break_length(t, i);
    if (br == 0) return out;
    i += br;
    ++out.lines;
    column0 = true;
    tabs = true;
  }
}

bool may_hold_directives(std::string_view t) {
  for (std::size_t i = t.find('%'); i != std::string_view::npos; i = t.find('%', i + 1)) {
    if (i == 0) return true;
    // The last byte of a line break (a byte that only ends some other
    // character makes this answer true in vain, never false).
    const unsigned char before = byte_at(t, i - 1);
    if (before == '\n' || before == '\r' || before == 0x85 || before == 0xA8 || before == 0xA9) {
      return true;
    }
  }
  return false;
}

}  // namespace tavrolink::cassette::format
