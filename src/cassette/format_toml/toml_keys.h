// The keys of the TOML cassette records, one table per record, shared by
// the writer (which walks them) and the reader (which maps a key text to
// its field through them). Constant data; safe from any thread.
//
// These keys are written to files: never rename or reorder an entry. Each
// table lists its record's fields in declared order, which is the order of
// a record given as an array and the order in which missing required keys
// are reported. The writer writes a record's plain keys in this order and
// then its `section` fields, each as a section of its own, in this order.
#ifndef TAVROLINK_CASSETTE_FORMAT_TOML_TOML_KEYS_H_
#define TAVROLINK_CASSETTE_FORMAT_TOML_TOML_KEYS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tavrolink::cassette::format_toml {

struct TomlField {
  std::string_view key;
  bool required;  // a missing key fails reading with "missing field `{}`"
  bool section;   // written as a section of its own after the plain keys
};

// Field identifiers index the tables below.
enum class CassetteField : std::uint8_t { Version, Interactions };
enum class InteractionField : std::uint8_t { Request, Response, RecordedAt };
enum class RequestField : std::uint8_t { Method, Uri, Headers, BodyType, BodyContent };
enum class ResponseField : std::uint8_t { Status, Headers, BodyType, BodyContent };

inline constexpr TomlField kCassetteFields[] = {
    {"version", true, false},
    {"interactions", false, true},
};
inline constexpr TomlField kInteractionFields[] = {
    {"request", true, true},
    {"response", true, true},
    {"recorded_at", false, false},
};
inline constexpr TomlField kRequestFields[] = {
    {"method", true, false},     {"uri", true, false},           {"headers", false, true},
    {"body_type", false, false}, {"body_content", false, false},
};
inline constexpr TomlField kResponseFields[] = {
    {"status", true, false},
    {"headers", false, true},
    {"body_type", false, false},
    {"body_content", false, false},
};

// The key text of a field.
template <typename Field, std::size_t N>
constexpr std::string_view field_key(const TomlField (&table)[N], Field field) {
  return table[static_cast<std::size_t>(field)].key;
}

// The position in `fields` of the field named `key` (compared exactly), or
// nothing for a key the record does not define.
inline std::optional<std::size_t> find_field(std::span<const TomlField> fields,
                                             std::string_view key) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].key == key) return i;
  }
  return std::nullopt;
}

}  // namespace tavrolink::cassette::format_toml

#endif  // TAVROLINK_CASSETTE_FORMAT_TOML_TOML_KEYS_H_
