// The parsed form of one TOML document: a tree of values, each with the
// byte span of the text it was read from, so that readers of the tree can
// report where a value of the wrong kind stands.
//
// Every value of a tree lives in the arena of its TomlDocument (the elements
// of arrays of tables in its pool for growing storage), which frees the
// whole tree at once (a tree of a large cassette holds hundreds of
// thousands of small blocks; freeing them one by one cost as much as
// parsing). Spans are offsets into the document text that was parsed
// (after a skipped byte-order mark) and mean nothing without it. One tree
// may be read by many threads at once.
#ifndef TAVROLINK_CASSETTE_FORMAT_TOML_TOML_VALUE_H_
#define TAVROLINK_CASSETTE_FORMAT_TOML_TOML_VALUE_H_

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

namespace tavrolink::cassette::format_toml {

// Byte offsets [start, end) into the parsed text.
struct TomlSpan {
  std::size_t start = 0;
  std::size_t end = 0;
};

enum class TomlType : std::uint8_t {
  String,
  Integer,
  Float,
  Boolean,
  OffsetDateTime,  // 1979-05-27T07:32:00Z, 1979-05-27T00:32:00-07:00
  LocalDateTime,   // 1979-05-27T07:32:00
  LocalDate,       // 1979-05-27
  LocalTime,       // 07:32:00
  Array,
  Table,
};

// How a table came to exist; decides which later definitions may add to it.
enum class TomlTableOrigin : std::uint8_t {
  Implicit,  // a parent named in a [header] path, not yet defined itself
  Header,    // defined by a [header] or as an element of [[header]]
  Dotted,    // created by a dotted key of a key/value line
  Inline,    // an inline table { ... }: closed once written
};

struct TomlEntry;
struct TomlValue;

// Texts of the tree: views into the parsed text (texts without escapes) or
// into the document's arena.
using TomlString = std::string_view;

// The keys of a table in document order, each once.
//
// Lookup scans small tables and uses an open-addressing index of entry
// positions, keyed by a per-process seeded hash, once a table has more than
// kIndexThreshold entries, so hostile key sets cannot force quadratic work.
class TomlTable {
 public:
  static constexpr std::size_t kIndexThreshold = 8;
  static constexpr std::size_t kFirstCapacity = 5;

  explicit TomlTable(std::pmr::memory_resource* arena);  // defined below TomlEntry

  const std::pmr::vector<TomlEntry>& entries() const { return entries_; }
  std::pmr::vector<TomlEntry>& entries() { return entries_; }
  std::size_t size() const;  // defined below, where TomlEntry is complete

  // Position of the entry under `key`, or size() when absent.
  std::size_t find(std::string_view key) const;
  // Appends an entry and returns its position.
  // Precondition: find(key) == size(); `value` uses this table's arena.
  std::size_t append(TomlString key, TomlValue value);

  // Removes every entry, keeping the storage for new ones.
  void clear();  // defined below TomlEntry

  TomlTableOrigin origin = TomlTableOrigin::Header;
  // The parser's note of what readers will read of this table.
  std::uint8_t role = 0;
  // The entries the first append makes room for.
  std::uint8_t first_capacity = kFirstCapacity;

 private:
  std::uint8_t slot_bits_ = 0;  // the index has 1 << slot_bits_ slots; 0: no index

 public:
  // For Dotted tables: the section (or inline table) whose lines created it;
  // only lines of that section may add to it with dotted keys.
  std::uint32_t section = 0;

 private:
  void index_last();
  void rebuild_index();
  std::size_t slot_count() const { return slot_bits_ == 0 ? 0 : std::size_t{1} << slot_bits_; }

  std::pmr::vector<TomlEntry> entries_;
  // The index, in the arena of the entries (a bare pointer keeps tables
  // small); null while the table is small.
  std::uint32_t* slots_ = nullptr;
};

// An integer held by magnitude and sign, wide enough for every integer that
// fits 128 bits signed or unsigned; the parser refuses wider ones.
struct TomlInteger {
  unsigned __int128 magnitude = 0;
  bool negative = false;

  // Whether the value fits a signed 64-bit integer.
  bool fits_i64() const;
  // Whether the value fits a signed 128-bit integer.
  bool fits_i128() const;
  // The value; precondition: fits_i64().
  std::int64_t as_i64() const;
  // The value in decimal, with "-" when negative.
  std::string decimal() const;
};

// One value, small (a tree holds one per value of the document). The
// payload follows the type: String and the date-times hold text, Integer a
// TomlInteger, Float a double, Boolean a bool, Array the elements and
// Table the table; set it with the setter of the type. The elements of an
// array and a table live in the document's resources and are never
// destroyed on their own; copies of a value share them.
struct TomlValue {
  using Elements = std::pmr::vector<TomlValue>;

  TomlType type = TomlType::Boolean;
  // Arrays only: made of [[header]] sections (an array of tables) rather
  // than written as a value; only these may get more elements later.
  bool table_array = false;

 private:
  bool negative_ = false;  // of an Integer, beside the type to keep the value small

 public:
  TomlSpan span;

  // An empty table or array in `arena`; the elements of the array in
  // `elements` when given (a resource that lives as long as the arena).
  static TomlValue make_table(TomlTableOrigin origin, TomlSpan span,
                              std::pmr::memory_resource* arena);
  static TomlValue make_array(TomlSpan span, bool table_array, std::pmr::memory_resource* arena,
                              std::pmr::memory_resource* elements = nullptr);

  bool is_table() const { return type == TomlType::Table; }
  bool is_array() const { return type == TomlType::Array; }
  bool is_date_time() const {
    return type == TomlType::OffsetDateTime || type == TomlType::LocalDateTime ||
           type == TomlType::LocalDate || type == TomlType::LocalTime;
  }
  // Accessors; each has the precondition that the type matches.
  TomlString text() const { return TomlString(text_.data, text_.size); }
  TomlInteger integer() const {
    return TomlInteger{(static_cast<unsigned __int128>(integer_.high) << 64) | integer_.low,
                       negative_};
  }
  double number() const { return number_; }
  bool boolean() const { return boolean_; }
  const Elements& array() const { return *elements_; }
  Elements& array() { return *elements_; }
  const TomlTable& table() const { return *table_; }
  TomlTable& table() { return *table_; }

  // Setters of the payload; the type is set apart. For date-times the
  // text has "T" and "Z" upper-cased and a blank separator written as "T".
  void set_text(TomlString text) { text_ = Text{text.data(), text.size()}; }
  void set_integer(const TomlInteger& value) {
    integer_ = Integer{static_cast<std::uint64_t>(value.magnitude),
                       static_cast<std::uint64_t>(value.magnitude >> 64)};
    negative_ = value.negative;
  }
  void set_number(double value) { number_ = value; }
  void set_boolean(bool value) { boolean_ = value; }
  // `elements` and `table` live at least as long as the value is read.
  void set_array(Elements* elements) { elements_ = elements; }
  void set_table(TomlTable* table) { table_ = table; }

 private:
  struct Text {
    const char* data;
    std::size_t size;
  };
  // The magnitude in two halves, so that a value needs no 16-byte alignment.
  struct Integer {
    std::uint64_t low;
    std::uint64_t high;
  };
  union {
    Text text_;
    Integer integer_;
    double number_;
    bool boolean_ = false;
    Elements* elements_;
    TomlTable* table_;
  };
};

struct TomlEntry {
  TomlString key;
  TomlValue value;
};

// A parsed document: the arena that holds its tree, and the top-level
// table. Not copyable or movable (the tree points into the arena).
class TomlDocument {
 public:
  TomlDocument() = default;
  TomlDocument(const TomlDocument&) = delete;
  TomlDocument& operator=(const TomlDocument&) = delete;

  std::pmr::memory_resource* arena() { return &arena_; }
  // For storage that grows while the document is read (the elements of an
  // array of tables, which get one more per [[header]]): it takes back what
  // a growing vector gives up, which the arena would keep until the end.
  // Freed whole with the document, like the arena.
  std::pmr::memory_resource* growing() { return &growing_; }
  TomlValue& root() { return root_; }
  const TomlValue& root() const { return root_; }

 private:
  std::pmr::monotonic_buffer_resource arena_;
  std::pmr::unsynchronized_pool_resource growing_;
  TomlValue root_;  // destroyed before the resources
};

inline TomlTable::TomlTable(std::pmr::memory_resource* arena) : entries_(arena) {}
inline std::size_t TomlTable::size() const { return entries_.size(); }
inline void TomlTable::clear() {
  entries_.clear();
  slots_ = nullptr;
  slot_bits_ = 0;
}

}  // namespace tavrolink::cassette::format_toml

#endif  // TAVROLINK_CASSETTE_FORMAT_TOML_TOML_VALUE_H_
