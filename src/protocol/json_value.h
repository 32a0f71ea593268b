// JsonValue: the JSON value type shared by the whole core.
//
// A value is null, a boolean, a number of one of three kinds (unsigned
// 64-bit, negative 64-bit, double), a string (UTF-8), an array, or an object
// whose members keep insertion order and have unique keys. The number kind
// is never converted: 1 and 1.0 are different values. Values own their
// contents; copies are deep. One value may be read by many threads at once.
//
// Object member order is insertion order; lookup in large objects goes
// through a hash with a per-process random seed so hostile keys cannot force
// collisions.
#ifndef TAVROLINK_PROTOCOL_JSON_VALUE_H_
#define TAVROLINK_PROTOCOL_JSON_VALUE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>


namespace tavrolink::protocol {

// String hash seeded once per process from a random source.
struct SeededStringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept;
};

struct StringViewEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    return a == b;
  }
};

class JsonValue;
using JsonArray = std::vector<JsonValue>;
using JsonMember = std::pair<std::string, JsonValue>;

// The members of a JSON object: unique keys in insertion order.
//
// Members live in one vector, so a small object costs one allocation and
// iterates as a plain array. Lookup scans small objects and uses an
// open-addressing index over the member positions (SeededStringHash) once an
// object has more than kIndexThreshold members; the index grows with the
// members and is rebuilt after an erase. Copies copy the index with the
// members: it holds positions, which stay valid in the copy. Keys must not
// be changed through iterators. The index is held by one pointer, so an
// object (and with it every JsonValue) stays small.
class JsonObject {
 public:
  using value_type = JsonMember;
  using iterator = std::vector<JsonMember>::iterator;
  using const_iterator = std::vector<JsonMember>::const_iterator;

  // Objects up to this size are searched linearly: cheaper than hashing.
  static constexpr std::size_t kIndexThreshold = 8;

  JsonObject() = default;
  JsonObject(const JsonObject& other);
  JsonObject& operator=(const JsonObject& other);
  JsonObject(JsonObject&&) noexcept = default;
  JsonObject& operator=(JsonObject&&) noexcept = default;

  // The bodies of these short members follow JsonValue, which they need
  // complete.
  iterator begin();
  iterator end();
  const_iterator begin() const;
  const_iterator end() const;
  const_iterator cbegin() const;
  const_iterator cend() const;
  std::size_t size() const;
  bool empty() const;
  void reserve(std::size_t n);
  void clear();
  const std::vector<JsonMember>& values_container() const { return members_; }

  // The member under `key`, or end().
  iterator find(std::string_view key);
  const_iterator find(std::string_view key) const;
  bool contains(std::string_view key) const;
  std::size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }
  // Precondition: contains(key).
  JsonValue& at(std::string_view key);
  const JsonValue& at(std::string_view key) const;
  // The value under `key`, appending a null member when it is absent.
  JsonValue& operator[](std::string_view key);

  // Appends (key, value) when `key` is absent (second = true); otherwise
  // replaces the value in place, keeping the member's position.
  std::pair<iterator, bool> insert_or_assign(std::string key, JsonValue value);
  // Appends (key, value) when `key` is absent; otherwise changes nothing.
  std::pair<iterator, bool> emplace(std::string key, JsonValue value);
  std::pair<iterator, bool> insert(JsonMember member);
  // Removes the member under `key`, keeping the order of the others;
  // returns how many were removed (0 or 1).
  std::size_t erase(std::string_view key);
  iterator erase(const_iterator position);

 private:
  static constexpr std::uint32_t kEmptySlot = 0xFFFFFFFFu;
  std::size_t find_position(std::string_view key) const;  // size() when absent
  void index_new_member();  // indexes members_.back()
  void rebuild_index();
  // The number of slots of the index; 0 while there is none.
  std::size_t slot_count() const { return slots_ ? slots_[0] : 0; }
  // Slot i of the index. Precondition: i < slot_count().
  std::uint32_t& slot(std::size_t i) const { return slots_[i + 1]; }

  std::vector<JsonMember> members_;
  // Open-addressing table of member positions, null while the object is
  // small: element 0 holds the slot count (a power of two, at least twice
  // the member count), the slots follow.
  std::unique_ptr<std::uint32_t[]> slots_;
};

// The kind of a value; numbers are split by number kind.
enum class JsonKind : std::uint8_t {
  Null,
  Bool,
  Unsigned,  // integer >= 0, as uint64_t
  Negative,  // integer < 0, as int64_t
  Float,     // double
  String,
  Array,
  Object,
};

class JsonValue {
 public:
  JsonValue() = default;  // null
  static JsonValue null() { return JsonValue(); }
  // The factories construct the stored alternative in place: no temporary
  // value is built and moved.
  static JsonValue boolean(bool b) { return JsonValue(std::in_place_index<1>, b); }
  static JsonValue unsigned_int(std::uint64_t u) { return JsonValue(std::in_place_index<2>, u); }
  // Precondition: i < 0.
  static JsonValue negative_int(std::int64_t i) { return JsonValue(std::in_place_index<3>, i); }
  // An integer of the right kind for its sign.
  static JsonValue integer(std::int64_t i) {
    return i < 0 ? negative_int(i) : unsigned_int(static_cast<std::uint64_t>(i));
  }
  static JsonValue floating(double d) { return JsonValue(std::in_place_index<4>, d); }
  static JsonValue string(std::string s) { return JsonValue(std::in_place_index<5>, std::move(s)); }
  static JsonValue array(JsonArray a = {}) { return JsonValue(std::in_place_index<6>, std::move(a)); }
  static JsonValue object(JsonObject o = {}) { return JsonValue(std::in_place_index<7>, std::move(o)); }

  JsonKind kind() const { return static_cast<JsonKind>(v_.index()); }
  bool is_null() const { return kind() == JsonKind::Null; }
  bool is_bool() const { return kind() == JsonKind::Bool; }
  bool is_number() const {
    return kind() == JsonKind::Unsigned || kind() == JsonKind::Negative || kind() == JsonKind::Float;
  }
  bool is_string() const { return kind() == JsonKind::String; }
  bool is_array() const { return kind() == JsonKind::Array; }
  bool is_object() const { return kind() == JsonKind::Object; }

  // Accessors; each has the precondition that the kind matches.
  bool as_bool() const { return std::get<1>(v_); }
  std::uint64_t as_unsigned() const { return std::get<2>(v_); }
  std::int64_t as_negative() const { return std::get<3>(v_); }
  double as_float() const { return std::get<4>(v_); }
  const std::string& as_string() const { return std::get<5>(v_); }
  std::string& as_string() { return std::get<5>(v_); }
  const JsonArray& as_array() const { return std::get<6>(v_); }
  JsonArray& as_array() { return std::get<6>(v_); }
  const JsonObject& as_object() const { return std::get<7>(v_); }
  JsonObject& as_object() { return std::get<7>(v_); }

  // JSON value equality: same kind and equal within it (numbers only within
  // one number kind; 0.0 == -0.0), arrays in order, objects ignoring member
  // order.
  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  using Storage = std::variant<std::monostate, bool, std::uint64_t, std::int64_t,
                               double, std::string, JsonArray, JsonObject>;
  template <std::size_t I, typename Arg>
  JsonValue(std::in_place_index_t<I> index, Arg&& arg) : v_(index, std::forward<Arg>(arg)) {}
  Storage v_;
};

inline JsonObject::iterator JsonObject::begin() { return members_.begin(); }
inline JsonObject::iterator JsonObject::end() { return members_.end(); }
inline JsonObject::const_iterator JsonObject::begin() const { return members_.begin(); }
inline JsonObject::const_iterator JsonObject::end() const { return members_.end(); }
inline JsonObject::const_iterator JsonObject::cbegin() const { return members_.cbegin(); }
inline JsonObject::const_iterator JsonObject::cend() const { return members_.cend(); }
inline std::size_t JsonObject::size() const { return members_.size(); }
inline bool JsonObject::empty() const { return members_.empty(); }
inline void JsonObject::reserve(std::size_t n) { members_.reserve(n); }
inline void JsonObject::clear() {
  members_.clear();
  slots_.reset();
}
inline bool JsonObject::contains(std::string_view key) const { return find(key) != end(); }

inline bool json_values_equal(const JsonValue& a, const JsonValue& b) { return a == b; }

// The deepest array/object nesting the JSON reader accepts: a value nested
// 128 or more levels deep is refused (bounded recursion on hostile input).
inline constexpr int kJsonReadMaxDepth = 127;

// Parses exactly one JSON value from UTF-8 text; only SP, HT, LF and CR may
// surround it (no byte-order mark is skipped). Refuses invalid UTF-8, lone
// surrogate escapes, nesting of 128 or more levels and numbers out of the
// double range (1e400; a value below it, 1e-400, reads as zero). An integer
// too large for 64 bits reads as a float; "-0" reads as the unsigned
// integer 0 (the integer kinds carry no sign of zero), "-0.0" as a float.
// A repeated object key keeps its first position and takes the last value.
// On failure returns false and puts a message naming line and column in
// *error; *out is then unspecified.
bool parse_json(std::string_view text, JsonValue* out, std::string* error);

// Appends the compact JSON text of `value` to *out: no white space; strings
// with '"', '\\' and control characters escaped; floats by format_json_float.
// Strings are copied byte for byte apart from those escapes, so the output is
// valid JSON when every string of `value` is valid UTF-8.
void write_json(const JsonValue& value, std::string* out);
std::string to_json(const JsonValue& value);

// Shortest round-trip text of a finite double: positional from 1e-5 up to
// below 1e16 with ".0" on whole values (1.0, 0.0001, -2.5), otherwise
// exponent form with no "+" and no leading exponent zeros (1e16, 1.5e-7).
// Every writer of the system uses this rule.
// Precondition: std::isfinite(d).
void format_json_float(double d, std::string* out);

}  // namespace tavrolink::protocol

#endif  // TAVROLINK_PROTOCOL_JSON_VALUE_H_
