// The packed form of a JSON value: a compact, exact byte encoding that a
// held body keeps instead of its tree (a tree is several times the size of
// its text). Packing and unpacking are exact for every value a JsonValue
// can hold (every number kind and bit pattern, NaN and infinities, any
// bytes in strings, member order), so a value unpacked equals the value
// packed in kind and content.
//
// Layout: one tag byte per value, then: nothing for null, false and true;
// a varint for an unsigned integer; a varint of -(i+1) for a negative one;
// 8 bytes (the double's bits, little-endian) for a float; a varint length
// and the bytes for a string; a varint count and the elements for an array;
// a varint count and (varint key length, key bytes, value) per member for an
// object. Internal only: never written to files.
//
// Plain functions; any number of threads may pack and unpack at once.
#ifndef TAVROLINK_PROTOCOL_JSON_PACK_H_
#define TAVROLINK_PROTOCOL_JSON_PACK_H_

#include <string>
#include <string_view>

#include "protocol/json_value.h"

namespace tavrolink::protocol {

// Appends the packed form of `value` to *out.
void pack_json(const JsonValue& value, std::string* out);

// What a writer checks before it writes a value, read from the packed form
// without building the value.
struct PackedJsonFacts {
  bool floats_finite = true;  // no float is NaN or infinite
  bool texts_utf8 = true;     // every string and member key is valid UTF-8
  int depth = 0;              // arrays and objects on the deepest path (0 for a scalar)
};

// The facts of the value `packed` holds. Precondition as unpack_json.
PackedJsonFacts packed_json_facts(std::string_view packed);

// The value `packed` holds. Precondition: packed is exactly what one
// pack_json call appended (checked by assert; the form never comes from
// outside the process).
JsonValue unpack_json(std::string_view packed);

}  // namespace tavrolink::protocol

#endif  // TAVROLINK_PROTOCOL_JSON_PACK_H_
