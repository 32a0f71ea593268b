// YamlReader: the budgeted document reader under every YAML cassette load.
// It pulls libyaml's events, enforces the reading budget on each event as it
// arrives, replays anchored nodes for aliases, honours merge keys, refuses a
// key repeated in any mapping, and reads scalars by the cassette's reading
// rules (null-like scalars, tags, plain-scalar resolution through the
// writer's own classifier in scalar_resolve.h, `!!binary` decoding). No tag
// makes it do anything but produce values: nothing is included, no file is
// opened, no object is built.
//
// A load owns its reader, the parser and every buffer; nothing is shared, so
// any number of loads may run at once on different threads. One reader is
// used by one thread.
//
// Errors are sticky: the first failure is kept (message and, where known,
// the line and column of the node at fault) and every later call returns
// false / Error without reading. error().render() gives
// "{message} at line {L} column {C}" (1-based), or the message alone.
//
// Usage (a mapping { name: text, other keys skipped }):
//
//   YamlReader r(text);
//   if (!r.begin_document()) return r.error();
//   if (!r.enter_mapping()) return r.error();   // front must be a mapping
//   YamlKey key;
//   std::string name;
//   for (;;) {
//     MapStep step = r.next_entry(&key);      // merge keys, repeated keys
//     if (step == MapStep::End) break;
//     if (step == MapStep::Error) return r.error();
//     std::string_view k;
//     if (!r.key_text(key, &k)) return r.error();   // the key rule
//     bool ok = k == "name" ? r.next_string_value(&name) : r.skip_map_value();
//     if (!ok) return r.error();
//   }
//   if (!r.end_document()) return r.error();
//
// Record readers use the machinery of yaml_records.h on top of this.
#ifndef TAVROLINK_CASSETTE_FORMAT_YAML_READER_H_
#define TAVROLINK_CASSETTE_FORMAT_YAML_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cassette/format/conversions.h"
#include "cassette/format/scalar_resolve.h"
#include "cassette/format/yaml_limits.h"
#include "protocol/json_value.h"
#include "protocol/message.h"

namespace tavrolink::cassette::format {

// A place in the text as parsed: 1-based line and column (in characters);
// line 0 means no position.
struct YamlMark {
  std::size_t line = 0;
  std::size_t column = 0;
  bool known() const { return line != 0; }
};

struct YamlError {
  std::string message;
  YamlMark mark;
  // "{message} at line {L} column {C}", or the message alone without a mark.
  std::string render() const;
};

// Fixed texts of the reader's own errors; their "{}" places are filled by
// protocol::format_message.
inline constexpr std::string_view kYamlExpected = "expected {}";
inline constexpr std::string_view kYamlMappingStart = "mapping start";
inline constexpr std::string_view kYamlSequenceStart = "sequence start";
inline constexpr std::string_view kYamlStringScalar = "string scalar";
inline constexpr std::string_view kYamlUnexpectedEnd = "unexpected end of input";
inline constexpr std::string_view kYamlTaggedScalar = "cannot deserialize tagged scalar into string";
inline constexpr std::string_view kYamlInvalidBinary = "invalid !!binary base64";
inline constexpr std::string_view kYamlBinaryNotUtf8 = "!!binary scalar is not valid UTF-8";
inline constexpr std::string_view kYamlNullIntoString =
    "invalid type: null, expected a string (a null cannot be read into a string; use an "
    "optional string for a field that may be null)";
inline constexpr std::string_view kYamlMergeValue =
    "YAML merge value must be mapping or sequence of mappings";
inline constexpr std::string_view kYamlDuplicateKey =
    "duplicate mapping key: {}, set DuplicateKeyPolicy in Options if acceptable";
inline constexpr std::string_view kYamlDuplicateKeyNoText =
    "duplicate mapping key, set DuplicateKeyPolicy in Options if acceptable";
inline constexpr std::string_view kYamlDuplicateField = "duplicate field `{}`";
inline constexpr std::string_view kYamlMissingField = "missing field `{}`";
inline constexpr std::string_view kYamlInvalidType = "invalid type: {}, expected {}";
inline constexpr std::string_view kYamlNonFinite =
    "non-finite float `{}` rejected by reject_non_finite_typeless_float";
inline constexpr std::string_view kYamlInvalidNumber = "invalid {}";  // "u16", "u32", "u64"
inline constexpr std::string_view kYamlInputSize = "input size limit of {} bytes exceeded";
inline constexpr std::string_view kYamlBudgetBreached = "budget breached: {}";
inline constexpr std::string_view kYamlRecursionLimit = "recursion limit exceeded";
inline constexpr std::string_view kYamlMultipleDocuments =
    "multiple YAML documents detected; {}";
inline constexpr std::string_view kYamlMultipleDocumentsAdvice =
    "a cassette file holds exactly one document, read a stream of documents one at a time";

enum class YamlNodeKind : std::uint8_t {
  Scalar,
  MappingStart,
  SequenceStart,
  MappingEnd,
  SequenceEnd,
  DocumentEnd,  // the end of the one document (only begin/end_document see it)
};

enum class ScalarStyle : std::uint8_t { Plain, SingleQuoted, DoubleQuoted, Literal, Folded };

// A node's tag, normalised: "!!x", "!x", "tag:yaml.org,2002:x" and
// "tag:yaml.org,2002:!x" are the same name x ("time" is Timestamp). "!" is
// NonSpecific, "!!" (no name) Secondary; any other tag is Other, compared by
// its written form (YamlNode::tag_text).
enum class YamlTag : std::uint8_t {
  None, NonSpecific, Secondary, Str, Null, Binary,
  Int, Float, Bool, Timestamp, Seq, Map, Degrees, Radians,  // the typed names
  Other,
};
YamlTag normalise_tag(std::string_view tag);
// Int to Radians: the typed names, refused wherever a text is asked for.
inline bool is_typed_tag(YamlTag t) { return t >= YamlTag::Int && t <= YamlTag::Radians; }

// The reader's front node. Views point into the reader and stay valid until
// the next call that consumes or looks past this node.
struct YamlNode {
  YamlNodeKind kind = YamlNodeKind::Scalar;
  ScalarStyle style = ScalarStyle::Plain;  // scalars only
  YamlTag tag = YamlTag::None;
  std::string_view tag_text;  // the tag as the parser resolved it; empty without
  std::string_view text;      // a scalar's text after quoting, escapes, folding
  YamlMark mark;              // where the node starts
};

// Value place: tagged !!null (any style and text), or a plain scalar whose
// text is empty, "~" or "null" in any ASCII letter case, whatever its tag.
bool is_null_like(const YamlNode& node);
// The same, except that a scalar tagged !!str is never null-like (key place;
// also the rule of the typed-body, gRPC and WebSocket text fields).
bool is_null_like_str_aware(const YamlNode& node);

// What a scalar is by the reading rules, first row that fits: Null
// (null-like), Binary (tagged binary), Tagged (a typed name), then for a
// plain scalar untagged or with an unknown tag (Other, Secondary) the
// classifier's Bool / Unsigned / Negative / Float / NonFinite, and Text for
// everything else (quoted and block scalars, !!str, "!", plain text).
enum class ScalarClass : std::uint8_t {
  Null, Binary, Tagged, Bool, Unsigned, Negative, Float, NonFinite, Text,
};
// Precondition: node.kind == Scalar. *resolved holds the classifier's result
// for the resolved classes.
ScalarClass classify_scalar(const YamlNode& node, PlainScalar* resolved);
// The same for a scalar inside a JSON value, plain scalars resolved by
// resolve_json_plain_scalar (prefixed numerals may hold underscores).
ScalarClass classify_json_scalar(const YamlNode& node, PlainScalar* resolved);

// The first places of "invalid type: {}, expected {}".
inline constexpr std::string_view kFoundUnit = "unit value";
inline constexpr std::string_view kFoundSequence = "sequence";
inline constexpr std::string_view kFoundMap = "map";
std::string found_bool(bool value);              // boolean `true`
std::string found_integer(std::uint64_t value);  // integer `5`
std::string found_negative(std::int64_t value);  // integer `-5`
std::string found_float(double value);           // floating point `2.0`
std::string found_string(std::string_view text); // string "text", escaped
// The shortest digits that read back as `value`, positional, no exponent,
// no fraction for a whole value ("2", "0.0000001", "-0"). Finite values.
std::string float_positional_text(double value);

// A mapping key as next_entry delivers it. Views valid until the reader
// reads its next key (in any mapping): copy what must outlive the value.
struct YamlKey {
  bool scalar = true;  // false: a mapping or sequence used as a key
  ScalarStyle style = ScalarStyle::Plain;
  YamlTag tag = YamlTag::None;
  std::string_view tag_text;
  std::string_view text;
  YamlMark mark;
  bool merged = false;  // brought in by a merge key
};

enum class MapStep : std::uint8_t { Key, End, Error };
enum class SeqStep : std::uint8_t { Element, End, Error };
// Whether a !!str-tagged null-like text is null (the HTTP fields) or text.
enum class NullRule : std::uint8_t { AnyTag, StrTagIsText };

class YamlEventSource;

class YamlReader {
 public:
  // `text` is the text to parse (after the pre-pass and the byte-order
  // mark); it must outlive the reader. A text over `input_limit` bytes makes
  // the first call fail with "input size limit of 268435456 bytes exceeded"
  // (the limit's number); more than 100 directives before the documents fail
  // with "budget breached: directives 101 exceeds the limit of 100" at the
  // 101st, counted before the parser takes them. `table`, when given, holds
  // the bytes of the markers the pre-pass left in the text (see read_text);
  // it must outlive the reader.
  explicit YamlReader(std::string_view text, const BinaryScalarTable* table = nullptr,
                      std::size_t input_limit = kYamlMaxInputBytes);
  ~YamlReader();
  YamlReader(const YamlReader&) = delete;
  YamlReader& operator=(const YamlReader&) = delete;

  bool ok() const { return !failed_; }
  // Precondition: !ok().
  const YamlError& error() const { return error_; }

  // Document frame. begin_document consumes the stream and document starts
  // (a text without a document fails with "unexpected end of input");
  // end_document consumes the document end and requires the stream's end (a
  // second document fails with "multiple YAML documents detected; {}").
  bool begin_document();
  bool end_document();

  // The front node, not consumed; nullptr after a failure (the end of the
  // document is a DocumentEnd node).
  const YamlNode* peek();

  // Consumes the front node, which must be a mapping (sequence) start, and
  // opens its walk; any other node fails with "expected mapping start"
  // ("expected sequence start") at that node. The nesting limit was tested
  // when the start arrived.
  bool enter_mapping();
  bool enter_sequence();

  // Next entry of the innermost open mapping (own entries first, then those
  // of merge keys, whose repeated keys are dropped with their values). On
  // Key the key node is consumed, checked against the mapping's earlier keys
  // (a repeat fails with the duplicate-key error at the key) and the front
  // is its value. On End the mapping's end was consumed and its walk closed.
  MapStep next_entry(YamlKey* key);
  // Next element of the innermost open sequence: Element with the front at
  // it (the caller must consume it), or End with the sequence's end consumed.
  SeqStep next_element();

  // The key rule: the key's text as written; a non-scalar key fails with
  // "unexpected end of input", a null-like key (key place) with the
  // null-into-string error, a typed tag with "cannot deserialize tagged
  // scalar into string", a binary key is decoded ("invalid !!binary base64",
  // "!!binary scalar is not valid UTF-8"); errors at the key. *text is valid
  // until the reader reads its next key.
  bool key_text(const YamlKey& key, std::string_view* text);

  // Lenient-reader walk of the innermost open mapping: next_entry and
  // key_text in one step.
  MapStep next_map_string_key(std::string_view* text);
  // The value under the key just read as a JsonValue (null-like gives null).
  bool next_map_json_value(protocol::JsonValue* out) { return next_json_value(out); }
  // Drains: read and drop the next entry (element); *more is false at the
  // end, which is then consumed.
  bool next_ignored_key(bool* more);
  bool next_ignored_element(bool* more);

  // Value readers: each reads and consumes the front node.
  // Text as written (not resolved; a marker read by read_text); binary
  // decoded as UTF-8 text; null-like
  // fails with the null-into-string error, a typed tag with "cannot
  // deserialize tagged scalar into string", a mapping or sequence with
  // "expected string scalar"; every error at the node.
  bool next_string_value(std::string* out, NullRule rule = NullRule::AnyTag);
  // The same, a null-like scalar giving nullopt.
  bool next_optional_string_value(std::optional<std::string>* out,
                                  NullRule rule = NullRule::AnyTag);
  // Unsigned numbers, quoted or plain alike: the text trimmed of white
  // space, optional "+", decimal without leading zeros or 0x / 0o / 0b
  // (either case) digits, single "_" between two digits. Minus, overflow,
  // other text, and tags float, bool, null, seq, map, str fail with
  // "invalid u16" / "invalid u32" / "invalid u64"; a collection fails with
  // "expected string scalar".
  bool next_u16_value(std::uint16_t* out);
  bool next_u32_value(std::uint32_t* out);
  bool next_u64_value(std::uint64_t* out);
  // A whole node as a JsonValue: mappings objects (keys by the key rule,
  // repeats refused), sequences arrays, quoted/block scalars strings, plain
  // scalars resolved (null, bool, integers, finite floats; non-finite fails),
  // !!null null, !!str text (null-like plain still null), binary its UTF-8
  // text, typed tags refused; texts read by read_text.
  bool next_json_value(protocol::JsonValue* out);
  // The same, a null-like scalar giving nullopt.
  bool next_optional_json_value(std::optional<protocol::JsonValue>* out);
  // The same, except that a text scalar holding the marker of a table entry
  // is kept as the marker, *marker then true (a body's content, which
  // raw_body_to_body turns into the entry's bytes); nested values are read
  // as next_json_value reads them.
  bool next_content_value(protocol::JsonValue* out, bool* marker);
  // Binary-scalar markers. The entry of the table whose marker `text` is
  // (parse_binary_marker), or nullptr: no table, no marker, or a number
  // past the table.
  const std::string* marker_entry(std::string_view text) const;
  // Counts one copy of table entry `entry` made as a text: the first copy
  // of each entry is free (the file's text held its bytes), every later one
  // adds the entry's size to the scalar bytes of the budget, failing with
  // "budget breached: scalar bytes ..." at `mark` once they pass the limit.
  bool count_marker_copy(const std::string* entry, YamlMark mark);
  // A text as read: the marker of a table entry gives the entry's bytes as
  // UTF-8 text (invalid sequences replaced by U+FFFD), the copy counted;
  // any other text is copied as it stands.
  bool read_text(std::string_view text, YamlMark mark, std::string* out);
  // Reads and drops the front node whatever it is (syntax, budget, repeated
  // keys and merge values checked; !!binary inside is not decoded).
  bool skip_map_value();
  // Decodes the base64 of a binary-tagged scalar `node` into *bytes
  // ("invalid !!binary base64" at the node). Does not consume.
  bool binary_bytes(const YamlNode& node, std::string* bytes);
  // The same, the bytes required to be UTF-8 ("!!binary scalar is not
  // valid UTF-8").
  bool binary_text(const YamlNode& node, std::string* text);
  // Consumes the front node, which must be a scalar (precondition).
  void consume_scalar();

  // The current position of the innermost open mapping: its start until its
  // first key is read, then the key read most recently; no mark outside.
  YamlMark current_mark() const;

  // Failures: keep the first; always return false.
  bool fail(std::string message, YamlMark mark = {});
  bool fail_expected(std::string_view what, YamlMark mark);
  bool fail_invalid_type(std::string_view found, std::string_view expected, YamlMark mark);
  bool fail_tagged(YamlMark mark) { return fail(std::string(kYamlTaggedScalar), mark); }
  bool fail_non_finite(std::string_view text, YamlMark mark) {
    return fail(protocol::format_message(kYamlNonFinite, {text}), mark);
  }

 private:
  struct Walk;
  struct Frame;
  bool open(YamlNodeKind kind, bool skipping);
  bool read_complex_key(std::string* signature);
  bool read_merge_value(std::size_t frame_index);
  bool read_json(protocol::JsonValue* out);
  bool read_unsigned(std::uint64_t max, std::string_view type_name, std::uint64_t* out);

  std::unique_ptr<YamlEventSource> source_;
  std::unique_ptr<Walk> walk_;
  const BinaryScalarTable* table_ = nullptr;
  std::vector<bool> copied_;  // per table entry: a copy was made as a text
  YamlError error_;
  bool failed_ = false;
};

}  // namespace tavrolink::cassette::format

#endif  // TAVROLINK_CASSETTE_FORMAT_YAML_READER_H_
