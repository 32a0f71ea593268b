/*
 * Implements the record-reading steps declared in yaml_records.h on top of one YamlReader.
 * place_record and place_record_list inspect the front node where a record or a list of records is
 * expected, and either enter it or consume a null-like scalar. next_record_key reads each mapping
 * key and turns it into a field number of a RecordKeyTable, and the per-record wrappers bind that
 * step to each record's table. check_required_fields closes a record by testing a bit set of given
 * fields against the table's required flags. Errors go into the reader through its fail calls, so
 * the caller only sees a false or Error result.
 */
#include "cassette/format/yaml_records.h"

#include "protocol/message.h"

namespace tavrolink::cassette::format {

// Closing nodes are refused here with the unexpected-end message; without this check they would
// reach enter_mapping and be reported as a missing mapping start.
RecordPlace place_record(YamlReader& r) {
  const YamlNode* n = r.peek();
  if (n == nullptr) return RecordPlace::Error;
  if (n->kind == YamlNodeKind::DocumentEnd || n->kind == YamlNodeKind::MappingEnd ||
      n->kind == YamlNodeKind::SequenceEnd) {
    r.fail(std::string(kYamlUnexpectedEnd), n->mark);
    return RecordPlace::Error;
  }
  // Consuming the null-like scalar lets callers treat it as a mapping with no entries, so only the
  // required-field check remains.
  if (is_null_like(*n)) {
    r.consume_scalar();
    return RecordPlace::Null;
  }
  return r.enter_mapping() ? RecordPlace::Mapping : RecordPlace::Error;
}

ListPlace place_record_list(YamlReader& r, const RecordKeyTable& element) {
  const YamlNode* n = r.peek();
  if (n == nullptr) return ListPlace::Error;
  if (is_null_like(*n)) {
    r.consume_scalar();
    return ListPlace::Empty;
  }
  // A !!binary scalar is decoded instead of entered: bad base64 is reported inside binary_bytes,
  // and zero decoded bytes reads like an empty list.
  if (n->kind == YamlNodeKind::Scalar && n->tag == YamlTag::Binary) {
    std::string bytes;
    if (!r.binary_bytes(*n, &bytes)) return ListPlace::Error;
    if (bytes.empty()) {
      r.consume_scalar();
      return ListPlace::Empty;
    }
    // The bytes are offered as the list's elements: the first, a number,
    // cannot be a record.
    r.fail_invalid_type(found_integer(static_cast<unsigned char>(bytes[0])),
                        element.expected_kind, r.current_mark());
    return ListPlace::Error;
  }
  return r.enter_sequence() ? ListPlace::Sequence : ListPlace::Error;
}

// A non-Key step (End or Error) is returned unchanged, with *field and *key_mark left as they
// were. On Key, key_text applies the key rule, and a key it refuses turns the step into Error.
MapStep next_record_key(YamlReader& r, const RecordKeyTable& table, std::size_t* field,
                        YamlMark* key_mark) {
  YamlKey key;
  const MapStep step = r.next_entry(&key);
  if (step != MapStep::Key) return step;
  std::string_view text;
  if (!r.key_text(key, &text)) return MapStep::Error;
  *field = field_from_str(table, text);
  if (key_mark != nullptr) *key_mark = key.mark;
  return MapStep::Key;
}

// Each wrapper binds next_record_key to one record's key table and drops the key position, for
// readers that walk the entries themselves.
MapStep next_raw_cassette_key(YamlReader& r, std::size_t* f) { return next_record_key(r, kRawCassetteKeys, f); }
MapStep next_raw_interaction_key(YamlReader& r, std::size_t* f) { return next_record_key(r, kRawInteractionKeys, f); }
MapStep next_raw_http_request_key(YamlReader& r, std::size_t* f) { return next_record_key(r, kRawHttpRequestKeys, f); }
MapStep next_raw_http_response_key(YamlReader& r, std::size_t* f) { return next_record_key(r, kRawHttpResponseKeys, f); }
MapStep next_raw_body_key(YamlReader& r, std::size_t* f) { return next_record_key(r, kRawBodyKeys, f); }
MapStep next_raw_grpc_interaction_key(YamlReader& r, std::size_t* f) { return next_record_key(r, kRawGrpcInteractionKeys, f); }
MapStep next_raw_grpc_request_key(YamlReader& r, std::size_t* f) { return next_record_key(r, kRawGrpcRequestKeys, f); }
MapStep next_raw_grpc_response_key(YamlReader& r, std::size_t* f) { return next_record_key(r, kRawGrpcResponseKeys, f); }
MapStep next_raw_ws_interaction_key(YamlReader& r, std::size_t* f) { return next_record_key(r, kRawWsInteractionKeys, f); }
MapStep next_raw_ws_frame_key(YamlReader& r, std::size_t* f) { return next_record_key(r, kRawWsFrameKeys, f); }

// Fills the "{}" of pattern with arg; the fail call passes no mark, so the error has no position,
// and its result is returned so callers can return it directly.
bool yaml_custom_error(YamlReader& r, std::string_view pattern, std::string_view arg) {
  return r.fail(protocol::format_message(pattern, {arg}));
}

// Returns false at once when the reader has already failed, so an earlier error is never replaced
// by a missing-field one. Bit i of given stands for field i, and fields are tested in table order,
// so only the first missing one is reported. Example: with fields 0 and 2 required and given =
// 0b001, bit 2 is clear and the error names table.name(2) at mark.
bool check_required_fields(YamlReader& r, const RecordKeyTable& table, std::uint64_t given,
                           YamlMark mark) {
  if (!r.ok()) return false;
  for (std::size_t i = 0; i < table.size; ++i) {
    if (table.keys[i].required && (given & (std::uint64_t{1} << i)) == 0) {
      return r.fail(protocol::format_message(kYamlMissingField, {table.name(i)}), mark);
    }
  }
  return true;
}

}  // namespace tavrolink::cassette::format
