/*
 * Reads the lexical pieces of a TOML document for the parser: comments, line breaks, the four
 * kinds of strings, numbers, inf and nan, and date-times. Each reader starts on the value's first
 * byte and moves the shared position past it. Plain runs of string text are found eight bytes at a
 * time by run_end and gathered by TextBuilder. TextBuilder keeps a view into the document until an
 * escape or a normalised line break forces a copy into the scratch string, and from there into the
 * arena. Every fault goes through fail, which records a span and a message and returns false, so
 * callers only pass false on.
 */
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <limits>

#include "cassette/format_toml/toml_scanner_internal.h"
#include "protocol/utf8.h"

namespace tavrolink::cassette::format_toml::detail {
namespace {

// Characters that may stand raw in a string of the given kind: everything
// from U+0020 up except DEL, and tab. The quote and the backslash are
// handled by the caller before this test.
constexpr bool is_string_char(int c) { return c == '\t' || (c >= 0x20 && c != 0x7F); }

// Bytes that end a run of plain characters in each kind of string: its
// quote, the backslash of basic strings, and control characters (all but
// tab, and line feed in multi-line strings). Runs are scanned by table,
// since body texts make up most of a cassette.
enum : std::uint8_t {
  kStopBasic = 1,
  kStopMultiBasic = 2,
  kStopLiteral = 4,
  kStopMultiLiteral = 8,
};

// Built at compile time: each byte's entry ORs the kStop bits of the string kinds whose runs it
// ends. For example '"' carries kStopBasic and kStopMultiBasic, and line feed carries kStopBasic
// and kStopLiteral only. Bytes from 0x80 up carry none, so UTF-8 sequences stay inside runs.
struct StopTable {
  std::uint8_t stop[256] = {};
  constexpr StopTable() {
    for (int c = 0; c < 256; ++c) {
      const bool control = !is_string_char(c);
      stop[c] = static_cast<std::uint8_t>(
          ((control || c == '"' || c == '\\') ? kStopBasic : 0) |
          (((control && c != '\n') || c == '"' || c == '\\') ? kStopMultiBasic : 0) |
          ((control || c == '\'') ? kStopLiteral : 0) |
          (((control && c != '\n') || c == '\'') ? kStopMultiLiteral : 0));
    }
  }
};
constexpr StopTable kStops;

// Multiplying a byte by kOnes copies it into all eight bytes of a word; kHighs selects the high
// bit of each byte.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Whether some byte of x is zero, or below 0x20 (exact tests for "any").
constexpr std::uint64_t any_zero(std::uint64_t x) { return (x - kOnes) & ~x & kHighs; }
// A byte smaller than the subtrahend borrows and gets its high bit set, and masking with ~x drops
// bytes whose own high bit was already set. Any byte below 0x20 therefore makes the result
// nonzero.
constexpr std::uint64_t any_below_space(std::uint64_t x) { return (x - 0x20 * kOnes) & ~x & kHighs; }

// The first position at or after i in text whose byte is a stop of `kind`.
// Eight bytes at a time while none of them can be a stop (tab and line
// feed pass the word test only byte by byte).
inline std::size_t run_end(std::string_view text, std::size_t i, std::uint8_t kind) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const bool basic = (kind & (kStopBasic | kStopMultiBasic)) != 0;
  const std::uint64_t quote = (basic ? '"' : '\'') * kOnes;
  // For the literal kinds the backslash word repeats the quote, since a backslash does not end a
  // run there.
  const std::uint64_t backslash = (basic ? '\\' : '\'') * kOnes;
  for (;;) {
    // Whole words are skipped only while none of their bytes can be a stop. A word flagged only by
    // a tab, or by a line feed the kind allows, still drops to the byte loop below.
    while (i + 8 <= n) {
      std::uint64_t x;
      std::memcpy(&x, p + i, 8);
      if ((any_below_space(x) | any_zero(x ^ quote) | any_zero(x ^ backslash) |
           any_zero(x ^ (0x7F * kOnes))) != 0) {
        break;
      }
      i += 8;
    }
    // The byte loop covers at most the flagged word or the short tail. If no byte there stops
    // `kind`, word scanning resumes after it; for kStopMultiBasic a word holding only a line feed
    // passes this way.
    const std::size_t word_end = std::min(n, i + 8);
    for (; i < word_end; ++i) {
      if ((kStops.stop[p[i]] & kind) != 0) return i;
    }
    // With no stop before the end the result is n, which callers see through peek() as kEnd.
    if (i >= n) return n;
  }
}

// Used for octal and binary digits too, by comparing the result against the base.
inline int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 2000 and 2024 are leap years; 1900 is not.
bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month must already be in 1..12, because kDays is indexed by month - 1.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

}  // namespace

bool Scanner::fail(std::size_t start, std::size_t end, std::string message) {
  // An empty or inverted range becomes one byte at start, so every reported span covers at least
  // one byte.
  if (end <= start) end = start + 1;
  error_->span = TomlSpan{start, end};
  error_->message = std::move(message);
  return false;
}

// Stops before the line break and leaves it for newline(). A tab is allowed; any other control
// byte, including a carriage return without a line feed, fails at that byte.
bool Scanner::skip_comment() {
  if (peek() != '#') return true;
  ++pos_;
  for (;;) {
    const int c = peek();
    if (c == kEnd || c == '\n') return true;
    if (c == '\r' && peek(1) == '\n') return true;
    if (!is_string_char(c)) return fail_here("control character in a comment");
    ++pos_;
  }
}

// On anything else, including a lone carriage return, it consumes nothing, so callers can use it
// as a test.
bool Scanner::newline() {
  if (peek() == '\n') {
    ++pos_;
    return true;
  }
  if (peek() == '\r' && peek(1) == '\n') {
    pos_ += 2;
    return true;
  }
  return false;
}

// Before any copy, a piece that starts where the last one ended only widens the view: take(3, 7)
// then take(7, 10) gives [3, 10). A later take(12, 15) calls own(), which copies [3, 10) before
// appending. Empty pieces are ignored.
void TextBuilder::take(std::size_t a, std::size_t b) {
  if (a == b) return;
  if (!owned_) {
    if (begin_ == std::string_view::npos) {
      begin_ = a;
      end_ = b;
      return;
    }
    if (a == end_) {
      end_ = b;
      return;
    }
    own();
  }
  scratch_->append(text_.data() + a, b - a);
}

// The scratch string is shared by every string the scanner reads, so it is cleared before the view
// gathered so far is copied in.
void TextBuilder::own() {
  if (owned_) return;
  scratch_->clear();
  if (begin_ != std::string_view::npos) scratch_->append(text_.data() + begin_, end_ - begin_);
  owned_ = true;
}

// Text that never left the document comes back as a view whatever `arena` is; only copied text
// depends on it.
std::string_view TextBuilder::finish(std::pmr::memory_resource* arena) const {
  if (!owned_) {
    return begin_ == std::string_view::npos ? std::string_view()
                                            : text_.substr(begin_, end_ - begin_);
  }
  return arena == nullptr ? std::string_view() : keep_in_arena(*scratch_, arena);
}

std::string_view keep_in_arena(std::string_view s, std::pmr::memory_resource* arena) {
  if (s.empty()) return std::string_view();
  auto* p = static_cast<char*>(arena->allocate(s.size(), 1));
  std::memcpy(p, s.data(), s.size());
  return std::string_view(p, s.size());
}

bool Scanner::hex_code(int digits, std::size_t start, TextBuilder* out) {
  char32_t cp = 0;
  for (int i = 0; i < digits; ++i) {
    const int v = hex_value(peek());
    if (v < 0) return fail(start, pos_ + 1, "invalid escape sequence");
    cp = cp * 16 + static_cast<char32_t>(v);
    ++pos_;
  }
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return fail(start, pos_, "escape is not a Unicode scalar value");
  }
  std::string utf8;
  protocol::detail::append_utf8(cp, &utf8);
  out->add(utf8);
  return true;
}

// Both the backslash and the next byte are consumed before dispatch, so hex_code starts on the
// first digit. An unknown escape such as "\q" fails over those two bytes.
bool Scanner::escape(TextBuilder* out) {
  const std::size_t start = pos_;
  ++pos_;  // the backslash
  const int c = peek();
  ++pos_;
  switch (c) {
    case 'b': out->add('\b'); return true;
    case 't': out->add('\t'); return true;
    case 'n': out->add('\n'); return true;
    case 'f': out->add('\f'); return true;
    case 'r': out->add('\r'); return true;
    case 'e': out->add('\x1B'); return true;
    case '"': out->add('"'); return true;
    case '\\': out->add('\\'); return true;
    case 'x': return hex_code(2, start, out);
    case 'u': return hex_code(4, start, out);
    case 'U': return hex_code(8, start, out);
    default:
      return fail(start, start + 2, "invalid escape sequence");
  }
}

// Alternates between a run of plain bytes and the byte that stopped it. A value without escapes is
// returned as a view even when keep_values() is false; only escaped text then reads empty. A line
// feed or carriage return means the closing quote is missing.
bool Scanner::basic_string(std::string_view* out, bool value) {
  const std::size_t start = pos_;
  ++pos_;
  TextBuilder text(text_, &scratch_);
  for (;;) {
    const std::size_t run = pos_;
    pos_ = run_end(text_, pos_, kStopBasic);
    text.take(run, pos_);
    const int c = peek();
    if (c == '"') {
      ++pos_;
      *out = text.finish(value && !keep_values_ ? nullptr : arena_);
      return true;
    }
    if (c == '\\') {
      if (!escape(&text)) return false;
      continue;
    }
    if (c == kEnd || c == '\n' || c == '\r') {
      return fail(start, pos_, "unterminated string");
    }
    return fail_here("control character in a string");
  }
}

// Line feeds stay inside runs, since kStopMultiBasic does not stop on them. Every quote goes to
// quote_run, which decides whether the string closes.
bool Scanner::multiline_basic_string(std::string_view* out, bool value) {
  const std::size_t start = pos_;
  pos_ += 3;
  newline();  // a line break right after the delimiter is not part of the text
  TextBuilder text(text_, &scratch_);
  for (;;) {
    const std::size_t run = pos_;
    pos_ = run_end(text_, pos_, kStopMultiBasic);
    text.take(run, pos_);
    const int c = peek();
    if (c == '"') {
      bool closed = false;
      if (!quote_run('"', &text, &closed)) return false;
      if (!closed) continue;
      *out = text.finish(value && !keep_values_ ? nullptr : arena_);
      return true;
    }
    if (c == '\\') {
      // A backslash ending a line drops the line break and the white space
      // and line breaks after it.
      std::size_t k = 1;
      while (is_blank(peek(k))) ++k;
      if (peek(k) == '\n' || (peek(k) == '\r' && peek(k + 1) == '\n')) {
        pos_ += k;
        // newline() consumes the break while testing for it, so this loop eats any mix of blanks
        // and breaks across several lines.
        while (is_blank(peek()) || newline()) {
          if (is_blank(peek())) ++pos_;
        }
        // What follows is not contiguous with the text before the skipped stretch, so the view
        // must end here.
        text.own();
        continue;
      }
      if (!escape(&text)) return false;
      continue;
    }
    // CR LF is stored as one line feed, which forces a copy; a lone carriage return falls through
    // to the control-character failure.
    if (c == '\r' && peek(1) == '\n') {
      text.add('\n');
      pos_ += 2;
      continue;
    }
    if (c == kEnd) return fail(start, pos_, "unterminated string");
    return fail_here("control character in a string");
  }
}

bool Scanner::quote_run(char quote, TextBuilder* text, bool* closed) {
  // Example: four quotes close the string and keep one quote as text. Two quotes keep both and
  // leave the string open. Six or more fail over the whole run.
  std::size_t quotes = 0;
  while (peek(quotes) == static_cast<unsigned char>(quote)) ++quotes;
  if (quotes > 5) return fail(pos_, pos_ + quotes, "too many quotes at the end of a string");
  *closed = quotes >= 3;
  text->take(pos_, pos_ + (*closed ? quotes - 3 : quotes));
  pos_ += quotes;
  return true;
}

// Literal strings have no escapes, so the text is always a view into the document and needs
// neither the builder nor the arena; '' gives an empty view.
bool Scanner::literal_string(std::string_view* out) {
  const std::size_t start = pos_;
  const std::size_t run = pos_ + 1;
  pos_ = run_end(text_, run, kStopLiteral);
  const int c = peek();
  if (c != '\'') {
    if (c == kEnd || c == '\n' || c == '\r') return fail(start, pos_, "unterminated string");
    return fail_here("control character in a string");
  }
  *out = text_.substr(run, pos_ - run);
  ++pos_;
  return true;
}

bool Scanner::multiline_literal_string(std::string_view* out, bool value) {
  const std::size_t start = pos_;
  pos_ += 3;
  newline();
  TextBuilder text(text_, &scratch_);
  for (;;) {
    // The byte at pos_ is checked first: quote runs, CR LF, the end and control bytes each have
    // their own branch. Any other byte, line feed included, starts a run.
    const int c = peek();
    if (c == '\'') {
      bool closed = false;
      if (!quote_run('\'', &text, &closed)) return false;
      if (!closed) continue;
      *out = text.finish(value && !keep_values_ ? nullptr : arena_);
      return true;
    }
    if (c == '\r' && peek(1) == '\n') {
      text.add('\n');
      pos_ += 2;
      continue;
    }
    if (c == kEnd) return fail(start, pos_, "unterminated string");
    if (c != '\n' && !is_string_char(c)) return fail_here("control character in a string");
    const std::size_t run = pos_;
    // The run starts one past pos_ because that byte was already checked above.
    pos_ = run_end(text_, pos_ + 1, kStopMultiLiteral);
    text.take(run, pos_);
  }
}

// Catches trailing junk such as "1979-05-27x". The error span runs from the value's start to the
// next value end, covering the whole bad token.
bool Scanner::check_delimiter(std::size_t start, std::string_view what) {
  if (is_value_end(peek())) return true;
  std::size_t end = pos_;
  while (!is_value_end(end < text_.size() ? static_cast<unsigned char>(text_[end]) : kEnd)) ++end;
  return fail(start, end, "invalid " + std::string(what));
}

namespace {

// Reads `count` digits at text[pos..] into *value; false when fewer.
bool fixed_digits(std::string_view text, std::size_t pos, int count, int* value) {
  int v = 0;
  for (int i = 0; i < count; ++i) {
    if (pos + i >= text.size() || !is_digit(static_cast<unsigned char>(text[pos + i]))) {
      return false;
    }
    v = v * 10 + (text[pos + i] - '0');
  }
  *value = v;
  return true;
}

// Whether text[pos..] starts with "HH:MM".
bool looks_like_time(std::string_view text, std::size_t pos) {
  int v;
  return fixed_digits(text, pos, 2, &v) && pos + 2 < text.size() && text[pos + 2] == ':';
}

}  // namespace

// Reads a date with an optional time, or a bare time, into `normal`, the stored text. A blank
// separates date and time only when "HH:" follows it: "1979-05-27 07:32:00" becomes
// "1979-05-27T07:32:00", while "1979-05-27 # note" is a LocalDate.
bool Scanner::date_time(TomlValue* out) {
  const std::size_t start = pos_;
  std::string normal;
  bool has_date = false;
  const auto bad = [&]() {
    std::size_t end = pos_;
    while (end < text_.size() && !is_value_end(static_cast<unsigned char>(text_[end]))) ++end;
    return fail(start, end, "invalid date-time");
  };
  int year = 0, month = 0, day = 0;
  if (!looks_like_time(text_, pos_)) {
    if (!fixed_digits(text_, pos_, 4, &year) || peek(4) != '-' ||
        !fixed_digits(text_, pos_ + 5, 2, &month) || peek(7) != '-' ||
        !fixed_digits(text_, pos_ + 8, 2, &day)) {
      return bad();
    }
    // 2024-02-29 passes; 2023-02-29 and 2024-04-31 fail.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return bad();
    normal.assign(text_.data() + pos_, 10);
    pos_ += 10;
    has_date = true;
    const int sep = peek();
    const bool time_follows = (sep == 'T' || sep == 't') ||
                              (sep == ' ' && looks_like_time(text_, pos_ + 1));
    if (!time_follows) {
      out->type = TomlType::LocalDate;
      out->span = TomlSpan{start, pos_};
      // With keep_values() false the date is still checked, but its text reads empty.
      out->set_text(keep_values_ ? keep_in_arena(normal, arena_) : std::string_view());
      return check_delimiter(start, "date-time");
    }
    normal.push_back('T');
    ++pos_;
  }
  int hour, minute, second;
  if (!fixed_digits(text_, pos_, 2, &hour) || peek(2) != ':' ||
      !fixed_digits(text_, pos_ + 3, 2, &minute) || peek(5) != ':' ||
      !fixed_digits(text_, pos_ + 6, 2, &second)) {
    return bad();
  }
  // Seconds may reach 60, which allows a leap second.
  if (hour > 23 || minute > 59 || second > 60) return bad();
  normal.append(text_.data() + pos_, 8);
  pos_ += 8;
  // Fraction digits are kept as written, however many there are; a '.' with no digit after it
  // fails.
  if (peek() == '.') {
    const std::size_t frac = pos_;
    ++pos_;
    while (is_digit(peek())) ++pos_;
    if (pos_ == frac + 1) return bad();
    normal.append(text_.data() + frac, pos_ - frac);
  }
  TomlType type = has_date ? TomlType::LocalDateTime : TomlType::LocalTime;
  // Offsets are read only after a date; a bare time followed by 'Z' or '+' is rejected by
  // check_delimiter.
  if (has_date) {
    const int z = peek();
    if (z == 'Z' || z == 'z') {
      normal.push_back('Z');
      ++pos_;
      type = TomlType::OffsetDateTime;
    } else if (z == '+' || z == '-') {
      int oh, om;
      // The offset must be exactly "+HH:MM" or "-HH:MM" and is copied as written, for example
      // "-07:00".
      if (!fixed_digits(text_, pos_ + 1, 2, &oh) || peek(3) != ':' ||
          !fixed_digits(text_, pos_ + 4, 2, &om) || oh > 23 || om > 59) {
        return bad();
      }
      normal.append(text_.data() + pos_, 6);
      pos_ += 6;
      type = TomlType::OffsetDateTime;
    }
  }
  out->type = type;
  out->span = TomlSpan{start, pos_};
  out->set_text(keep_values_ ? keep_in_arena(normal, arena_) : std::string_view());
  return check_delimiter(start, "date-time");
}

// Picks the reader from the first bytes. "HH:" or "YYYY-" goes to date_time; otherwise it tries an
// optional sign with inf or nan, then a base-prefixed integer, then a decimal integer or float.
// Integers are held as a 128-bit magnitude and a sign.
bool Scanner::number_or_date_time(TomlValue* out) {
  const std::size_t start = pos_;
  const auto bad = [&](std::string_view what) {
    std::size_t end = pos_;
    while (end < text_.size() && !is_value_end(static_cast<unsigned char>(text_[end]))) ++end;
    return fail(start, end, "invalid " + std::string(what));
  };
  // Date-times begin with four digits and "-", or two digits and ":".
  if (is_digit(peek()) && is_digit(peek(1))) {
    if (peek(2) == ':' || (is_digit(peek(2)) && is_digit(peek(3)) && peek(4) == '-')) {
      return date_time(out);
    }
  }
  bool negative = false;
  std::size_t k = 0;
  if (peek() == '+' || peek() == '-') {
    negative = peek() == '-';
    k = 1;
  }
  // Only lower case matches, and the sign applies to both: "-inf" gives negative infinity.
  if (text_.substr(pos_ + k).starts_with("inf") || text_.substr(pos_ + k).starts_with("nan")) {
    const bool nan = peek(k) == 'n';
    pos_ += k + 3;
    out->type = TomlType::Float;
    out->span = TomlSpan{start, pos_};
    double v = nan ? std::numeric_limits<double>::quiet_NaN()
                   : std::numeric_limits<double>::infinity();
    out->set_number(negative ? -v : v);
    return check_delimiter(start, "number");
  }
  // Integers with a base prefix: no sign, lower-case prefix.
  if (k == 0 && peek() == '0' && (peek(1) == 'x' || peek(1) == 'o' || peek(1) == 'b')) {
    const int base = peek(1) == 'x' ? 16 : peek(1) == 'o' ? 8 : 2;
    pos_ += 2;
    unsigned __int128 m = 0;
    bool any = false;
    bool overflow = false;
    for (;;) {
      const int c = peek();
      const int v = hex_value(c);
      if (v >= 0 && v < base) {
        // Tests before multiplying whether the value would pass 2^128 - 1; for example, a 33rd hex
        // digit overflows. Scanning continues after overflow so that the error span covers the
        // whole literal.
        if (m > (~static_cast<unsigned __int128>(0) - static_cast<unsigned>(v)) / base) {
          overflow = true;
        }
        m = m * base + static_cast<unsigned>(v);
        any = true;
        ++pos_;
      } else if (c == '_' && any && hex_value(peek(1)) >= 0 && hex_value(peek(1)) < base) {
        ++pos_;
      } else {
        break;
      }
    }
    if (!any || !is_value_end(peek())) return bad("integer");
    if (overflow) return fail(start, pos_, "integer number overflowed");
    out->type = TomlType::Integer;
    out->span = TomlSpan{start, pos_};
    out->set_integer(TomlInteger{m, false});
    return true;
  }
  // Decimal integer part, then an optional fraction and exponent.
  pos_ += k;
  // Holds a copy std::from_chars can read: "-1_000.5e+3" becomes "-1000.5e+3".
  std::string digits;
  if (negative) digits.push_back('-');
  const auto digit_run = [&](bool allow_leading_zeros) {
    const std::size_t first = pos_;
    if (!is_digit(peek())) return false;
    for (;;) {
      if (is_digit(peek())) {
        digits.push_back(static_cast<char>(peek()));
        ++pos_;
      } else if (peek() == '_' && is_digit(peek(1))) {
        ++pos_;
      } else {
        break;
      }
    }
    // A leading zero is allowed only as the whole integer part: "0" and "0.5" pass, "01" fails.
    // Fractions and exponents pass true, so "1e05" is fine.
    return allow_leading_zeros || text_[first] != '0' || pos_ == first + 1;
  };
  const std::size_t int_digits_start = digits.size();
  if (!digit_run(false)) return bad("number");
  const std::size_t int_digits_end = digits.size();
  bool is_float = false;
  if (peek() == '.') {
    ++pos_;
    digits.push_back('.');
    if (!digit_run(true)) return bad("number");
    is_float = true;
  }
  if (peek() == 'e' || peek() == 'E') {
    ++pos_;
    digits.push_back('e');
    if (peek() == '+' || peek() == '-') {
      digits.push_back(static_cast<char>(peek()));
      ++pos_;
    }
    if (!digit_run(true)) return bad("number");
    is_float = true;
  }
  if (!is_value_end(peek())) return bad("number");
  out->span = TomlSpan{start, pos_};
  if (is_float) {
    double v = 0;
    const char* b = digits.data();
    const char* e = digits.data() + digits.size();
    const auto res = std::from_chars(b, e, v);
    // std::from_chars leaves v unchanged when out of range, so the value is set here from the
    // exponent's sign: "1e400" gives infinity and "1e-400" gives zero, each keeping the literal's
    // sign.
    if (res.ec == std::errc::result_out_of_range) {
      // Beyond the double range: infinity for huge values, zero for tiny.
      const std::size_t epos = digits.find('e');
      const bool tiny = epos != std::string::npos && epos + 1 < digits.size() &&
                        digits[epos + 1] == '-';
      v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
      if (negative) v = -v;
    } else if (res.ec != std::errc() || res.ptr != e) {
      return bad("number");
    }
    out->type = TomlType::Float;
    out->set_number(v);
    return true;
  }
  unsigned __int128 m = 0;
  constexpr unsigned __int128 kMax = ~static_cast<unsigned __int128>(0);
  // The decimal path applies the same pre-multiplication test; a positive value may reach 2^128 -
  // 1.
  for (std::size_t i = int_digits_start; i < int_digits_end; ++i) {
    const unsigned d = static_cast<unsigned>(digits[i] - '0');
    if (m > (kMax - d) / 10) return fail(start, pos_, "integer number overflowed");
    m = m * 10 + d;
  }
  TomlInteger integer{m, negative};
  // A negative value must fit signed 128 bits, so -2^127 is the smallest accepted.
  if (negative && !integer.fits_i128()) return fail(start, pos_, "integer number overflowed");
  out->type = TomlType::Integer;
  out->set_integer(integer);
  return true;
}

}  // namespace tavrolink::cassette::format_toml::detail
