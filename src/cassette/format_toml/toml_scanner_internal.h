// The character-level part of the TOML parser: a cursor over the document
// text with the readers of strings, numbers and date-times. Used only by
// toml_parser.cc; one scanner serves one parse.
#ifndef TAVROLINK_CASSETTE_FORMAT_TOML_TOML_SCANNER_INTERNAL_H_
#define TAVROLINK_CASSETTE_FORMAT_TOML_TOML_SCANNER_INTERNAL_H_

#include <cstddef>
#include <string>
#include <memory_resource>
#include <string_view>

#include "cassette/format_toml/toml_parser.h"
#include "cassette/format_toml/toml_value.h"

namespace tavrolink::cassette::format_toml::detail {

inline constexpr int kEnd = -1;

inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_blank(int c) { return c == ' ' || c == '\t'; }
inline bool is_bare_key_char(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '-' || c == '_';
}

// Characters that may follow a number, a boolean or a date-time.
inline bool is_value_end(int c) {
  return c == kEnd || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '#' || c == ',' ||
         c == ']' || c == '}';
}

// A copy of `s` in `arena`, as a view into it.
std::string_view keep_in_arena(std::string_view s, std::pmr::memory_resource* arena);

// Collects the text of one string. While every piece is the next stretch of
// the document text it only widens a view into the document (body texts,
// most of a cassette, are never copied); the first piece that is not (an
// escape, a normalised line break) moves the text into `scratch`.
class TextBuilder {
 public:
  TextBuilder(std::string_view text, std::string* scratch) : text_(text), scratch_(scratch) {}
  // Appends text[a, b).
  void take(std::size_t a, std::size_t b);
  void add(char c) {
    own();
    scratch_->push_back(c);
  }
  void add(std::string_view s) {
    own();
    scratch_->append(s);
  }
  // Stops the view: what follows is not contiguous with what came before.
  void own();
  // The text: a view into the document, or a copy of the scratch in `arena`
  // (an empty text when `arena` is null).
  std::string_view finish(std::pmr::memory_resource* arena) const;

 private:
  std::string_view text_;
  std::string* scratch_;
  std::size_t begin_ = std::string_view::npos;
  std::size_t end_ = 0;
  bool owned_ = false;
};

class Scanner {
 public:
  // `text` must be valid UTF-8 (the parser checks it first) and outlive the
  // scanner; `error` receives the first fault; texts read are built in
  // `arena`.
  Scanner(std::string_view text, TomlParseError* error, std::pmr::memory_resource* arena)
      : text_(text), error_(error), arena_(arena) {}

  std::string_view text() const { return text_; }
  std::size_t pos() const { return pos_; }
  void set_pos(std::size_t pos) { pos_ = pos; }
  bool at_end() const { return pos_ >= text_.size(); }
  // The byte at pos + k as 0..255, or kEnd past the text.
  int peek(std::size_t k = 0) const {
    return pos_ + k < text_.size() ? static_cast<unsigned char>(text_[pos_ + k]) : kEnd;
  }
  bool starts_with(std::string_view s) const { return text_.substr(pos_).starts_with(s); }

  // Records the fault over [start, end) and returns false.
  bool fail(std::size_t start, std::size_t end, std::string message);
  bool fail_here(std::string message) { return fail(pos_, pos_ + 1, std::move(message)); }

  void skip_blanks() {
    while (is_blank(peek())) ++pos_;
  }
  // Skips a comment when one starts here; false on a control character in it.
  bool skip_comment();
  // Consumes LF or CR LF when one starts here.
  bool newline();

  // Whether value texts that are not a stretch of the document (escaped
  // strings, date-times) are built in the arena; when not, such a text
  // reads as empty (for values that are checked and dropped). Keys are
  // always built.
  void set_keep_values(bool keep) { keep_values_ = keep; }
  bool keep_values() const { return keep_values_; }
  void set_arena(std::pmr::memory_resource* arena) { arena_ = arena; }

  // The readers start on the value's first character and, on success, leave
  // pos just after it; on failure the error is set. Texts are views into
  // the document text or into the arena; string readers reading a value
  // (`value`) follow keep_values().
  bool basic_string(std::string_view* out, bool value = false);            // at '"'
  bool multiline_basic_string(std::string_view* out, bool value = false);  // at '"""'
  bool literal_string(std::string_view* out);                              // at '\''
  bool multiline_literal_string(std::string_view* out, bool value = false);  // at "'''"
  // A number, a date-time, inf or nan (any sign); `out` gets type, span
  // and payload.
  bool number_or_date_time(TomlValue* out);

 private:
  bool escape(TextBuilder* out);  // at the backslash
  // At a run of `quote` in a multi-line string: up to two belong to the
  // text; three to five close the string (*closed), those before the last
  // three belonging to the text; more than five fail.
  bool quote_run(char quote, TextBuilder* text, bool* closed);
  bool hex_code(int digits, std::size_t start, TextBuilder* out);
  bool date_time(TomlValue* out);
  bool check_delimiter(std::size_t start, std::string_view what);

  std::string_view text_;
  std::size_t pos_ = 0;
  TomlParseError* error_;
  std::pmr::memory_resource* arena_;
  bool keep_values_ = true;
  std::string scratch_;  // texts that are not a stretch of the document
};

}  // namespace tavrolink::cassette::format_toml::detail

#endif  // TAVROLINK_CASSETTE_FORMAT_TOML_TOML_SCANNER_INTERNAL_H_
