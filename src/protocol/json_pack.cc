// Packing and unpacking of JSON values (layout in json_pack.h).
#include "protocol/json_pack.h"

#include "protocol/utf8.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tavrolink::protocol {
namespace {

// Tag bytes. Internal to this process: the numbering may change freely.
enum Tag : unsigned char {
  kNull,
  kFalse,
  kTrue,
  kUnsigned,
  kNegative,
  kFloat,
  kString,
  kArray,
  kObject,
};

// Emits seven bits at a time, lowest group first, setting the high bit on every byte but the last.
// For example, 300 (0x12C) becomes 0xAC then 0x02. Values 0 to 127 take one byte; the largest
// uint64 takes ten.
void put_varint(std::uint64_t v, std::string* out) {
  while (v >= 0x80) {
    out->push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out->push_back(static_cast<char>(v));
}

// The length comes first, so the bytes need no terminator and may hold anything, invalid UTF-8
// included. Validity is only checked later, by packed_json_facts.
void put_text(std::string_view text, std::string* out) {
  put_varint(text.size(), out);
  out->append(text);
}

// Writes the value in preorder: the tag, then its payload, then any children recursively. The
// recursion depth therefore equals the value's nesting.
void pack(const JsonValue& value, std::string* out) {
  switch (value.kind()) {
    case JsonKind::Null: out->push_back(static_cast<char>(kNull)); return;
    case JsonKind::Bool:
      out->push_back(static_cast<char>(value.as_bool() ? kTrue : kFalse));
      return;
    case JsonKind::Unsigned:
      out->push_back(static_cast<char>(kUnsigned));
      put_varint(value.as_unsigned(), out);
      return;
    // Worked example: -1 packs as varint 0, and -300 packs as 299, which is the bytes 0xAB 0x02.
    case JsonKind::Negative:
      out->push_back(static_cast<char>(kNegative));
      // -(i+1) fits in uint64 for every negative int64, INT64_MIN included.
      put_varint(static_cast<std::uint64_t>(-(value.as_negative() + 1)), out);
      return;
    // Copying the bits and emitting them least significant byte first makes the layout independent
    // of host byte order. It also keeps NaN payloads and -0.0 intact.
    case JsonKind::Float: {
      out->push_back(static_cast<char>(kFloat));
      std::uint64_t bits = 0;
      const double d = value.as_float();
      std::memcpy(&bits, &d, sizeof bits);
      for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
      return;
    }
    case JsonKind::String:
      out->push_back(static_cast<char>(kString));
      put_text(value.as_string(), out);
      return;
    // The element count comes before the elements, so the unpacker can reserve space and knows
    // when the array ends.
    case JsonKind::Array:
      out->push_back(static_cast<char>(kArray));
      put_varint(value.as_array().size(), out);
      for (const JsonValue& element : value.as_array()) pack(element, out);
      return;
    // Members go out in the object's iteration order. Unpacking emplaces them in that same order.
    case JsonKind::Object:
      out->push_back(static_cast<char>(kObject));
      put_varint(value.as_object().size(), out);
      for (const auto& [key, member] : value.as_object()) {
        put_text(key, out);
        pack(member, out);
      }
      return;
  }
  assert(false && "unknown JSON kind");
}

// Reads from a packed form, front to back.
class Unpacker {
 public:
  // Holds only a view, so the packed buffer must outlive the Unpacker and every view that text()
  // returns.
  explicit Unpacker(std::string_view packed) : rest_(packed) {}

  bool at_end() const { return rest_.empty(); }

  // Walks one value at nesting `level` (containers around it), noting
  // non-finite floats, invalid UTF-8 texts and the deepest nesting.
  void facts(PackedJsonFacts* out, int level = 0) {
    // The tag byte must be one that pack wrote; any other tag reaches the assert below.
    switch (static_cast<Tag>(byte())) {
      case kNull:
      case kFalse:
      case kTrue: return;
      case kUnsigned:
      // Integers cannot break any of the facts, so their varint is read only to move past it.
      case kNegative: varint(); return;
      case kFloat: {
        if (!std::isfinite(float_value())) out->floats_finite = false;
        return;
      }
      case kString:
        if (!is_valid_utf8(text())) out->texts_utf8 = false;
        return;
      case kArray: {
        // A container at `level` makes the path level + 1 deep. For example, [[1]] yields depth 2,
        // and a scalar leaves depth at 0.
        out->depth = std::max(out->depth, level + 1);
        const std::uint64_t n = varint();
        for (std::uint64_t i = 0; i < n; ++i) facts(out, level + 1);
        return;
      }
      case kObject: {
        out->depth = std::max(out->depth, level + 1);
        const std::uint64_t n = varint();
        for (std::uint64_t i = 0; i < n; ++i) {
          // Member keys are checked as well as string values.
          if (!is_valid_utf8(text())) out->texts_utf8 = false;
          facts(out, level + 1);
        }
        return;
      }
    }
    assert(false && "unknown packed tag");
  }

  JsonValue value() {
    const auto tag = static_cast<Tag>(byte());
    switch (tag) {
      case kNull: return JsonValue::null();
      case kFalse: return JsonValue::boolean(false);
      case kTrue: return JsonValue::boolean(true);
      case kUnsigned: return JsonValue::unsigned_int(varint());
      // Inverts the -(i+1) mapping: 299 gives -300. The largest varint pack can write here,
      // INT64_MAX, gives INT64_MIN.
      case kNegative: return JsonValue::negative_int(-static_cast<std::int64_t>(varint()) - 1);
      case kFloat: return JsonValue::floating(float_value());
      case kString: return JsonValue::string(std::string(text()));
      case kArray: {
        const std::uint64_t n = varint();
        JsonArray array;
        // The count written by pack sizes the array up front, so pushing the elements does not
        // reallocate.
        array.reserve(n);
        for (std::uint64_t i = 0; i < n; ++i) array.push_back(value());
        return JsonValue::array(std::move(array));
      }
      case kObject: {
        const std::uint64_t n = varint();
        JsonObject object;
        object.reserve(n);
        for (std::uint64_t i = 0; i < n; ++i) {
          std::string key(text());
          // Keys from a packed object are already distinct, so each emplace appends. The member
          // order therefore matches the packed order.
          object.emplace(std::move(key), value());
        }
        return JsonValue::object(std::move(object));
      }
    }
    assert(false && "unknown packed tag");
    return JsonValue::null();
  }

 private:
  unsigned char byte() {
    assert(!rest_.empty());
    const auto b = static_cast<unsigned char>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  // Reassembles the groups lowest first. For example, 0xAC 0x02 gives 0x2C | (2 << 7) = 300.
  std::uint64_t varint() {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      const unsigned char b = byte();
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) return v;
    }
  }
  // Rebuilds the bits from little-endian bytes, the exact inverse of pack, so NaN payloads come
  // back unchanged.
  double float_value() {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(byte()) << (8 * i);
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  // Returns a view into the packed buffer without copying. The length is checked only by the
  // assert.
  std::string_view text() {
    const std::uint64_t n = varint();
    assert(n <= rest_.size());
    std::string_view t = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return t;
  }

  std::string_view rest_;
};

}  // namespace

// Appends to *out and keeps whatever it already held.
void pack_json(const JsonValue& value, std::string* out) { pack(value, out); }

// Reads through the form without building any JsonValue. The assert confirms that exactly one
// value filled the input.
PackedJsonFacts packed_json_facts(std::string_view packed) {
  PackedJsonFacts facts;
  Unpacker unpacker(packed);
  unpacker.facts(&facts);
  assert(unpacker.at_end());
  return facts;
}

JsonValue unpack_json(std::string_view packed) {
  Unpacker unpacker(packed);
  JsonValue value = unpacker.value();
  assert(unpacker.at_end());
  return value;
}

}  // namespace tavrolink::protocol
