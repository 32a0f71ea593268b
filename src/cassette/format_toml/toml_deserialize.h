// Reading the TOML cassette records (toml_records.h) from a parsed
// document, by the record rules: a record is a table in any form (keys
// visited in byte order of their names, keys the record does not define
// skipped), an array of its values in declared order, or, where a record is
// expected, a date-time (read as a table holding no field of the record).
// Texts are copied out of the tree. Pure functions of their arguments;
// safe from any thread.
#ifndef TAVROLINK_CASSETTE_FORMAT_TOML_TOML_DESERIALIZE_H_
#define TAVROLINK_CASSETTE_FORMAT_TOML_TOML_DESERIALIZE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "cassette/format_toml/toml_parser.h"
#include "cassette/format_toml/toml_records.h"
#include "cassette/format_toml/toml_value.h"

namespace tavrolink::cassette::format_toml {

// Takes the interaction records of a cassette as they are read, so that a
// caller can convert each one before the next is read. Neither call may
// touch the tree being read.
class TomlInteractionSink {
 public:
  // Called once, before the first record, with the number of elements of
  // the interactions array: how many records follow if reading succeeds.
  virtual void expect(std::size_t count) = 0;
  // Called with each record read whole, in document order.
  virtual void take(TomlInteraction record) = 0;

 protected:
  ~TomlInteractionSink() = default;
};

// Each reader returns true with the record in *out, or false with the first
// failure in *error, spanning what failed: the value of the wrong type or
// range, the array that is too short, or the table (the whole document for
// the top level) whose required key is missing. Messages:
//   "missing field `{}`"
//   "invalid length {}, expected struct {} with {} elements"
//   "invalid type: {}, expected {}" (what was found, by describe_toml_value)
//   "invalid value: integer `{}`, expected u32" (or u16)
// *out is unspecified after a failure.
// Precondition: `document` is the top-level table of a parsed document.
bool deserialize_toml_cassette(const TomlValue& document, TomlCassette* out,
                               TomlParseError* error);
// The same reading with each interaction handed to `sink` as it is read
// and the version in *version. After a failure `sink` has taken the
// records read before it (it is never told of the failure) and *version
// is unspecified.
bool deserialize_toml_cassette(const TomlValue& document, std::uint32_t* version,
                               TomlInteractionSink* sink, TomlParseError* error);
bool deserialize_toml_request(const TomlValue& value, TomlRequest* out, TomlParseError* error);
bool deserialize_toml_response(const TomlValue& value, TomlResponse* out, TomlParseError* error);

// What a value is, for "invalid type: {}": "string {}" with the quoted
// text, "integer `{}`" (followed by " as i128", or " as u128" for a value
// that fits only unsigned 128 bits, when it does not fit signed 64 bits),
// "floating point `{}`", "boolean `{}`",
// "sequence" for an array, "map" for a table or a date-time.
std::string describe_toml_value(const TomlValue& value);

// A double as positional decimal digits, the shortest that read back as
// the same value, with ".0" when there is no point: 1.0, 0.0001, 1e21 in
// full; "inf", "-inf" and "NaN" for the non-finite values.
std::string format_toml_float(double value);

}  // namespace tavrolink::cassette::format_toml

#endif  // TAVROLINK_CASSETTE_FORMAT_TOML_TOML_DESERIALIZE_H_
