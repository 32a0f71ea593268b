// The record-reading machinery shared by every stored YAML record: placing a
// record where one is expected (a mapping, or a null-like scalar read as an
// empty mapping), walking its entries (merge keys and repeated keys through
// the reader, the key rule, identification against the record's key table
// in record_keys.h, keys the record does not define skipped, a field named
// twice), closing it (required keys in declared order), and lists of
// records. Record readers supply only the reading of each field's value.
//
// Stateless functions over one YamlReader; a load owns its reader and
// shares nothing.
//
// Example, a record { name (required), count } whose table is kThingKeys:
//
//   bool read_thing_value(YamlReader& r, Thing* out) {
//     return read_record_value(r, kThingKeys, [&](std::size_t field) {
//       switch (field) {
//         case 0: return r.next_string_value(&out->name);
//         case 1: return r.next_u32_value(&out->count);
//       }
//       return r.skip_map_value();
//     });
//   }
//
// on_field(field) is called once per field named for the first time, with
// the reader's front at the field's value node; it must consume that node
// and return false only after the reader failed.
#ifndef TAVROLINK_CASSETTE_FORMAT_YAML_RECORDS_H_
#define TAVROLINK_CASSETTE_FORMAT_YAML_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cassette/format/record_keys.h"
#include "cassette/format/yaml_reader.h"

namespace tavrolink::cassette::format {

// What stands where a record is expected (front node, not consumed unless
// said): Mapping (entered, nesting checked), Null (a null-like scalar,
// consumed), or Error ("expected mapping start" at the node, or the end of
// input).
enum class RecordPlace : std::uint8_t { Mapping, Null, Error };
RecordPlace place_record(YamlReader& r);

// What stands where a list of records is expected: Sequence (entered),
// Empty (a null-like scalar, or a binary scalar of no bytes, consumed), or
// Error: a binary scalar of bytes fails with "invalid type: integer `{b}`,
// expected {element.expected_kind}" at the current mark, bad base64 with
// "invalid !!binary base64" at the scalar, anything else with "expected
// sequence start" at the node.
enum class ListPlace : std::uint8_t { Sequence, Empty, Error };
ListPlace place_record_list(YamlReader& r, const RecordKeyTable& element);

// The key step: the next entry of the innermost mapping (merge and
// repeated-key steps done by the reader), its key read by the key rule and
// identified in `table`. On Key, *field is the field number (table.other()
// for any other key), *key_mark the key's position.
MapStep next_record_key(YamlReader& r, const RecordKeyTable& table, std::size_t* field,
                        YamlMark* key_mark = nullptr);

// The per-record key steps.
MapStep next_raw_cassette_key(YamlReader& r, std::size_t* field);
MapStep next_raw_interaction_key(YamlReader& r, std::size_t* field);
MapStep next_raw_http_request_key(YamlReader& r, std::size_t* field);
MapStep next_raw_http_response_key(YamlReader& r, std::size_t* field);
MapStep next_raw_body_key(YamlReader& r, std::size_t* field);
MapStep next_raw_grpc_interaction_key(YamlReader& r, std::size_t* field);
MapStep next_raw_grpc_request_key(YamlReader& r, std::size_t* field);
MapStep next_raw_grpc_response_key(YamlReader& r, std::size_t* field);
MapStep next_raw_ws_interaction_key(YamlReader& r, std::size_t* field);
MapStep next_raw_ws_frame_key(YamlReader& r, std::size_t* field);

// A plain-message error without a position: `pattern` with "{}" filled.
bool yaml_custom_error(YamlReader& r, std::string_view pattern, std::string_view arg);
// "missing field `{}`" naming the first required field of `table` whose bit
// in `given` is clear, at `mark`; true when none is missing.
bool check_required_fields(YamlReader& r, const RecordKeyTable& table, std::uint64_t given,
                           YamlMark mark);

// Reads the entries of the record mapping just entered (its start at
// `start`), then closes it: "duplicate field `{}`" (no position) for a field
// named twice, on_field for the first naming, other keys skipped, then the
// required keys. Returns false once the reader failed.
template <class OnField>
bool read_record_entries(YamlReader& r, const RecordKeyTable& table, YamlMark start,
                         OnField&& on_field) {
  std::uint64_t given = 0;
  YamlMark current = start;
  for (;;) {
    std::size_t field = 0;
    YamlMark key_mark;
    const MapStep step = next_record_key(r, table, &field, &key_mark);
    if (step == MapStep::Error) return false;
    if (step == MapStep::End) break;
    current = key_mark;
    if (field == table.other()) {
      if (!r.skip_map_value()) return false;
      continue;
    }
    const std::uint64_t bit = std::uint64_t{1} << field;
    if ((given & bit) != 0) return yaml_custom_error(r, kYamlDuplicateField, table.name(field));
    given |= bit;
    if (!on_field(field)) return false;
  }
  return check_required_fields(r, table, given, current);
}

// Places and reads one record at the front node (a field value or a list
// element). A null-like scalar reads as an empty mapping: the first required
// key is reported missing at r.current_mark(), or the defaults stand.
template <class OnField>
bool read_record_value(YamlReader& r, const RecordKeyTable& table, OnField&& on_field) {
  const YamlNode* node = r.peek();
  if (node == nullptr) return false;
  const YamlMark start = node->mark;
  switch (place_record(r)) {
    case RecordPlace::Error: return false;
    case RecordPlace::Null: return check_required_fields(r, table, 0, r.current_mark());
    case RecordPlace::Mapping: break;
  }
  return read_record_entries(r, table, start, on_field);
}

// Reads the list of records at the front node: on_element() is called with
// the front at each element and must consume it (normally through
// read_record_value with `element`).
template <class OnElement>
bool read_record_list_value(YamlReader& r, const RecordKeyTable& element, OnElement&& on_element) {
  switch (place_record_list(r, element)) {
    case ListPlace::Error: return false;
    case ListPlace::Empty: return true;
    case ListPlace::Sequence: break;
  }
  for (;;) {
    const SeqStep step = r.next_element();
    if (step == SeqStep::Error) return false;
    if (step == SeqStep::End) return true;
    if (!on_element()) return false;
  }
}

}  // namespace tavrolink::cassette::format

#endif  // TAVROLINK_CASSETTE_FORMAT_YAML_RECORDS_H_
