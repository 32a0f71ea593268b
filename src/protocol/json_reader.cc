// The JSON reader: one value from UTF-8 text, strict grammar, bounded nesting.
//
// The reader is iterative: open arrays and objects live on an explicit stack
// whose size is checked before a new level is pushed, so hostile nesting
// cannot exhaust the call stack. Strings are scanned in runs of plain bytes
// and copied once per run.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <system_error>
#include <vector>

#include "protocol/json_value.h"
#include "protocol/utf8.h"

namespace tavrolink::protocol {
namespace {

constexpr char kEofValue[] = "EOF while parsing a value";
constexpr char kEofList[] = "EOF while parsing a list";
constexpr char kEofObject[] = "EOF while parsing an object";
constexpr char kEofString[] = "EOF while parsing a string";
constexpr char kExpectedValue[] = "expected value";
constexpr char kTrailingCharacters[] = "trailing characters";
constexpr char kTrailingComma[] = "trailing comma";
constexpr char kRecursionLimit[] = "recursion limit exceeded";
constexpr char kNumberOutOfRange[] = "number out of range";
constexpr char kInvalidNumber[] = "invalid number";
constexpr char kInvalidCodePoint[] = "invalid unicode code point";
constexpr char kLoneLeadingSurrogate[] = "lone leading surrogate in hex escape";
constexpr char kControlCharacter[] =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr char kInvalidEscape[] = "invalid escape";
constexpr char kInvalidUtf8[] = "invalid UTF-8 in string";
constexpr char kKeyMustBeString[] = "key must be a string";
constexpr char kExpectedColon[] = "expected `:`";
constexpr char kExpectedCommaOrBracket[] = "expected `,` or `]`";
constexpr char kExpectedCommaOrBrace[] = "expected `,` or `}`";

// Bytes a string run may hold without special handling: everything but
// '"', '\\', control characters and non-ASCII bytes (which are validated).
struct PlainByteTable {
  bool plain[256];
  constexpr PlainByteTable() : plain() {
    for (int c = 0; c < 256; ++c) plain[c] = c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
  }
};
constexpr PlainByteTable kPlainBytes;

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal exponent of the leading nonzero digit of a well-formed JSON
// number text (saturated at +-1e9); 0 for a zero value. Tells overflow from
// underflow when a conversion is out of range.
long long decimal_exponent(const char* p, const char* end) {
  constexpr long long kSaturation = 1000000000;
  if (*p == '-') ++p;
  long long position = -1;  // exponent of the leading nonzero digit, before 'e'
  bool found = false;
  long long int_digits = 0;
  for (; p < end && is_digit(*p); ++p) {
    if (!found && *p != '0') {
      found = true;
      position = -int_digits;  // minus the index of the leading digit
    }
    ++int_digits;
  }
  if (found) position += int_digits - 1;
  long long frac_index = 0;
  if (p < end && *p == '.') {
    for (++p; p < end && is_digit(*p); ++p) {
      ++frac_index;
      if (!found && *p != '0') {
        found = true;
        position = -frac_index;
      }
    }
  }
  if (!found) return 0;
  long long exp = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    for (; p < end && is_digit(*p); ++p) {
      if (exp < kSaturation) exp = exp * 10 + (*p - '0');
    }
    if (neg) exp = -exp;
  }
  return position + exp;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Reader {
 public:
  Reader(std::string_view text, std::string* error)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), error_(error) {}

  bool read(JsonValue* out);

 private:
  // An open array or object. Its elements so far are values_[value_start..]
  // and, for an object, their keys are keys_[key_start..]; the container is
  // built in one step when it closes, at its final size.
  struct Frame {
    bool is_object;
    std::size_t value_start;
    std::size_t key_start;
  };
  enum class State { Value, ValueDone, Key };

  void close_container();

  // Records `message` at the position of `at` (1-based line and byte column)
  // and returns false.
  bool fail(const char* message, const char* at);
  void skip_white_space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool read_string(std::string* out);
  bool read_escape(std::string* out);
  bool read_hex4(std::uint32_t* out);
  bool read_number(JsonValue* out);
  bool read_literal(std::string_view word, const char* start);

  const char* const begin_;
  const char* p_;
  const char* const end_;
  std::string* error_;
  std::vector<Frame> stack_;
  std::vector<JsonValue> values_;
  std::vector<std::string> keys_;
};

bool Reader::fail(const char* message, const char* at) {
  std::size_t line = 1;
  const char* line_start = begin_;
  for (const char* q = begin_; q < at; ++q) {
    if (*q == '\n') {
      ++line;
      line_start = q + 1;
    }
  }
  const std::size_t column = static_cast<std::size_t>(at - line_start) + 1;
  if (error_ != nullptr) {
    *error_ = message;
    *error_ += " at line ";
    *error_ += std::to_string(line);
    *error_ += " column ";
    *error_ += std::to_string(column);
  }
  return false;
}

bool Reader::read_hex4(std::uint32_t* out) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    if (p_ == end_) return fail(kEofString, p_);
    const int h = hex_value(*p_);
    if (h < 0) return fail(kInvalidEscape, p_);
    v = (v << 4) | static_cast<std::uint32_t>(h);
    ++p_;
  }
  *out = v;
  return true;
}

// p_ is just past the backslash.
bool Reader::read_escape(std::string* out) {
  if (p_ == end_) return fail(kEofString, p_);
  const char c = *p_++;
  switch (c) {
    case '"': out->push_back('"'); return true;
    case '\\': out->push_back('\\'); return true;
    case '/': out->push_back('/'); return true;
    case 'b': out->push_back('\b'); return true;
    case 'f': out->push_back('\f'); return true;
    case 'n': out->push_back('\n'); return true;
    case 'r': out->push_back('\r'); return true;
    case 't': out->push_back('\t'); return true;
    case 'u': break;
    default: return fail(kInvalidEscape, p_ - 1);
  }
  std::uint32_t cp;
  if (!read_hex4(&cp)) return false;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(kInvalidCodePoint, p_);
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
      return fail(kLoneLeadingSurrogate, p_);
    }
    p_ += 2;
    std::uint32_t low;
    if (!read_hex4(&low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return fail(kLoneLeadingSurrogate, p_);
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  detail::append_utf8(cp, out);
  return true;
}

// p_ is on the opening quote; on success it is just past the closing one.
bool Reader::read_string(std::string* out) {
  out->clear();
  ++p_;
  const char* run = p_;
  for (;;) {
    while (p_ < end_ && kPlainBytes.plain[static_cast<unsigned char>(*p_)]) ++p_;
    if (p_ == end_) return fail(kEofString, p_);
    const unsigned char c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      out->append(run, p_);
      ++p_;
      return true;
    }
    if (c == '\\') {
      out->append(run, p_);
      ++p_;
      if (!read_escape(out)) return false;
      run = p_;
    } else if (c < 0x20) {
      return fail(kControlCharacter, p_);
    } else {
      char32_t cp;
      const int len = detail::decode_utf8(reinterpret_cast<const unsigned char*>(p_),
                                          static_cast<std::size_t>(end_ - p_), &cp);
      if (len < 0) return fail(kInvalidUtf8, p_);
      p_ += len;
    }
  }
}

bool Reader::read_number(JsonValue* out) {
  const char* start = p_;
  const bool negative = *p_ == '-';
  if (negative) ++p_;
  if (p_ == end_ || !is_digit(*p_)) return fail(kInvalidNumber, p_);
  const char* int_start = p_;
  if (*p_ == '0') {
    ++p_;
    if (p_ < end_ && is_digit(*p_)) return fail(kInvalidNumber, p_);
  } else {
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  const char* int_end = p_;
  bool is_float = false;
  if (p_ < end_ && *p_ == '.') {
    is_float = true;
    ++p_;
    if (p_ == end_ || !is_digit(*p_)) return fail(kInvalidNumber, p_);
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    is_float = true;
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_ || !is_digit(*p_)) return fail(kInvalidNumber, p_);
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  if (!is_float) {
    std::uint64_t magnitude;
    auto res = std::from_chars(int_start, int_end, magnitude);
    if (res.ec == std::errc()) {
      constexpr std::uint64_t kMaxNegativeMagnitude =
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
      if (!negative || magnitude == 0) {
        // "-0" reads as integer zero: the Unsigned kind has no sign.
        *out = JsonValue::unsigned_int(magnitude);
        return true;
      }
      if (magnitude <= kMaxNegativeMagnitude) {
        *out = JsonValue::negative_int(static_cast<std::int64_t>(0 - magnitude));
        return true;
      }
    }
    // Too large for 64 bits: read as a float below.
  }
  double d;
  auto res = std::from_chars(start, p_, d);
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow is refused; underflow reads as a signed zero.
    if (decimal_exponent(start, p_) > 0) return fail(kNumberOutOfRange, p_);
    d = negative ? -0.0 : 0.0;
  } else if (res.ec != std::errc() || res.ptr != p_) {
    return fail(kInvalidNumber, p_);
  }
  *out = JsonValue::floating(d);
  return true;
}

bool Reader::read_literal(std::string_view word, const char* start) {
  const std::size_t left = static_cast<std::size_t>(end_ - p_);
  if (left >= word.size() && std::memcmp(p_, word.data(), word.size()) == 0) {
    p_ += word.size();
    return true;
  }
  if (left < word.size() && std::memcmp(p_, word.data(), left) == 0) {
    return fail(kEofValue, end_);
  }
  return fail(kExpectedValue, start);
}

void Reader::close_container() {
  const Frame frame = stack_.back();
  stack_.pop_back();
  const auto first = values_.begin() + static_cast<std::ptrdiff_t>(frame.value_start);
  if (!frame.is_object) {
    JsonArray array(std::make_move_iterator(first), std::make_move_iterator(values_.end()));
    values_.erase(first, values_.end());
    values_.push_back(JsonValue::array(std::move(array)));
    return;
  }
  JsonObject object;
  const std::size_t count = values_.size() - frame.value_start;
  object.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // A repeated key keeps its first position and takes the last value.
    object.insert_or_assign(std::move(keys_[frame.key_start + i]),
                            std::move(values_[frame.value_start + i]));
  }
  values_.erase(first, values_.end());
  keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(frame.key_start), keys_.end());
  values_.push_back(JsonValue::object(std::move(object)));
}

bool Reader::read(JsonValue* out) {
  values_.reserve(64);
  State state = State::Value;
  for (;;) {
    switch (state) {
      case State::Value: {
        skip_white_space();
        if (p_ == end_) return fail(kEofValue, p_);
        const char c = *p_;
        if (c == '[' || c == '{') {
          if (stack_.size() >= static_cast<std::size_t>(kJsonReadMaxDepth)) {
            return fail(kRecursionLimit, p_ + 1);
          }
          ++p_;
          const bool is_object = c == '{';
          stack_.push_back(Frame{is_object, values_.size(), keys_.size()});
          skip_white_space();
          if (p_ == end_) return fail(is_object ? kEofObject : kEofList, p_);
          if (*p_ == (is_object ? '}' : ']')) {
            ++p_;
            close_container();
            state = State::ValueDone;
          } else {
            state = is_object ? State::Key : State::Value;
          }
          break;
        }
        if (c == '"') {
          values_.push_back(JsonValue::string({}));
          if (!read_string(&values_.back().as_string())) return false;
        } else if (c == '-' || is_digit(c)) {
          values_.emplace_back();
          if (!read_number(&values_.back())) return false;
        } else if (c == 't') {
          if (!read_literal("true", p_)) return false;
          values_.push_back(JsonValue::boolean(true));
        } else if (c == 'f') {
          if (!read_literal("false", p_)) return false;
          values_.push_back(JsonValue::boolean(false));
        } else if (c == 'n') {
          if (!read_literal("null", p_)) return false;
          values_.emplace_back();
        } else {
          return fail(kExpectedValue, p_);
        }
        state = State::ValueDone;
        break;
      }
      case State::Key: {
        skip_white_space();
        if (p_ == end_) return fail(kEofObject, p_);
        if (*p_ != '"') return fail(*p_ == '}' ? kTrailingComma : kKeyMustBeString, p_);
        keys_.emplace_back();
        if (!read_string(&keys_.back())) return false;
        skip_white_space();
        if (p_ == end_) return fail(kEofObject, p_);
        if (*p_ != ':') return fail(kExpectedColon, p_);
        ++p_;
        state = State::Value;
        break;
      }
      case State::ValueDone: {
        if (stack_.empty()) {
          skip_white_space();
          if (p_ != end_) return fail(kTrailingCharacters, p_);
          *out = std::move(values_.back());
          return true;
        }
        const bool is_object = stack_.back().is_object;
        skip_white_space();
        if (p_ == end_) return fail(is_object ? kEofObject : kEofList, p_);
        const char c = *p_;
        if (c == ',') {
          ++p_;
          if (!is_object) {
            skip_white_space();
            if (p_ < end_ && *p_ == ']') return fail(kTrailingComma, p_);
            state = State::Value;
          } else {
            state = State::Key;
          }
        } else if (c == (is_object ? '}' : ']')) {
          ++p_;
          close_container();
          state = State::ValueDone;
        } else {
          return fail(is_object ? kExpectedCommaOrBrace : kExpectedCommaOrBracket, p_);
        }
        break;
      }
    }
  }
}

}  // namespace

bool parse_json(std::string_view text, JsonValue* out, std::string* error) {
  Reader reader(text, error);
  return reader.read(out);
}

}  // namespace tavrolink::protocol
