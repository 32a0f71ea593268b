// Structure of a TOML document: lines, keys, tables, arrays and the rules
// that decide which table a line may add to. The characters of single
// values are read by the scanner (toml_scanner.cc).
//
// Redefinition rules, by the origin of a table (TomlTableOrigin):
// - a [header] may define a table that is absent or Implicit, once;
// - a [header] path may pass through any table but an Inline one, and
//   through an array of tables into its last element;
// - a dotted key may pass through a table that is Implicit (it becomes
//   Dotted) or Dotted by the same section, never through a Header or Inline
//   table or any array;
// - [[header]] appends to an array of tables or creates one where nothing is;
// - a key already present in a table is never defined again.
#include "cassette/format_toml/toml_parser.h"

#include <deque>
#include <vector>

#include "cassette/format_toml/toml_roles_internal.h"
#include "cassette/format_toml/toml_scanner_internal.h"
#include "protocol/utf8.h"

namespace tavrolink::cassette::format_toml {
namespace {

using detail::kEnd;
using detail::Scanner;
using detail::TomlRole;

constexpr std::string_view kNestedTooDeep = "nested deeper than 128 levels";
static_assert(kTomlMaxNesting == 128);

struct KeyPart {
  TomlString text;
  TomlSpan span;
};

TomlRole role_of(const TomlTable& table) { return static_cast<TomlRole>(table.role); }

void set_role(TomlTable& table, TomlRole role) {
  table.role = static_cast<std::uint8_t>(role);
  table.first_capacity = detail::first_capacity(role);
}

// The role of the value under `key` in `table`.
TomlRole child_role(const TomlTable& table, std::string_view key) {
  return detail::table_child_role(role_of(table), key);
}

class Parser {
 public:
  Parser(std::string_view text, TomlParseError* error, std::pmr::memory_resource* arena,
         std::pmr::memory_resource* growing)
      : s_(text, error, arena), arena_(arena), growing_(growing) {}

  bool run(TomlValue* root, TomlKeep keep) {
    if (!check_utf8()) return false;
    *root = TomlValue::make_table(TomlTableOrigin::Header, TomlSpan{0, s_.text().size()}, arena_);
    root_ = &root->table();
    set_role(*root_, keep == TomlKeep::All ? TomlRole::All : TomlRole::Cassette);
    dropped_inline_ = &TomlValue::make_table(TomlTableOrigin::Inline, TomlSpan{}, arena_).table();
    set_role(*dropped_inline_, TomlRole::Skip);
    dropped_array_ = &TomlValue::make_array(TomlSpan{}, false, arena_).array();
    current_ = root_;
    for (;;) {
      s_.skip_blanks();
      if (s_.at_end()) return true;
      const int c = s_.peek();
      if (c == '#') {
        if (!s_.skip_comment()) return false;
      } else if (s_.newline()) {
        continue;
      } else if (c == '[') {
        if (!header()) return false;
      } else if (c == '\r') {
        return s_.fail_here("carriage return without a line feed");
      } else {
        if (!key_value(current_, current_level_, section_)) return false;
      }
      s_.skip_blanks();
      if (!s_.skip_comment()) return false;
      if (s_.at_end()) return true;
      if (!s_.newline()) return s_.fail_here("expected a line break after the value");
    }
  }

 private:
  bool check_utf8() {
    const auto* p = reinterpret_cast<const unsigned char*>(s_.text().data());
    const std::size_t n = s_.text().size();
    std::size_t i = 0;
    for (;;) {
      i = protocol::detail::skip_ascii(p, n, i);
      if (i >= n) return true;
      char32_t cp;
      const int len = protocol::detail::decode_utf8(p + i, n - i, &cp);
      if (len < 0) return s_.fail(i, i + 1, "invalid UTF-8");
      i += static_cast<std::size_t>(len);
    }
  }

  bool simple_key(KeyPart* part) {
    const std::size_t start = s_.pos();
    const int c = s_.peek();
    part->text = TomlString();
    if (c == '"') {
      if (s_.starts_with("\"\"\"")) return s_.fail_here("a multi-line string cannot be a key");
      if (!s_.basic_string(&part->text)) return false;
    } else if (c == '\'') {
      if (s_.starts_with("'''")) return s_.fail_here("a multi-line string cannot be a key");
      if (!s_.literal_string(&part->text)) return false;
    } else {
      std::size_t k = 0;
      while (detail::is_bare_key_char(s_.peek(k))) ++k;
      if (k == 0) return s_.fail_here("expected a key");
      part->text = s_.text().substr(start, k);
      s_.set_pos(start + k);
    }
    part->span = TomlSpan{start, s_.pos()};
    return true;
  }

  // A key of one or more dotted parts; leaves pos after the last part.
  bool key_path(std::vector<KeyPart>* parts) {
    parts->clear();
    for (;;) {
      s_.skip_blanks();
      parts->emplace_back();
      if (!simple_key(&parts->back())) return false;
      s_.skip_blanks();
      if (s_.peek() != '.') return true;
      s_.set_pos(s_.pos() + 1);
    }
  }

  bool too_deep(int level, TomlSpan span) {
    if (level <= kTomlMaxNesting) return false;
    s_.fail(span.start, span.end, std::string(kNestedTooDeep));
    return true;
  }

  bool duplicate(const KeyPart& part) {
    return s_.fail(part.span.start, part.span.end, std::string(kTomlDuplicateKey));
  }

  // `k = v` into `table` (at nesting `level`), dotted parts creating or
  // passing through tables of `section`.
  bool key_value(TomlTable* table, int level, std::uint32_t section) {
    std::vector<KeyPart>& parts = parts_;
    if (!key_path(&parts)) return false;
    if (s_.peek() != '=') return s_.fail_here("expected `=` after the key");
    s_.set_pos(s_.pos() + 1);
    s_.skip_blanks();
    TomlTable* t = table;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      ++level;
      if (too_deep(level, parts[i].span)) return false;
      const std::size_t pos = t->find(parts[i].text);
      if (pos == t->size()) {
        TomlValue v = TomlValue::make_table(TomlTableOrigin::Dotted, parts[i].span, arena_);
        v.table().section = section;
        set_role(v.table(), child_role(*t, parts[i].text));
        const std::size_t at = t->append(parts[i].text, std::move(v));
        t = &t->entries()[at].value.table();
        continue;
      }
      TomlValue& v = t->entries()[pos].value;
      if (!v.is_table()) return duplicate(parts[i]);
      TomlTable& inner = v.table();
      if (inner.origin == TomlTableOrigin::Implicit) {
        inner.origin = TomlTableOrigin::Dotted;
        inner.section = section;
      } else if (inner.origin != TomlTableOrigin::Dotted || inner.section != section) {
        return duplicate(parts[i]);
      }
      t = &inner;
    }
    KeyPart& last = parts.back();
    if (t->find(last.text) != t->size()) return duplicate(last);
    // Inline tables in the value reuse parts_: the key is taken out first.
    const TomlString key = last.text;
    TomlValue v;
    if (!value(&v, level + 1, child_role(*t, key))) return false;
    t->append(std::move(key), std::move(v));
    return true;
  }

  // Skips blanks, line breaks and comments between array elements.
  bool skip_array_space() {
    for (;;) {
      s_.skip_blanks();
      if (s_.peek() == '#') {
        if (!s_.skip_comment()) return false;
      } else if (!s_.newline()) {
        return true;
      }
    }
  }

  // An array of `role`. Elements the readers never reach (all of an array
  // read only by kind, those past a record's fields, those after one that
  // fails reading) are checked and dropped.
  bool array(TomlValue* out, int level, TomlRole role) {
    const std::size_t start = s_.pos();
    if (detail::reads_array(role)) {
      *out = TomlValue::make_array(TomlSpan{start, start + 1}, false, arena_);
    } else {
      *out = TomlValue{};
      out->type = TomlType::Array;
      out->span = TomlSpan{start, start + 1};
      out->set_array(dropped_array_);  // never given elements: all are dropped
    }
    if (too_deep(level, out->span)) return false;
    s_.set_pos(start + 1);
    // The elements are gathered in the scratch of this array's depth and
    // moved into the arena once, at their exact number: a vector growing in
    // the arena would leave each of its smaller buffers behind there.
    if (open_arrays_ == element_scratch_.size()) element_scratch_.emplace_back();
    std::vector<TomlValue>& items = element_scratch_[open_arrays_];
    items.clear();
    const OpenArray open(&open_arrays_);
    bool rest_dropped = !detail::reads_array(role);
    std::size_t index = 0;
    TomlValue dropped;
    for (;;) {
      if (!skip_array_space()) return false;
      if (s_.peek() == ']') break;
      const TomlRole element = rest_dropped ? TomlRole::Skip
                                            : detail::array_element_role(role, index);
      ++index;
      if (element == TomlRole::Skip) {
        if (!value(&dropped, level + 1, TomlRole::Skip)) return false;
      } else {
        items.emplace_back();
        if (!value(&items.back(), level + 1, element)) return false;
        rest_dropped = detail::certainly_fails(role, element, items.back());
      }
      if (!skip_array_space()) return false;
      if (s_.peek() == ',') {
        s_.set_pos(s_.pos() + 1);
        continue;
      }
      if (s_.peek() == ']') break;
      return s_.fail_here("expected `,` or `]` in an array");
    }
    s_.set_pos(s_.pos() + 1);
    out->span.end = s_.pos();
    if (!items.empty()) out->array().assign(items.begin(), items.end());
    if (items.capacity() > kKeptScratchElements) std::vector<TomlValue>().swap(items);
    return true;
  }

  // Counts an array as open for as long as it is read.
  class OpenArray {
   public:
    explicit OpenArray(std::size_t* count) : count_(count) { ++*count_; }
    OpenArray(const OpenArray&) = delete;
    OpenArray& operator=(const OpenArray&) = delete;
    ~OpenArray() { --*count_; }

   private:
    std::size_t* count_;
  };

  // An inline table of `role`. One whose entries the readers never read is
  // built in an arena of its own, only to check its keys, and reads as an
  // empty inline table.
  bool inline_table(TomlValue* out, int level, TomlRole role) {
    const std::size_t start = s_.pos();
    if (detail::reads_table(role)) {
      *out = TomlValue::make_table(TomlTableOrigin::Inline, TomlSpan{start, start + 1}, arena_);
      set_role(out->table(), role);
      return inline_entries(out, level, &out->table());
    }
    out->type = TomlType::Table;
    out->table_array = false;
    out->span = TomlSpan{start, start + 1};
    out->set_table(dropped_inline_);
    std::pmr::monotonic_buffer_resource local;
    TomlTable checked(&local);
    checked.origin = TomlTableOrigin::Inline;
    set_role(checked, TomlRole::Skip);
    std::pmr::memory_resource* const outer = arena_;
    arena_ = &local;
    s_.set_arena(&local);
    const bool ok = inline_entries(out, level, &checked);
    arena_ = outer;
    s_.set_arena(outer);
    return ok;
  }

  // The entries of the inline table that `out` starts, into `table`.
  bool inline_entries(TomlValue* out, int level, TomlTable* table) {
    const std::size_t start = s_.pos();
    if (too_deep(level, out->span)) return false;
    s_.set_pos(start + 1);
    const std::uint32_t section = next_section_++;
    s_.skip_blanks();
    if (s_.peek() != '}') {
      for (;;) {
        if (!key_value(table, level, section)) return false;
        s_.skip_blanks();
        if (s_.peek() == ',') {
          s_.set_pos(s_.pos() + 1);
          continue;
        }
        if (s_.peek() == '}') break;
        return s_.fail_here("expected `,` or `}` in an inline table");
      }
    }
    s_.set_pos(s_.pos() + 1);
    out->span.end = s_.pos();
    return true;
  }

  bool keyword(TomlValue* out, std::string_view word, bool value) {
    const std::size_t start = s_.pos();
    if (!s_.starts_with(word)) return s_.fail_here("expected a value");
    s_.set_pos(start + word.size());
    if (!detail::is_value_end(s_.peek())) return s_.fail_here("expected a value");
    out->type = TomlType::Boolean;
    out->span = TomlSpan{start, s_.pos()};
    out->set_boolean(value);
    return true;
  }

  // One value of `role`; containers get nesting `level`. Texts of values
  // of role Skip are not built.
  bool value(TomlValue* out, int level, TomlRole role) {
    const std::size_t start = s_.pos();
    const int c = s_.peek();
    TomlString text;
    s_.set_keep_values(role != TomlRole::Skip);
    switch (c) {
      case '"':
        if (!(s_.starts_with("\"\"\"") ? s_.multiline_basic_string(&text, true)
                                       : s_.basic_string(&text, true))) {
          return false;
        }
        break;
      case '\'':
        if (!(s_.starts_with("'''") ? s_.multiline_literal_string(&text, true)
                                    : s_.literal_string(&text))) {
          return false;
        }
        break;
      case 't':
        return keyword(out, "true", true);
      case 'f':
        return keyword(out, "false", false);
      case '[':
        return array(out, level, role);
      case '{':
        return inline_table(out, level, role);
      default:
        if (detail::is_digit(c) || c == '+' || c == '-' || c == 'i' || c == 'n') {
          return s_.number_or_date_time(out);
        }
        return s_.fail_here("expected a value");
    }
    out->type = TomlType::String;
    out->span = TomlSpan{start, s_.pos()};
    out->set_text(text);
    return true;
  }

  bool header() {
    const std::size_t start = s_.pos();
    const bool is_array = s_.peek(1) == '[';
    s_.set_pos(start + (is_array ? 2 : 1));
    std::vector<KeyPart>& parts = parts_;
    if (!key_path(&parts)) return false;
    if (is_array ? !s_.starts_with("]]") : s_.peek() != ']') {
      return s_.fail_here(is_array ? "expected `]]` after the table name"
                                   : "expected `]` after the table name");
    }
    s_.set_pos(s_.pos() + (is_array ? 2 : 1));
    const TomlSpan span{start, s_.pos()};
    TomlTable* t = root_;
    int level = 0;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      ++level;
      if (too_deep(level, parts[i].span)) return false;
      const std::size_t pos = t->find(parts[i].text);
      if (pos == t->size()) {
        TomlValue v = TomlValue::make_table(TomlTableOrigin::Implicit, parts[i].span, arena_);
        set_role(v.table(), child_role(*t, parts[i].text));
        const std::size_t at = t->append(parts[i].text, std::move(v));
        t = &t->entries()[at].value.table();
        continue;
      }
      TomlValue& v = t->entries()[pos].value;
      if (v.is_table() && v.table().origin != TomlTableOrigin::Inline) {
        t = &v.table();
      } else if (v.is_array() && v.table_array) {
        ++level;
        t = &v.array().back().table();
      } else {
        return duplicate(parts[i]);
      }
    }
    KeyPart& last = parts.back();
    level += is_array ? 2 : 1;
    if (too_deep(level, last.span)) return false;
    const std::size_t pos = t->find(last.text);
    const TomlRole role = child_role(*t, last.text);
    if (!is_array) {
      if (pos == t->size()) {
        TomlValue v = TomlValue::make_table(TomlTableOrigin::Header, span, arena_);
        set_role(v.table(), role);
        const std::size_t at = t->append(last.text, std::move(v));
        current_ = &t->entries()[at].value.table();
      } else {
        TomlValue& v = t->entries()[pos].value;
        if (!v.is_table() || v.table().origin != TomlTableOrigin::Implicit) return duplicate(last);
        v.table().origin = TomlTableOrigin::Header;
        v.span = span;
        current_ = &v.table();
      }
    } else {
      TomlValue* list;
      if (pos == t->size()) {
        const std::size_t at =
            t->append(last.text, TomlValue::make_array(span, true, arena_, growing_));
        list = &t->entries()[at].value;
      } else {
        list = &t->entries()[pos].value;
        if (!list->is_array() || !list->table_array) return duplicate(last);
      }
      current_ = table_array_element(list, role, span);
    }
    current_level_ = level;
    section_ = next_section_++;
    return true;
  }

  // The table a [[header]] starts in `list`, an array of tables of `role`.
  // Once the readers can reach no further element (see array()), the last
  // element is emptied and used again: only it may get more lines, so the
  // ones before it need not be kept.
  TomlTable* table_array_element(TomlValue* list, TomlRole role, TomlSpan span) {
    std::pmr::vector<TomlValue>& items = list->array();
    bool rest_dropped = !detail::reads_array(role);
    if (!items.empty()) {
      const TomlRole last = role_of(items.back().table());
      rest_dropped = rest_dropped || last == TomlRole::Skip ||
                     detail::certainly_fails(role, last, items.back());
    }
    const TomlRole element =
        rest_dropped ? TomlRole::Skip : detail::array_element_role(role, items.size());
    if (element == TomlRole::Skip && !items.empty() &&
        role_of(items.back().table()) == TomlRole::Skip) {
      TomlValue& reused = items.back();
      reused.span = span;
      reused.table().clear();
      reused.table().origin = TomlTableOrigin::Header;
      return &reused.table();
    }
    items.push_back(TomlValue::make_table(TomlTableOrigin::Header, span, arena_));
    set_role(items.back().table(), element);
    return &items.back().table();
  }

  Scanner s_;
  std::pmr::memory_resource* arena_;
  std::pmr::memory_resource* growing_;  // the document's, for arrays of tables
  // The value of every inline table that is checked and dropped.
  TomlTable* dropped_inline_ = nullptr;
  // The elements of every array whose elements are all dropped: none.
  TomlValue::Elements* dropped_array_ = nullptr;
  TomlTable* root_ = nullptr;
  // The table that key/value lines add to, with its nesting and section.
  TomlTable* current_ = nullptr;
  int current_level_ = 0;
  std::uint32_t section_ = 0;
  std::uint32_t next_section_ = 1;
  // Key parts of the line being read, reused from line to line; a line is
  // done with them before its value (which may hold more keys) is read.
  std::vector<KeyPart> parts_;
  // The elements of each array being read, by how many arrays enclose it
  // (a deque, so that adding a depth moves no scratch in use), and how
  // many arrays are open. A scratch past kKeptScratchElements is freed
  // once its array is done, so that one huge array costs its room once.
  static constexpr std::size_t kKeptScratchElements = 4096;
  std::deque<std::vector<TomlValue>> element_scratch_;
  std::size_t open_arrays_ = 0;
};

}  // namespace

std::string_view strip_byte_order_mark(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  return text.starts_with(kBom) ? text.substr(kBom.size()) : text;
}

bool parse_toml(std::string_view text, TomlDocument* document, TomlParseError* error,
                TomlKeep keep) {
  Parser parser(text, error, document->arena(), document->growing());
  return parser.run(&document->root(), keep);
}

}  // namespace tavrolink::cassette::format_toml
