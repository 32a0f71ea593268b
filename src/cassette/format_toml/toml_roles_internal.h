// What the record readers (toml_deserialize.cc) will read of each value of
// a document, so that the parser can check, and then drop, what they never
// look at. Used only by toml_parser.cc; constant rules, safe from any
// thread.
//
// A role belongs to a position in the tree: the top-level table is the
// cassette record, a key of a record table or an element of a record
// given as an array takes the role of its field, a header map gives each
// key the role HeaderValues, and so on. Where the readers look only at a
// value's kind and span (a container where a string is expected, a key no
// record defines, elements past the last field), the role is Skip.
#ifndef TAVROLINK_CASSETTE_FORMAT_TOML_TOML_ROLES_INTERNAL_H_
#define TAVROLINK_CASSETTE_FORMAT_TOML_TOML_ROLES_INTERNAL_H_

#include <cstddef>
#include <span>
#include <string_view>

#include "cassette/format_toml/toml_keys.h"
#include "cassette/format_toml/toml_value.h"

namespace tavrolink::cassette::format_toml::detail {

enum class TomlRole : std::uint8_t {
  All,           // everything is kept: a whole document for any reader
  Skip,          // nothing below is read
  Scalar,        // a field read as a string or an integer
  Cassette,      // the records, as tables or arrays of their fields
  Interaction,
  Request,
  Response,
  Interactions,  // an array of Interaction records
  Headers,       // a table of HeaderValues under any keys
  HeaderValues,  // an array of HeaderValue
  HeaderValue,   // a string
};

// The role of each field of a record, parallel to its key table.
inline constexpr TomlRole kCassetteRoles[] = {TomlRole::Scalar, TomlRole::Interactions};
inline constexpr TomlRole kInteractionRoles[] = {TomlRole::Request, TomlRole::Response,
                                                 TomlRole::Scalar};
inline constexpr TomlRole kRequestRoles[] = {TomlRole::Scalar, TomlRole::Scalar,
                                             TomlRole::Headers, TomlRole::Scalar,
                                             TomlRole::Scalar};
inline constexpr TomlRole kResponseRoles[] = {TomlRole::Scalar, TomlRole::Headers,
                                              TomlRole::Scalar, TomlRole::Scalar};
static_assert(std::size(kCassetteRoles) == std::size(kCassetteFields));
static_assert(std::size(kInteractionRoles) == std::size(kInteractionFields));
static_assert(std::size(kRequestRoles) == std::size(kRequestFields));
static_assert(std::size(kResponseRoles) == std::size(kResponseFields));

struct TomlRecordRoles {
  std::span<const TomlField> fields;
  std::span<const TomlRole> roles;
};

// The fields of a record role; empty for other roles.
inline TomlRecordRoles record_roles(TomlRole role) {
  switch (role) {
    case TomlRole::Cassette: return {kCassetteFields, kCassetteRoles};
    case TomlRole::Interaction: return {kInteractionFields, kInteractionRoles};
    case TomlRole::Request: return {kRequestFields, kRequestRoles};
    case TomlRole::Response: return {kResponseFields, kResponseRoles};
    default: return {};
  }
}

// The role of the value under `key` in a table of `role`.
inline TomlRole table_child_role(TomlRole role, std::string_view key) {
  if (role == TomlRole::All) return TomlRole::All;
  if (role == TomlRole::Headers) return TomlRole::HeaderValues;
  const TomlRecordRoles record = record_roles(role);
  const std::optional<std::size_t> field = find_field(record.fields, key);
  return field ? record.roles[*field] : TomlRole::Skip;
}

// The role of element `index` of an array of `role`.
inline TomlRole array_element_role(TomlRole role, std::size_t index) {
  switch (role) {
    case TomlRole::All: return TomlRole::All;
    case TomlRole::Interactions: return TomlRole::Interaction;
    case TomlRole::HeaderValues: return TomlRole::HeaderValue;
    default: break;
  }
  const TomlRecordRoles record = record_roles(role);
  return index < record.roles.size() ? record.roles[index] : TomlRole::Skip;
}

// Whether the readers read the entries of a table, or the elements of an
// array, of `role` (else only its kind and span).
inline bool reads_table(TomlRole role) {
  return role == TomlRole::All || role == TomlRole::Headers || !record_roles(role).fields.empty();
}
inline bool reads_array(TomlRole role) {
  return role == TomlRole::All || role == TomlRole::Interactions ||
         role == TomlRole::HeaderValues || !record_roles(role).fields.empty();
}

// The entries a table of `role` makes room for at its first key: the
// fields of a record, one where nothing is read.
inline std::uint8_t first_capacity(TomlRole role) {
  if (role == TomlRole::All || role == TomlRole::Headers) return TomlTable::kFirstCapacity;
  const std::size_t fields = record_roles(role).fields.size();
  return static_cast<std::uint8_t>(fields == 0 ? 1 : fields);
}

// Whether reading `value`, an element of `role` in an array of
// `array_role`, fails whatever follows it, so that the readers never reach
// a later element of the array. Only arrays read element by element count:
// a record given as an array has its length checked first.
inline bool certainly_fails(TomlRole array_role, TomlRole role, const TomlValue& value) {
  if (array_role != TomlRole::Interactions && array_role != TomlRole::HeaderValues) return false;
  if (role == TomlRole::HeaderValue) return value.type != TomlType::String;
  const TomlRecordRoles record = record_roles(role);
  if (record.fields.empty()) return false;
  if (value.is_table()) return false;
  if (!value.is_array()) return true;  // a scalar or a date-time where a record stands
  std::size_t required = 0;
  for (const TomlField& f : record.fields) required += f.required ? 1 : 0;
  return value.array().size() < required;
}

}  // namespace tavrolink::cassette::format_toml::detail

#endif  // TAVROLINK_CASSETTE_FORMAT_TOML_TOML_ROLES_INTERNAL_H_
