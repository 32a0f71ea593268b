// Compact JSON writer and the float text rule every writer of the system
// shares.
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "protocol/json_value.h"

namespace tavrolink::protocol {
namespace {

// Decimal exponents written positionally: 1e-5 <= |d| < 1e16.
constexpr int kMinPositionalExponent = -5;
// Exponents up to 15 are written positionally, so 1e15 becomes "1000000000000000.0" while 1e16
// takes the exponent form "1e16".
constexpr int kMaxPositionalExponent = 15;

constexpr char kHexDigits[] = "0123456789abcdef";

// The written form of a JSON string, including the quotes.
void write_string(std::string_view s, std::string* out) {
  out->push_back('"');
  // Unescaped bytes are copied in batches: a run is appended only when an escape or the end of the
  // string is reached.
  std::size_t run = 0;  // start of the pending run of bytes copied as they are
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // Bytes of 0x80 and above pass through, so UTF-8 sequences are copied byte for byte and are
    // never escaped.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out->append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out->append("\\\""); break;
      case '\\': out->append("\\\\"); break;
      case '\b': out->append("\\b"); break;
      case '\f': out->append("\\f"); break;
      case '\n': out->append("\\n"); break;
      case '\r': out->append("\\r"); break;
      case '\t': out->append("\\t"); break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
        out->append(esc, 6);
      }
    }
  }
  // Flushes the final run after the last escape, or the whole string when nothing needed escaping.
  out->append(s.data() + run, s.size() - run);
  out->push_back('"');
}

template <typename Int>
void write_integer(Int v, std::string* out) {
  // 24 bytes hold the longest result: 20 digits for the uint64_t maximum, or a sign and 19 digits
  // for the int64_t minimum.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out->append(buf, res.ptr);
}

// Recursion depth is bounded by the nesting limits of every producer of
// values.
void write_value(const JsonValue& v, std::string* out) {
  switch (v.kind()) {
    case JsonKind::Null: out->append("null"); return;
    case JsonKind::Bool: out->append(v.as_bool() ? "true" : "false"); return;
    case JsonKind::Unsigned: write_integer(v.as_unsigned(), out); return;
    case JsonKind::Negative: write_integer(v.as_negative(), out); return;
    case JsonKind::Float: format_json_float(v.as_float(), out); return;
    case JsonKind::String: write_string(v.as_string(), out); return;
    case JsonKind::Array: {
      out->push_back('[');
      bool first = true;
      for (const JsonValue& item : v.as_array()) {
        if (!first) out->push_back(',');
        first = false;
        write_value(item, out);
      }
      out->push_back(']');
      return;
    }
    case JsonKind::Object: {
      out->push_back('{');
      bool first = true;
      // Members are written in the object's insertion order.
      for (const auto& [key, item] : v.as_object()) {
        if (!first) out->push_back(',');
        first = false;
        write_string(key, out);
        out->push_back(':');
        write_value(item, out);
      }
      out->push_back('}');
      return;
    }
  }
}

}  // namespace

void format_json_float(double d, std::string* out) {
  assert(std::isfinite(d));
  if (!std::isfinite(d)) {
    out->append("null");  // release builds: valid JSON rather than garbage
    return;
  }
  // Shortest round-trip digits in scientific form: "-d.ddde-XX".
  char buf[64];
  // Scientific form with no precision gives the shortest digits that read back to the same double,
  // e.g. 1234.5 gives "1.2345e+03".
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  // The sign is written first so the mantissa starts with a digit; -0.0 gives "-0e+00" and is
  // finally written as "-0.0".
  if (sci.front() == '-') {
    out->push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t e_pos = sci.find('e');
  std::string_view mantissa = sci.substr(0, e_pos);
  int exponent = 0;
  // from_chars accepts a leading '-' but not a '+', so the '+' is skipped: "e+03" reads as 3 and
  // "e-07" as -7.
  std::from_chars(sci.data() + e_pos + (sci[e_pos + 1] == '+' ? 2 : 1), sci.data() + sci.size(),
                  exponent);
  std::string digits;
  digits.reserve(20);
  // Drops the decimal point from the mantissa: "1.2345" gives the digits "12345".
  digits.push_back(mantissa[0]);
  if (mantissa.size() > 2) digits.append(mantissa.substr(2));  // skip the '.'

  const int n = static_cast<int>(digits.size());
  if (exponent >= kMinPositionalExponent && exponent <= kMaxPositionalExponent) {
    if (exponent >= 0) {
      // For example, 1234.5 has the digits "12345" and exponent 3; since 5 > 4, the result is
      // "1234" + "." + "5".
      if (n > exponent + 1) {
        out->append(digits, 0, exponent + 1);
        out->push_back('.');
        out->append(digits, exponent + 1, std::string::npos);
      } else {
        out->append(digits);
        out->append(static_cast<std::size_t>(exponent + 1 - n), '0');
        out->append(".0");
      }
    } else {
      // A negative exponent needs -exponent - 1 zeros after "0.": for 0.0001 the exponent is -4,
      // giving "0." + "000" + "1".
      out->append("0.");
      out->append(static_cast<std::size_t>(-exponent - 1), '0');
      out->append(digits);
    }
    return;
  }
  // The exponent form has one digit before the point and uses write_integer for the exponent, so
  // there is no '+' and no leading zeros: 1.5e-7 becomes "1.5e-7".
  out->push_back(digits[0]);
  if (n > 1) {
    out->push_back('.');
    out->append(digits, 1, std::string::npos);
  }
  out->push_back('e');
  write_integer(exponent, out);
}

// The text is appended to *out; existing contents are kept.
void write_json(const JsonValue& value, std::string* out) { write_value(value, out); }

std::string to_json(const JsonValue& value) {
  std::string out;
  write_json(value, &out);
  return out;
}

}  // namespace tavrolink::protocol
