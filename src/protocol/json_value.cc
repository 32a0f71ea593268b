// JsonValue equality and the seeded string hash of object keys.
#include "protocol/json_value.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <random>

namespace tavrolink::protocol {
namespace {

// The hash is SipHash-1-3 keyed with 128 random bits drawn once per process,
// so keys chosen by a hostile peer cannot be made to collide on purpose.
struct SipKey {
  std::uint64_t k0;
  std::uint64_t k1;
};

// Each 64-bit half of the key combines two draws from the device, the first shifted into the upper
// 32 bits.
SipKey make_key() {
  std::random_device rd;
  auto draw64 = [&rd] {
    return (static_cast<std::uint64_t>(rd()) << 32) ^ static_cast<std::uint64_t>(rd());
  };
  return SipKey{draw64(), draw64()};
}

// The function-local static is initialized once, even under concurrent first calls. Every hash in
// the process therefore uses the same key, while slot layouts differ between processes.
const SipKey& process_key() {
  static const SipKey key = make_key();
  return key;
}

inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// One SipRound over the four state words; the rotation amounts are fixed by the SipHash
// definition.
struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }
};

// Each whole 8-byte word takes one round. The final block puts the low byte of the length in its
// top byte and the leftover bytes below it, little-endian. Three finishing rounds follow. For
// example, n = 11 gives one word, and last = (11 << 56) | p[8] | p[9] << 8 | p[10] << 16. For n =
// 0 the word loop is skipped and last is 0.
std::uint64_t siphash13(const SipKey& key, const unsigned char* p, std::size_t n) {
  SipState s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
             key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL};
  const std::size_t whole = n & ~static_cast<std::size_t>(7);
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m;
    std::memcpy(&m, p + i, 8);  // little-endian hosts only differ in hash values, not quality
    s.v3 ^= m;
    s.round();
    s.v0 ^= m;
  }
  std::uint64_t last = static_cast<std::uint64_t>(n & 0xFF) << 56;
  for (std::size_t i = whole; i < n; ++i) {
    last |= static_cast<std::uint64_t>(p[i]) << (8 * (i - whole));
  }
  s.v3 ^= last;
  s.round();
  s.v0 ^= last;
  s.v2 ^= 0xFF;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// Key order is ignored: equal sizes, plus every key of a found in b with an equal value, is enough
// because keys within an object are distinct. So {"a":1,"b":2} equals {"b":2,"a":1}.
bool objects_equal(const JsonObject& a, const JsonObject& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [key, value] : a) {
    auto it = b.find(key);
    if (it == b.end() || !(it->second == value)) return false;
  }
  return true;
}

}  // namespace

// Truncates the 64-bit hash to size_t, which loses the upper bits where size_t is narrower.
std::size_t SeededStringHash::operator()(std::string_view s) const noexcept {
  return static_cast<std::size_t>(
      siphash13(process_key(), reinterpret_cast<const unsigned char*>(s.data()), s.size()));
}

// Recursion depth is bounded by the nesting limits of every producer of
// values (the JSON reader and the Python conversion).
bool operator==(const JsonValue& a, const JsonValue& b) {
  // Different kinds are never equal, so Unsigned 1 differs from Float 1.0. Integer zero and -0
  // both read as Unsigned zero.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case JsonKind::Null: return true;
    case JsonKind::Bool: return a.as_bool() == b.as_bool();
    case JsonKind::Unsigned: return a.as_unsigned() == b.as_unsigned();
    case JsonKind::Negative: return a.as_negative() == b.as_negative();
    case JsonKind::Float: return a.as_float() == b.as_float();
    case JsonKind::String: return a.as_string() == b.as_string();
    case JsonKind::Array: return a.as_array() == b.as_array();
    case JsonKind::Object: return objects_equal(a.as_object(), b.as_object());
  }
  return false;
}

// ---- JsonObject ----

JsonObject::JsonObject(const JsonObject& other) : members_(other.members_) {
  // The index block is the capacity word followed by `count` slots, as rebuild_index lays it out.
  // Positions stay valid because members_ is copied in the same order.
  const std::size_t count = other.slot_count();
  if (count == 0) return;
  slots_.reset(new std::uint32_t[count + 1]);
  std::memcpy(slots_.get(), other.slots_.get(), (count + 1) * sizeof(std::uint32_t));
}

// Builds a full copy first and then moves it in. The self-assignment check avoids copying the
// object onto itself.
JsonObject& JsonObject::operator=(const JsonObject& other) {
  if (this != &other) {
    JsonObject copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// Returns members_.size() when the key is absent. Small objects have no index and are scanned
// linearly. Indexed ones probe linearly from the hash slot until they reach the key or an empty
// slot. That empty slot always exists because the capacity is at least twice the member count.
std::size_t JsonObject::find_position(std::string_view key) const {
  const std::size_t n = members_.size();
  if (!slots_) {
    for (std::size_t i = 0; i < n; ++i) {
      if (members_[i].first == key) return i;
    }
    return n;
  }
  const std::size_t mask = slot_count() - 1;
  for (std::size_t i = SeededStringHash{}(key) & mask;; i = (i + 1) & mask) {
    const std::uint32_t position = slot(i);
    if (position == kEmptySlot) return n;
    if (members_[position].first == key) return position;
  }
}

// The capacity is the smallest power of two that is at least 16 and at least twice the member
// count. For example, 40 members need 80 slots, so capacity grows 16, 32, 64, 128. Objects at or
// below kIndexThreshold keep no index.
void JsonObject::rebuild_index() {
  slots_.reset();
  if (members_.size() <= kIndexThreshold) return;
  std::size_t capacity = 16;
  while (capacity < 2 * members_.size()) capacity *= 2;
  slots_.reset(new std::uint32_t[capacity + 1]);
  slots_[0] = static_cast<std::uint32_t>(capacity);
  std::fill(slots_.get() + 1, slots_.get() + 1 + capacity, kEmptySlot);
  const std::size_t mask = capacity - 1;
  for (std::size_t m = 0; m < members_.size(); ++m) {
    std::size_t i = SeededStringHash{}(members_[m].first) & mask;
    while (slot(i) != kEmptySlot) i = (i + 1) & mask;
    slot(i) = static_cast<std::uint32_t>(m);
  }
}

// Crossing the threshold, or going past half load, rebuilds the index. For example, at capacity
// 128 the 65th member needs 130 slots and triggers a rebuild to 256. Otherwise only the new
// position is probed in.
void JsonObject::index_new_member() {
  const std::size_t n = members_.size();
  if (n <= kIndexThreshold) return;
  if (slot_count() < 2 * n) {
    rebuild_index();
    return;
  }
  const std::size_t mask = slot_count() - 1;
  std::size_t i = SeededStringHash{}(members_.back().first) & mask;
  while (slot(i) != kEmptySlot) i = (i + 1) & mask;
  slot(i) = static_cast<std::uint32_t>(n - 1);
}

// An absent key yields end(), because find_position returns the member count.
JsonObject::iterator JsonObject::find(std::string_view key) {
  return members_.begin() + static_cast<std::ptrdiff_t>(find_position(key));
}

JsonObject::const_iterator JsonObject::find(std::string_view key) const {
  return members_.begin() + static_cast<std::ptrdiff_t>(find_position(key));
}

// The key must be present; this is checked only by the assert.
JsonValue& JsonObject::at(std::string_view key) {
  const std::size_t position = find_position(key);
  assert(position < members_.size());
  return members_[position].second;
}

const JsonValue& JsonObject::at(std::string_view key) const {
  const std::size_t position = find_position(key);
  assert(position < members_.size());
  return members_[position].second;
}

// An absent key is appended with a null value. A present key keeps its value and its position.
JsonValue& JsonObject::operator[](std::string_view key) {
  return emplace(std::string(key), JsonValue()).first->second;
}

// An existing key keeps its value, and the passed value is dropped. The JSON reader relies on
// this: it emplaces null, then assigns, to keep a repeated key's first position.
std::pair<JsonObject::iterator, bool> JsonObject::emplace(std::string key, JsonValue value) {
  const std::size_t position = find_position(key);
  if (position < members_.size()) {
    return {members_.begin() + static_cast<std::ptrdiff_t>(position), false};
  }
  members_.emplace_back(std::move(key), std::move(value));
  index_new_member();
  return {members_.end() - 1, true};
}

std::pair<JsonObject::iterator, bool> JsonObject::insert(JsonMember member) {
  return emplace(std::move(member.first), std::move(member.second));
}

// An existing key is overwritten in place, so its position in the member order does not change.
std::pair<JsonObject::iterator, bool> JsonObject::insert_or_assign(std::string key,
                                                                   JsonValue value) {
  const std::size_t position = find_position(key);
  if (position < members_.size()) {
    members_[position].second = std::move(value);
    return {members_.begin() + static_cast<std::ptrdiff_t>(position), false};
  }
  members_.emplace_back(std::move(key), std::move(value));
  index_new_member();
  return {members_.end() - 1, true};
}

// Returns 1 when the key was present and removed, 0 otherwise.
std::size_t JsonObject::erase(std::string_view key) {
  const std::size_t position = find_position(key);
  if (position == members_.size()) return 0;
  erase(members_.begin() + static_cast<std::ptrdiff_t>(position));
  return 1;
}

// Erasing shifts every later member down one place, which makes their stored positions stale, so
// the whole index is rebuilt. That rebuild also drops the index once the size falls to the
// threshold. The returned iterator at the same offset is the member that followed.
JsonObject::iterator JsonObject::erase(const_iterator position) {
  const std::ptrdiff_t offset = position - members_.cbegin();
  members_.erase(position);
  rebuild_index();
  return members_.begin() + offset;
}

}  // namespace tavrolink::protocol
