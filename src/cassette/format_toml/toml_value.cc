/*
 * Implements TomlTable lookup and growth, the TomlInteger conversions, and the factories that
 * place tables and arrays in a document's arena. A table scans its entries until it holds more
 * than kIndexThreshold. After that it keeps a power-of-two array of entry positions, probed
 * linearly from the key's hash. append keeps that array at most half full, rebuilding it at four
 * or more times the entry count.
 */
#include "cassette/format_toml/toml_value.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <new>

#include "protocol/json_value.h"

namespace tavrolink::cassette::format_toml {
namespace {

// Entry positions are stored in 32 bits, so each must stay below this marker.
constexpr std::uint32_t kEmptySlot = 0xFFFFFFFFu;

std::size_t hash_key(std::string_view key) { return protocol::SeededStringHash{}(key); }

}  // namespace

// Probing stops at the first empty slot; append keeps at least half the slots empty, so an absent
// key always meets one.
std::size_t TomlTable::find(std::string_view key) const {
  if (slots_ == nullptr) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].key == key) return i;
    }
    return entries_.size();
  }
  const std::size_t mask = slot_count() - 1;
  for (std::size_t s = hash_key(key) & mask;; s = (s + 1) & mask) {
    const std::uint32_t pos = slots_[s];
    if (pos == kEmptySlot) return entries_.size();
    if (entries_[pos].key == key) return pos;
  }
}

// Example: the ninth entry builds the first index. Four times nine is 36, so bits grows from 4 to
// 6, giving 64 slots. It is rebuilt at the 33rd entry, when 64 falls below twice the count.
std::size_t TomlTable::append(TomlString key, TomlValue value) {
  assert(find(key) == size());
  // Cassette records have up to five keys: one allocation for most tables.
  if (entries_.capacity() == 0) entries_.reserve(first_capacity);
  entries_.push_back(TomlEntry{std::move(key), std::move(value)});
  if (entries_.size() > kIndexThreshold) {
    if (slot_count() < 2 * entries_.size()) {
      rebuild_index();
    } else {
      index_last();
    }
  }
  return entries_.size() - 1;
}

void TomlTable::index_last() {
  const std::size_t mask = slot_count() - 1;
  const std::size_t pos = entries_.size() - 1;
  std::size_t s = hash_key(entries_[pos].key) & mask;
  while (slots_[s] != kEmptySlot) s = (s + 1) & mask;
  slots_[s] = static_cast<std::uint32_t>(pos);
}

void TomlTable::rebuild_index() {
  std::uint8_t bits = 4;
  while ((std::size_t{1} << bits) < 4 * entries_.size()) ++bits;
  const std::size_t capacity = std::size_t{1} << bits;
  std::pmr::memory_resource* arena = entries_.get_allocator().resource();
  slots_ = static_cast<std::uint32_t*>(
      arena->allocate(capacity * sizeof(std::uint32_t), alignof(std::uint32_t)));
  std::fill(slots_, slots_ + capacity, kEmptySlot);
  slot_bits_ = bits;
  const std::size_t mask = capacity - 1;
  for (std::size_t pos = 0; pos < entries_.size(); ++pos) {
    std::size_t s = hash_key(entries_[pos].key) & mask;
    while (slots_[s] != kEmptySlot) s = (s + 1) & mask;
    slots_[s] = static_cast<std::uint32_t>(pos);
  }
}

bool TomlInteger::fits_i64() const {
  constexpr auto kMax = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
  // A negative value may reach 2^63, the magnitude of the smallest int64.
  return negative ? magnitude <= kMax + 1 : magnitude <= kMax;
}

bool TomlInteger::fits_i128() const {
  constexpr unsigned __int128 kHalf = static_cast<unsigned __int128>(1) << 127;
  return negative ? magnitude <= kHalf : magnitude < kHalf;
}

std::int64_t TomlInteger::as_i64() const {
  assert(fits_i64());
  if (!negative) return static_cast<std::int64_t>(magnitude);
  if (magnitude == 0) return 0;
  // Subtracting one before negating keeps the result in range: a magnitude of 2^63 gives -(2^63 -
  // 1) - 1.
  return -static_cast<std::int64_t>(magnitude - 1) - 1;
}

std::string TomlInteger::decimal() const {
  // 2^128 - 1 has 39 digits, so 48 bytes hold any value with its sign. Digits are written
  // backwards from the end.
  char buf[48];
  char* p = buf + sizeof buf;
  unsigned __int128 m = magnitude;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(m % 10));
    m /= 10;
  } while (m != 0);
  if (negative && magnitude != 0) *--p = '-';
  return std::string(p, buf + sizeof buf);
}

TomlValue TomlValue::make_table(TomlTableOrigin origin, TomlSpan span,
                                std::pmr::memory_resource* arena) {
  TomlValue v;
  v.type = TomlType::Table;
  v.span = span;
  void* place = arena->allocate(sizeof(TomlTable), alignof(TomlTable));
  // The destructor is never run; the entries and index go with the arena.
  auto* table = new (place) TomlTable(arena);
  table->origin = origin;
  v.set_table(table);
  return v;
}

TomlValue TomlValue::make_array(TomlSpan span, bool table_array,
                                std::pmr::memory_resource* arena,
                                std::pmr::memory_resource* elements) {
  TomlValue v;
  v.type = TomlType::Array;
  v.table_array = table_array;
  v.span = span;
  void* place = arena->allocate(sizeof(Elements), alignof(Elements));
  // The vector object lives in `arena`, and its storage in `elements` when that is given.
  v.set_array(new (place) Elements(elements != nullptr ? elements : arena));
  return v;
}

}  // namespace tavrolink::cassette::format_toml
