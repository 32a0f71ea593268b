#include "cassette/format_toml/toml_value.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <new>

#include "protocol/json_value.h"

namespace tavrolink::cassette::format_toml {
namespace {

constexpr std::uint32_t kEmptySlot = 0xFFFFFFFFu;

std::size_t hash_key(std::string_view key) { return protocol::SeededStringHash{}(key); }

}  // namespace

std::size_t TomlTable::find(std::string_view key) const {
  if (slots_.empty()) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].key == key) return i;
    }
    return entries_.size();
  }
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = hash_key(key) & mask;; s = (s + 1) & mask) {
    const std::uint32_t pos = slots_[s];
    if (pos == kEmptySlot) return entries_.size();
    if (entries_[pos].key == key) return pos;
  }
}

std::size_t TomlTable::append(TomlString key, TomlValue value) {
  assert(find(key) == size());
  // Cassette records have up to five keys: one allocation for most tables.
  if (entries_.capacity() == 0) entries_.reserve(first_capacity);
  entries_.push_back(TomlEntry{std::move(key), std::move(value)});
  if (entries_.size() > kIndexThreshold) {
    if (slots_.size() < 2 * entries_.size()) {
      rebuild_index();
    } else {
      index_last();
    }
  }
  return entries_.size() - 1;
}

void TomlTable::index_last() {
  const std::size_t mask = slots_.size() - 1;
  const std::size_t pos = entries_.size() - 1;
  std::size_t s = hash_key(entries_[pos].key) & mask;
  while (slots_[s] != kEmptySlot) s = (s + 1) & mask;
  slots_[s] = static_cast<std::uint32_t>(pos);
}

void TomlTable::rebuild_index() {
  std::size_t capacity = 16;
  while (capacity < 4 * entries_.size()) capacity *= 2;
  slots_.assign(capacity, kEmptySlot);
  const std::size_t mask = capacity - 1;
  for (std::size_t pos = 0; pos < entries_.size(); ++pos) {
    std::size_t s = hash_key(entries_[pos].key) & mask;
    while (slots_[s] != kEmptySlot) s = (s + 1) & mask;
    slots_[s] = static_cast<std::uint32_t>(pos);
  }
}

bool TomlInteger::fits_i64() const {
  constexpr auto kMax = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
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
  return -static_cast<std::int64_t>(magnitude - 1) - 1;
}

std::string TomlInteger::decimal() const {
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
  auto* table = new (place) TomlTable(arena);
  table->origin = origin;
  v.set_table(table);
  return v;
}

TomlValue TomlValue::make_array(TomlSpan span, bool table_array,
                                std::pmr::memory_resource* arena) {
  TomlValue v;
  v.type = TomlType::Array;
  v.table_array = table_array;
  v.span = span;
  void* place = arena->allocate(sizeof(Elements), alignof(Elements));
  v.set_array(new (place) Elements(arena));
  return v;
}

}  // namespace tavrolink::cassette::format_toml
