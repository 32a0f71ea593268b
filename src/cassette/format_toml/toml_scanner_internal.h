// The character-level part of the TOML parser: a cursor over the document
// text with the readers of strings, numbers and date-times. Used only by
// toml_parser.cc; one scanner serves one parse.
#ifndef TAVROLINK_CASSETTE_FORMAT_TOML_TOML_SCANNER_INTERNAL_H_
#define TAVROLINK_CASSETTE_FORMAT_TOML_TOML_SCANNER_INTERNAL_H_

#include <cstddef>
#include <string>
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

class Scanner {
 public:
  // `text` must be valid UTF-8 (the parser checks it first) and outlive the
  // scanner; `error` receives the first fault.
  Scanner(std::string_view text, TomlParseError* error) : text_(text), error_(error) {}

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

  // The readers start on the value's first character and, on success, leave
  // pos just after it; on failure the error is set.
  bool basic_string(std::string* out);            // at '"'
  bool multiline_basic_string(std::string* out);  // at '"""'
  bool literal_string(std::string* out);          // at '\''
  bool multiline_literal_string(std::string* out);  // at "'''"
  // A number, a date-time, inf or nan (any sign); `out` gets type, span
  // and payload.
  bool number_or_date_time(TomlValue* out);

 private:
  bool escape(std::string* out);  // at the backslash
  bool hex_code(int digits, std::size_t start, std::string* out);
  bool date_time(TomlValue* out);
  bool check_delimiter(std::size_t start, std::string_view what);

  std::string_view text_;
  std::size_t pos_ = 0;
  TomlParseError* error_;
};

}  // namespace tavrolink::cassette::format_toml::detail

#endif  // TAVROLINK_CASSETTE_FORMAT_TOML_TOML_SCANNER_INTERNAL_H_
