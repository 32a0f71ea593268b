// The JSON reader: one value from UTF-8 text, strict grammar, bounded nesting.
//
// The reader descends recursively and builds every value in its final place:
// an array element is parsed into the slot appended for it, an object member
// into the member inserted for its key. The nesting depth is checked before
// each descent, so hostile nesting cannot exhaust the call stack (at most
// kJsonReadMaxDepth small frames). Strings are scanned eight bytes at a time
// and copied once when they hold no escape.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <system_error>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "protocol/hex_digit.h"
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

// Capacity reserved for a container from the size of the previous one at its
// depth is capped here; beyond it the vector grows as usual.
constexpr std::uint32_t kMaxSizeHint = 1u << 16;

// Index of the first byte of p[0..n) that is not plain (n when all are):
// eight bytes at a time while no word holds a special byte, then byte by byte.
inline std::size_t plain_prefix(const char* p, std::size_t n) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::size_t i = 0;
#ifdef __SSE2__
  // Sixteen bytes at a time: as signed bytes, both the control characters
  // and the non-ASCII bytes are below 0x20, so one comparison finds them.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i special = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
        _mm_cmplt_epi8(v, space));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    i += 16;
  }
#endif
  while (i + 8 <= n) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    const std::uint64_t quote = w ^ (kOnes * '"');
    const std::uint64_t backslash = w ^ (kOnes * '\\');
    // A flagged high bit marks a byte >= 0x80, < 0x20, '"' or '\\' (the
    // lowest flag is exact; the byte loop below finds it).
    const std::uint64_t special = (w | ((w - kOnes * 0x20) & ~w) | ((quote - kOnes) & ~quote) |
                                   ((backslash - kOnes) & ~backslash)) &
                                  kHigh;
    if (special != 0) break;
    i += 8;
  }
  while (i < n && kPlainBytes.plain[static_cast<unsigned char>(p[i])]) ++i;
  return i;
}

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

class Reader {
 public:
  Reader(std::string_view text, std::string* error)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), error_(error) {}

  bool read(JsonValue* out);

 private:
  // Each reads the value starting at p_ (on its first byte, p_ < end_) into
  // *out, which holds null on entry, and leaves p_ just past it. `depth` is
  // the number of arrays and objects that enclose the value.
  bool read_value(JsonValue* out, int depth);
  bool read_array(JsonValue* out, int depth);
  bool read_object(JsonValue* out, int depth);

  // Records `message` at the position of `at` (1-based line and byte column)
  // and returns false.
  bool fail(const char* message, const char* at);
  void skip_white_space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool scan_plain_string(const char** run);
  bool read_string_slow(const char* run, std::string* out);
  bool read_escape(std::string* out);
  bool read_hex4(std::uint32_t* out);
  bool read_number(JsonValue* out);
  bool read_float(const char* start, const char* int_start, bool negative, JsonValue* out);
  bool read_literal(std::string_view word, const char* start);

  const char* const begin_;
  const char* p_;
  const char* const end_;
  std::string* error_;
  // Sizes of the array and the object that last closed at each depth: the
  // capacity reserved for the next one there (siblings tend to look alike).
  // Each size is used for one container only, so reserved room stays
  // bounded by the sizes actually read.
  std::uint32_t array_hint_[kJsonReadMaxDepth] = {};
  std::uint32_t object_hint_[kJsonReadMaxDepth] = {};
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
    const int h = hex_digit_value(*p_);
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

// p_ is on the opening quote. Sets *run to the first byte of the text and
// moves p_ past its plain prefix; returns true, with p_ on the closing quote,
// when that prefix is the whole text (no escape, nothing to validate).
bool Reader::scan_plain_string(const char** run) {
  ++p_;
  *run = p_;
  p_ += plain_prefix(p_, static_cast<std::size_t>(end_ - p_));
  return p_ < end_ && *p_ == '"';
}

// The general string loop, appending the text to *out (empty): run is the
// start of the text, p_ the first byte past its plain prefix. On success p_
// is just past the closing quote.
bool Reader::read_string_slow(const char* run, std::string* out) {
  for (;;) {
    p_ += plain_prefix(p_, static_cast<std::size_t>(end_ - p_));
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

// p_ is on '-' or a digit.
bool Reader::read_number(JsonValue* out) {
  const char* start = p_;
  const bool negative = *p_ == '-';
  if (negative) ++p_;
  if (p_ == end_ || !is_digit(*p_)) return fail(kInvalidNumber, p_);
  const char* int_start = p_;
  std::uint64_t magnitude = 0;
  if (*p_ == '0') {
    ++p_;
    if (p_ < end_ && is_digit(*p_)) return fail(kInvalidNumber, p_);
  } else {
    // Wraps past 19 digits; such texts are converted again below.
    while (p_ < end_ && is_digit(*p_)) {
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(*p_ - '0');
      ++p_;
    }
  }
  if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) {
    return read_float(start, int_start, negative, out);
  }
  constexpr std::ptrdiff_t kExactDigits = 19;  // every 19-digit integer fits 64 bits
  if (p_ - int_start > kExactDigits) {
    auto res = std::from_chars(int_start, p_, magnitude);
    if (res.ec != std::errc()) return read_float(start, int_start, negative, out);
  }
  constexpr std::uint64_t kMaxNegativeMagnitude =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  if (!negative || magnitude == 0) {
    // "-0" reads as integer zero: the Unsigned kind has no sign.
    new (out) JsonValue(JsonValue::unsigned_int(magnitude));
    return true;
  }
  if (magnitude <= kMaxNegativeMagnitude) {
    new (out) JsonValue(JsonValue::negative_int(static_cast<std::int64_t>(0 - magnitude)));
    return true;
  }
  // Too large for 64 bits: read as a float.
  return read_float(start, int_start, negative, out);
}

// Powers of ten that doubles hold exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExactPower = 22;
// Significant digits that always fit a double's 53-bit mantissa exactly.
constexpr int kMaxExactDigits = 15;

// Reads the number text at start as a double; int_start is the first digit
// of its (well-formed) integer part and p_ is past that part, or past the
// whole text when it is an integer too large for 64 bits.
bool Reader::read_float(const char* start, const char* int_start, bool negative,
                        JsonValue* out) {
  const char* int_end = p_;
  const char* frac_start = p_;
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    frac_start = p_;
    if (p_ == end_ || !is_digit(*p_)) return fail(kInvalidNumber, p_);
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  const char* frac_end = p_;
  int exponent = 0;
  bool exponent_small = true;
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    bool exponent_negative = false;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) exponent_negative = *p_++ == '-';
    if (p_ == end_ || !is_digit(*p_)) return fail(kInvalidNumber, p_);
    for (; p_ < end_ && is_digit(*p_); ++p_) {
      // Past the fast path's reach the value is left to the full conversion.
      if (!exponent_small) continue;
      exponent = exponent * 10 + (*p_ - '0');
      if (exponent > kMaxExactPower + kMaxExactDigits) exponent_small = false;
    }
    if (exponent_negative) exponent = -exponent;
  }
  // Exact fast path: a mantissa of at most 15 significant digits times or
  // divided by an exact power of ten is one correctly rounded operation,
  // the same double the full conversion below gives.
  if (exponent_small) {
    std::uint64_t mantissa = 0;
    int digits = 0;
    for (const char* q = int_start; q < int_end; ++q) {
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(*q - '0');
      if (mantissa != 0) ++digits;
    }
    for (const char* q = frac_start; q < frac_end; ++q) {
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(*q - '0');
      if (mantissa != 0) ++digits;
    }
    const long long power = exponent - static_cast<long long>(frac_end - frac_start);
    if (digits <= kMaxExactDigits && power >= -kMaxExactPower && power <= kMaxExactPower) {
      double d = static_cast<double>(mantissa);
      d = power >= 0 ? d * kExactPowersOfTen[power] : d / kExactPowersOfTen[-power];
      new (out) JsonValue(JsonValue::floating(negative ? -d : d));
      return true;
    }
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
  new (out) JsonValue(JsonValue::floating(d));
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

// *out holds null, which owns nothing: the new value is built in its storage
// without destroying it first.
bool Reader::read_value(JsonValue* out, int depth) {
  switch (*p_) {
    case '"': {
      const char* run;
      if (scan_plain_string(&run)) {
        new (out) JsonValue(JsonValue::string(std::string(run, p_)));
        ++p_;
        return true;
      }
      new (out) JsonValue(JsonValue::string(std::string()));
      return read_string_slow(run, &out->as_string());
    }
    case '[':
      return read_array(out, depth);
    case '{':
      return read_object(out, depth);
    case 't':
      if (!read_literal("true", p_)) return false;
      new (out) JsonValue(JsonValue::boolean(true));
      return true;
    case 'f':
      if (!read_literal("false", p_)) return false;
      new (out) JsonValue(JsonValue::boolean(false));
      return true;
    case 'n':
      return read_literal("null", p_);
    case '-': case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      return read_number(out);
    default:
      return fail(kExpectedValue, p_);
  }
}

// p_ is on '['.
bool Reader::read_array(JsonValue* out, int depth) {
  if (depth >= kJsonReadMaxDepth) return fail(kRecursionLimit, p_ + 1);
  ++p_;
  skip_white_space();
  if (p_ == end_) return fail(kEofList, p_);
  new (out) JsonValue(JsonValue::array());
  JsonArray& array = out->as_array();
  std::uint32_t& hint = array_hint_[depth];
  if (*p_ == ']') {
    ++p_;
    hint = 0;
    return true;
  }
  array.reserve(hint);
  for (;;) {
    array.emplace_back();
    if (!read_value(&array.back(), depth + 1)) return false;
    skip_white_space();
    if (p_ == end_) return fail(kEofList, p_);
    if (*p_ == ',') {
      ++p_;
      skip_white_space();
      if (p_ == end_) return fail(kEofValue, p_);
      if (*p_ == ']') return fail(kTrailingComma, p_);
    } else if (*p_ == ']') {
      ++p_;
      hint = static_cast<std::uint32_t>(std::min<std::size_t>(array.size(), kMaxSizeHint));
      return true;
    } else {
      return fail(kExpectedCommaOrBracket, p_);
    }
  }
}

// p_ is on '{'.
bool Reader::read_object(JsonValue* out, int depth) {
  if (depth >= kJsonReadMaxDepth) return fail(kRecursionLimit, p_ + 1);
  ++p_;
  skip_white_space();
  if (p_ == end_) return fail(kEofObject, p_);
  new (out) JsonValue(JsonValue::object());
  JsonObject& object = out->as_object();
  std::uint32_t& hint = object_hint_[depth];
  if (*p_ == '}') {
    ++p_;
    hint = 0;
    return true;
  }
  object.reserve(hint);
  for (;;) {
    if (*p_ != '"') return fail(*p_ == '}' ? kTrailingComma : kKeyMustBeString, p_);
    const char* run;
    const bool plain = scan_plain_string(&run);
    std::string key = plain ? std::string(run, p_) : std::string();
    if (plain) {
      ++p_;
    } else if (!read_string_slow(run, &key)) {
      return false;
    }
    skip_white_space();
    if (p_ == end_) return fail(kEofObject, p_);
    if (*p_ != ':') return fail(kExpectedColon, p_);
    ++p_;
    skip_white_space();
    if (p_ == end_) return fail(kEofValue, p_);
    // A repeated key keeps its first position and takes the last value.
    auto [member, inserted] = object.emplace(std::move(key), JsonValue());
    if (inserted) {
      if (!read_value(&member->second, depth + 1)) return false;
    } else {
      JsonValue value;
      if (!read_value(&value, depth + 1)) return false;
      member->second = std::move(value);
    }
    skip_white_space();
    if (p_ == end_) return fail(kEofObject, p_);
    if (*p_ == ',') {
      ++p_;
      skip_white_space();
      if (p_ == end_) return fail(kEofObject, p_);
    } else if (*p_ == '}') {
      ++p_;
      hint = static_cast<std::uint32_t>(std::min<std::size_t>(object.size(), kMaxSizeHint));
      return true;
    } else {
      return fail(kExpectedCommaOrBrace, p_);
    }
  }
}

bool Reader::read(JsonValue* out) {
  skip_white_space();
  if (p_ == end_) return fail(kEofValue, p_);
  *out = JsonValue();
  if (!read_value(out, 0)) return false;
  skip_white_space();
  if (p_ != end_) return fail(kTrailingCharacters, p_);
  return true;
}

}  // namespace

bool parse_json(std::string_view text, JsonValue* out, std::string* error) {
  Reader reader(text, error);
  return reader.read(out);
}

}  // namespace tavrolink::protocol
