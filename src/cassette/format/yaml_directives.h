// Directive lines (%YAML, %TAG) of a YAML text, found the way libyaml's
// scanner takes them, so that the reader can count them against its budget
// before libyaml processes them: libyaml compares each %TAG directive with
// every earlier one of its document before the document starts, work that
// grows with the square of their number and that yields no event to count.
// Private to src/cassette/format. Pure functions; any thread.
#ifndef TAVROLINK_CASSETTE_FORMAT_YAML_DIRECTIVES_H_
#define TAVROLINK_CASSETTE_FORMAT_YAML_DIRECTIVES_H_

#include <cstddef>
#include <string_view>

namespace tavrolink::cassette::format {

// Where a prologue (the directives before a document) starts.
enum class PrologueStart : unsigned char {
  TextStart,     // the start of the text
  AfterEndMark,  // just past a document's "..." marker, on its line
  AtNextToken,   // the token after a document that ended without "..."
};

struct DirectiveCount {
  std::size_t count = 0;  // directives counted, at most limit + 1
  // When count > limit: the line breaks (libyaml's: LF, CR, CR LF, NEL, LS,
  // PS) from the prologue's start to the directive past the limit.
  std::size_t lines = 0;
};

// The directives of the prologue that starts at byte `from` of `text`: the
// %YAML and %TAG lines that libyaml reads as directive tokens there, passing
// over the blank lines, comment lines and (after a document) further "..."
// markers between them as libyaml does. Stops at the first line that is
// none of these, and at the directive past `limit`; the work is linear in
// the bytes passed over. Counts no line that libyaml does not take as a
// directive (a "%" line inside a scalar is never reached).
DirectiveCount count_prologue_directives(std::string_view text, std::size_t from,
                                         PrologueStart start, std::size_t limit);

// False when no line of `text` starts with "%", so that no directive can
// follow a document (one find over the text).
bool may_hold_directives(std::string_view text);

}  // namespace tavrolink::cassette::format

#endif  // TAVROLINK_CASSETTE_FORMAT_YAML_DIRECTIVES_H_
