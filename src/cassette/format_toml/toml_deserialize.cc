/*
 * Copies cassette records out of a parsed TOML tree into the record structs, with the first
 * failure reported as a span and a message. read_record drives every record: a table is visited in
 * sorted key order, an array is read by position, and a date-time is rejected as a table with no
 * fields. Each field it recognises goes by its index to a per-record lambda that picks a scalar,
 * header or nested reader. The sink overload of deserialize_toml_cassette hands over each
 * interaction as soon as it is read, and the other overload wraps it with a sink that collects
 * them all. describe_toml_value and format_toml_float build the "found" half of type messages.
 */
#include "cassette/format_toml/toml_deserialize.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

#include "cassette/format_toml/toml_keys.h"
#include "protocol/repr.h"

namespace tavrolink::cassette::format_toml {
namespace {

// Always returns false, so that callers can write `return fail(...)` and stop at the first
// failure; it overwrites any earlier span and message.
bool fail(const TomlValue& at, std::string message, TomlParseError* error) {
  error->span = at.span;
  error->message = std::move(message);
  return false;
}

bool invalid_type(const TomlValue& at, std::string_view expected, TomlParseError* error) {
  return fail(at, "invalid type: " + describe_toml_value(at) + ", expected " + std::string(expected),
              error);
}

// The entries of a table in byte order of their keys. Small tables (all
// the records of a cassette) are sorted in place on the stack.
class SortedEntries {
 public:
  // Only pointers are sorted, so the table itself is untouched. For example, 5 entries use small_
  // and an insertion sort, while 20 entries resize large_ and use std::sort.
  explicit SortedEntries(const TomlTable& table) {
    const std::size_t n = table.size();
    const TomlEntry** items = small_;
    if (n > kSmall) {
      large_.resize(n);
      items = large_.data();
    }
    for (std::size_t i = 0; i < n; ++i) items[i] = &table.entries()[i];
    const auto by_key = [](const TomlEntry* a, const TomlEntry* b) { return a->key < b->key; };
    if (n > kSmall) {
      std::sort(items, items + n, by_key);
    } else {
      for (std::size_t i = 1; i < n; ++i) {
        for (std::size_t j = i; j > 0 && by_key(items[j], items[j - 1]); --j) {
          std::swap(items[j], items[j - 1]);
        }
      }
    }
    view_ = std::span<const TomlEntry*>(items, n);
  }
  // view_ points into this object's own small_ or large_, so a copy would point into the source;
  // copying is deleted for that reason.
  SortedEntries(const SortedEntries&) = delete;
  SortedEntries& operator=(const SortedEntries&) = delete;

  auto begin() const { return view_.begin(); }
  auto end() const { return view_.end(); }

 private:
  static constexpr std::size_t kSmall = 16;
  const TomlEntry* small_[kSmall];
  std::vector<const TomlEntry*> large_;
  std::span<const TomlEntry*> view_;
};

// The most fields a record has (TomlRequest has five).
constexpr std::size_t kMaxFields = 8;

// Reads a record from `value` by the record rules; `read_field(i, v)`
// reads the value of field i of `fields`. `name` is the record's name in
// messages ("TomlRequest").
template <typename ReadField>
bool read_record(const TomlValue& value, std::span<const TomlField> fields, std::string_view name,
                 ReadField read_field, TomlParseError* error) {
  if (value.is_table()) {
    // present is indexed by position in `fields`, and the assert keeps that index inside
    // kMaxFields. Keys that find_field does not know are skipped without any check on their
    // values.
    bool present[kMaxFields] = {};
    assert(fields.size() <= kMaxFields);
    for (const TomlEntry* e : SortedEntries(value.table())) {
      const std::optional<std::size_t> field = find_field(fields, e->key);
      if (!field) continue;
      present[*field] = true;
      if (!read_field(*field, e->value)) return false;
    }
    // Required keys are checked only after every present key has been read, so a wrong type in a
    // present key is reported before a missing key. Missing keys are reported in declared order,
    // first one only.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].required && !present[i]) {
        return fail(value, "missing field `" + std::string(fields[i].key) + "`", error);
      }
    }
    return true;
  }
  if (value.is_array()) {
    const std::pmr::vector<TomlValue>& items = value.array();
    std::size_t required = 0;
    for (const TomlField& f : fields) required += f.required ? 1 : 0;
    // With TomlRequest (5 fields, 2 of them required), an array of 2 items passes and an array of
    // 1 fails with "invalid length 1, expected struct TomlRequest with 5 elements".
    if (items.size() < required) {
      return fail(value,
                  "invalid length " + std::to_string(items.size()) + ", expected struct " +
                      std::string(name) + " with " + std::to_string(fields.size()) + " elements",
                  error);
    }
    // Items past the record's last field are ignored, and fields past the last item keep their
    // reset defaults.
    for (std::size_t i = 0; i < items.size() && i < fields.size(); ++i) {
      if (!read_field(i, items[i])) return false;
    }
    return true;
  }
  if (value.is_date_time()) {
    // Every field table lists a required key first, so this gives the same message an empty table
    // would.
    return fail(value, "missing field `" + std::string(fields[0].key) + "`", error);
  }
  return invalid_type(value, "struct " + std::string(name), error);
}

bool read_string(const TomlValue& value, std::string* out, TomlParseError* error) {
  if (value.type != TomlType::String) return invalid_type(value, "a string", error);
  out->assign(value.text());
  return true;
}

bool read_optional_string(const TomlValue& value, std::optional<std::string>* out,
                          TomlParseError* error) {
  if (value.type != TomlType::String) return invalid_type(value, "a string", error);
  out->emplace(value.text());
  return true;
}

bool read_unsigned(const TomlValue& value, std::uint64_t max, std::string_view type_name,
                   std::uint64_t* out, TomlParseError* error) {
  // Integers outside i64 fail as a wrong type, so the message's description can add " as i128" or
  // " as u128". Values in i64 but out of range fail as values instead: status 70000 or -1 gives
  // "invalid value: integer `70000`, expected u16".
  if (value.type != TomlType::Integer || !value.integer().fits_i64()) {
    return invalid_type(value, type_name, error);
  }
  const std::int64_t v = value.integer().as_i64();
  if (v < 0 || static_cast<std::uint64_t>(v) > max) {
    return fail(value,
                "invalid value: integer `" + std::to_string(v) + "`, expected " +
                    std::string(type_name),
                error);
  }
  *out = static_cast<std::uint64_t>(v);
  return true;
}

bool read_headers(const TomlValue& value, TomlHeaderMap* out, TomlParseError* error) {
  if (!value.is_table()) return invalid_type(value, "a map", error);
  // Cleared first so that only this table's headers remain; a failure part way leaves the entries
  // read so far.
  out->clear();
  for (const TomlEntry* e : SortedEntries(value.table())) {
    if (!e->value.is_array()) return invalid_type(e->value, "a sequence", error);
    std::vector<std::string> values;
    values.reserve(e->value.array().size());
    for (const TomlValue& item : e->value.array()) {
      if (item.type != TomlType::String) return invalid_type(item, "a string", error);
      values.emplace_back(item.text());
    }
    // Keys arrive in ascending order, which is why end() is given as the hint.
    out->emplace_hint(out->end(), std::string(e->key), std::move(values));
  }
  return true;
}

bool read_interaction(const TomlValue& value, TomlInteraction* out, TomlParseError* error) {
  return read_record(
      value, kInteractionFields, "TomlInteraction",
      [&](std::size_t field, const TomlValue& v) {
        switch (static_cast<InteractionField>(field)) {
          case InteractionField::Request:
            return deserialize_toml_request(v, &out->request, error);
          case InteractionField::Response:
            return deserialize_toml_response(v, &out->response, error);
          case InteractionField::RecordedAt:
            return read_optional_string(v, &out->recorded_at, error);
        }
        return true;
      },
      error);
}

// Hands each record to `sink` once it is read whole, so that at most one
// record read here is alive at a time.
bool read_interactions(const TomlValue& value, TomlInteractionSink* sink, TomlParseError* error) {
  if (!value.is_array()) return invalid_type(value, "a sequence", error);
  // Told the array length before any element is read; if element k fails, only k records will have
  // been taken.
  sink->expect(value.array().size());
  for (const TomlValue& item : value.array()) {
    // A fresh record for each element, so no field carries over from the previous one.
    TomlInteraction record;
    if (!read_interaction(item, &record, error)) return false;
    sink->take(std::move(record));
  }
  return true;
}

// Keeps every record, for the reader that returns them all.
class CollectingSink final : public TomlInteractionSink {
 public:
  explicit CollectingSink(std::vector<TomlInteraction>* out) : out_(out) {}
  void expect(std::size_t count) override { out_->reserve(count); }
  void take(TomlInteraction record) override { out_->push_back(std::move(record)); }

 private:
  std::vector<TomlInteraction>* out_;
};

}  // namespace

bool deserialize_toml_request(const TomlValue& value, TomlRequest* out, TomlParseError* error) {
  *out = TomlRequest{};
  return read_record(
      value, kRequestFields, "TomlRequest",
      [&](std::size_t field, const TomlValue& v) {
        switch (static_cast<RequestField>(field)) {
          case RequestField::Method: return read_string(v, &out->method, error);
          case RequestField::Uri: return read_string(v, &out->uri, error);
          case RequestField::Headers: return read_headers(v, &out->headers, error);
          case RequestField::BodyType: return read_string(v, &out->body_type, error);
          case RequestField::BodyContent: return read_optional_string(v, &out->body_content, error);
        }
        return true;
      },
      error);
}

bool deserialize_toml_response(const TomlValue& value, TomlResponse* out, TomlParseError* error) {
  *out = TomlResponse{};
  return read_record(
      value, kResponseFields, "TomlResponse",
      [&](std::size_t field, const TomlValue& v) {
        switch (static_cast<ResponseField>(field)) {
          case ResponseField::Status: {
            std::uint64_t status = 0;
            // Bounded to 0xFFFF first, so the narrowing cast below cannot wrap.
            if (!read_unsigned(v, 0xFFFF, "u16", &status, error)) return false;
            out->status = static_cast<std::uint16_t>(status);
            return true;
          }
          case ResponseField::Headers: return read_headers(v, &out->headers, error);
          case ResponseField::BodyType: return read_string(v, &out->body_type, error);
          case ResponseField::BodyContent:
            return read_optional_string(v, &out->body_content, error);
        }
        return true;
      },
      error);
}

bool deserialize_toml_cassette(const TomlValue& document, std::uint32_t* version,
                               TomlInteractionSink* sink, TomlParseError* error) {
  *version = TomlCassette{}.version;
  return read_record(
      document, kCassetteFields, "TomlCassette",
      [&](std::size_t field, const TomlValue& v) {
        switch (static_cast<CassetteField>(field)) {
          case CassetteField::Version: {
            std::uint64_t read = 0;
            if (!read_unsigned(v, 0xFFFFFFFFu, "u32", &read, error)) return false;
            *version = static_cast<std::uint32_t>(read);
            return true;
          }
          case CassetteField::Interactions:
            // interactions is optional; when it is absent the sink gets neither expect nor take.
            return read_interactions(v, sink, error);
        }
        return true;
      },
      error);
}

bool deserialize_toml_cassette(const TomlValue& document, TomlCassette* out, TomlParseError* error) {
  *out = TomlCassette{};
  CollectingSink sink(&out->interactions);
  // The collecting sink appends to out->interactions, so records read before a failure stay there.
  return deserialize_toml_cassette(document, &out->version, &sink, error);
}

std::string format_toml_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  // Scientific form with no precision gives the shortest digits that round-trip, for example
  // "1.25e+01" or "1e-04".
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  // from_chars accepts a leading '-' but not '+', so a '+' after the 'e' is stepped over.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exponent);
  // For 0.0001 ("1e-04"), exponent -4 gives "0." followed by three zeros and then "1".
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return out;
  }
  // For 12.5, digits "125" with exponent 1 give int_len 2 and "12.5". For 1e21, digits "1" with
  // int_len 22 are padded with 21 zeros and then ".0". For -0.0, the result is "-0.0".
  const auto int_len = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= int_len) {
    out += digits;
    out.append(int_len - digits.size(), '0');
    out += ".0";
  } else {
    out += digits.substr(0, int_len);
    out.push_back('.');
    out += digits.substr(int_len);
  }
  return out;
}

std::string describe_toml_value(const TomlValue& value) {
  switch (value.type) {
    case TomlType::String:
      return "string " + protocol::quoted(std::string_view(value.text()));
    case TomlType::Integer: {
      const TomlInteger i = value.integer();
      std::string out = "integer `" + i.decimal() + "`";
      // Reached only for integers outside i64; a value that fits i128 gets " as i128", and any
      // other gets " as u128".
      if (!i.fits_i64()) out += i.fits_i128() ? " as i128" : " as u128";
      return out;
    }
    case TomlType::Float:
      return "floating point `" + format_toml_float(value.number()) + "`";
    case TomlType::Boolean:
      return value.boolean() ? "boolean `true`" : "boolean `false`";
    case TomlType::Array:
      return "sequence";
    // Any other type, a table or anything else, is described as "map".
    default:
      return "map";
  }
}

}  // namespace tavrolink::cassette::format_toml
