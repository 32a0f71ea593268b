/*
 * Tests parse_toml on its own and in its cassette keep mode. Single values are wrapped as `a =
 * ...`, parsed into a TomlDocument, and read back from the first root entry. Refused input is
 * checked by the TomlParseError message and the byte offset where its span starts. Two tests run
 * with TomlKeep::CassetteRecords. One checks that deserialize_toml_cassette gives the same
 * records, or the same failure and span, as it does with TomlKeep::All. The other checks how many
 * elements the containers the records never read still hold.
 */
#include "cassette/format_toml/toml_parser.h"

#include "cassette/format_toml/toml_deserialize.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrolink::cassette::format_toml {
namespace {

// One row per string spelling: basic, literal and both multi-line forms, with the bytes the parsed
// text must hold.
struct TextRow {
  std::string toml;  // the value of `a`
  std::string expected;
};

TEST(TomlParser, StringTexts) {
  // The `\x` escape takes exactly two hex digits and names a code point that is written out as
  // UTF-8 rather than as a raw byte, so four escapes yield six bytes. A multi-line string drops a
  // line break right after its opening delimiter and turns CRLF into LF. A backslash ending a line
  // drops every following space and line break, even with spaces between it and the break. Up to
  // two quotes before the closing delimiter belong to the text.
  const std::vector<TextRow> rows = {
      {R"("plain")", "plain"},
      {R"("\b\t\n\f\r\"\\")", "\b\t\n\f\r\"\\"},
      {R"("\e[0m")", "\x1B[0m"},
      {R"("\x41\x00\xff\xE9")", std::string("A\0\xC3\xBF\xC3\xA9", 6)},
      {R"("\u00e9\U0001F600")", "\xC3\xA9\xF0\x9F\x98\x80"},
      {R"('C:\path\n')", "C:\\path\\n"},
      {"\"\"\"\nfirst\nsecond\"\"\"", "first\nsecond"},
      {"\"\"\"\r\nwindows\r\nlines\r\n\"\"\"", "windows\nlines\n"},
      {"\"\"\"one \\\n    two \\  \n\n  three\"\"\"", "one two three"},
      {"\"\"\"ends with quotes\"\"\"\"\"", "ends with quotes\"\""},
      {"\"\"\"\\e\\x21\"\"\"", "\x1B!"},
      {"'''\nraw \\n '' text'''''", "raw \\n '' text''"},
      {"'''a\r\nb'''", "a\nb"},
      {"\"\"", ""},
      {"''", ""},
      {"\"caf\xC3\xA9\"", "caf\xC3\xA9"},
  };
  for (const TextRow& row : rows) {
    TomlDocument doc;
    TomlParseError error;
    // The prefix makes every row a one-key document, so its value is entry 0 of the root table.
    const std::string text = "a = " + row.toml;
    // ASSERT leaves the whole test, so a row that fails to parse also stops the rows after it.
    ASSERT_TRUE(parse_toml(text, &doc, &error)) << row.toml << ": " << error.message;
    const TomlValue& v = doc.root().table().entries().at(0).value;
    // ASSERT, so text() is only reached for a value of string type.
    ASSERT_EQ(v.type, TomlType::String) << row.toml;
    EXPECT_EQ(v.text(), row.expected) << row.toml;
  }
}

// decimal is the value in base ten as integer().decimal() prints it; fits_i64 says whether it lies
// in the signed 64-bit range.
struct IntegerRow {
  std::string toml;
  std::string decimal;
  bool fits_i64;
};

TEST(TomlParser, Integers) {
  // -0 prints as 0, and underscores and mixed-case hex digits are accepted. The largest i64 still
  // fits, while one more parses but no longer fits. Values down to -2^127 and up to 2^128 - 1
  // still parse and keep their exact decimal text.
  const std::vector<IntegerRow> rows = {
      {"0", "0", true},
      {"+17", "17", true},
      {"-0", "0", true},
      {"1_000", "1000", true},
      {"0xDEAD_beef", "3735928559", true},
      {"0o755", "493", true},
      {"0b1101", "13", true},
      {"9223372036854775807", "9223372036854775807", true},
      {"-9223372036854775808", "-9223372036854775808", true},
      {"9223372036854775808", "9223372036854775808", false},
      {"-170141183460469231731687303715884105728", "-170141183460469231731687303715884105728",
       false},
      {"340282366920938463463374607431768211455", "340282366920938463463374607431768211455",
       false},
  };
  for (const IntegerRow& row : rows) {
    TomlDocument doc;
    TomlParseError error;
    ASSERT_TRUE(parse_toml("a = " + row.toml, &doc, &error)) << row.toml << ": " << error.message;
    const TomlValue& v = doc.root().table().entries().at(0).value;
    ASSERT_EQ(v.type, TomlType::Integer) << row.toml;
    // The decimal text is compared rather than a native integer, because values past i64 have no
    // such form here.
    EXPECT_EQ(v.integer().decimal(), row.decimal) << row.toml;
    EXPECT_EQ(v.integer().fits_i64(), row.fits_i64) << row.toml;
  }
}

// Each row pins both the message and where the error was found.
struct ErrorRow {
  std::string text;
  std::string message;
  std::size_t start;  // byte offset of the reported span
};

TEST(TomlParser, Refused) {
  // "[k" plus 128 ".k" gives 129 parts, one past the limit. The 129th `k` sits at 1 + 2 * 128 =
  // 257, the offset its row expects.
  std::string deep_header = "[k";  // 129 parts
  for (int i = 0; i < 128; ++i) deep_header += ".k";
  deep_header += "]";
  // Duplicates are reported at the repeated key; for a dotted key that is its last part, so 10 in
  // "a.b = 1\na.b = 2" is the second `b`. Escape errors point at the backslash (5), unterminated
  // strings at the opening quote (4), and number and date-time errors at the start of the value
  // (4). A CR right after a value gives the line-break message at 5, while a lone CR on its own
  // line gives the carriage-return message at 6.
  const std::vector<ErrorRow> rows = {
      {"a = 1\na = 2", "duplicate key", 6},
      {"a.b = 1\na.b = 2", "duplicate key", 10},
      {"[t]\n[t]", "duplicate key", 5},
      {"a = \"\\q\"", "invalid escape sequence", 5},
      {"a = \"\\x4\"", "invalid escape sequence", 5},
      {"a = \"\\uD800\"", "escape is not a Unicode scalar value", 5},
      {"a = \"open", "unterminated string", 4},
      {"a = 'line\nbreak'", "unterminated string", 4},
      {"a = \"\x01\"", "control character in a string", 5},
      {"a = \"\xFF\"", "invalid UTF-8", 5},
      {"a = \"\xED\xA0\x80\"", "invalid UTF-8", 5},
      {"a = 1 b = 2", "expected a line break after the value", 6},
      {"a = 01", "invalid number", 4},
      {"a = 1__0", "invalid number", 4},
      {"a = 1.", "invalid number", 4},
      {"a = 0x", "invalid integer", 4},
      {"a = 0x1_0000_0000_0000_0000_0000_0000_0000_0000", "integer number overflowed", 4},
      {"a = -170141183460469231731687303715884105729", "integer number overflowed", 4},
      {"a = 2023-02-29", "invalid date-time", 4},
      {"a = 12:60:00", "invalid date-time", 4},
      {"a = 1979-05-27T07:32", "invalid date-time", 4},
      {"a = {b = 1,}", "expected a key", 11},
      {"a = {b = 1\n}", "expected `,` or `}` in an inline table", 10},
      {"a = [1 2]", "expected `,` or `]` in an array", 7},
      {"a = " + [] {
         // 129 unclosed "{b = " openers of 5 bytes each after the 4-byte "a = ", so the 129th
         // brace, the one past the limit, starts at 4 + 5 * 128.
         std::string v;
         for (int i = 0; i < 129; ++i) v += "{b = ";
         return v;
       }(),
       "nested deeper than 128 levels", 4 + 5 * 128},
      {deep_header, "nested deeper than 128 levels", 257},
      {"a = 1\r", "expected a line break after the value", 5},
      {"a = 1\n\r", "carriage return without a line feed", 6},
      {"# comment \x7F", "control character in a comment", 10},
  };
  for (const ErrorRow& row : rows) {
    TomlDocument doc;
    TomlParseError error;
    ASSERT_FALSE(parse_toml(row.text, &doc, &error)) << row.text;
    EXPECT_EQ(error.message, row.message) << row.text;
    EXPECT_EQ(error.span.start, row.start) << row.text;
    // Every reported span covers at least one byte.
    EXPECT_GT(error.span.end, error.span.start) << row.text;
  }
}

}  // namespace
}  // namespace tavrolink::cassette::format_toml

namespace tavrolink::cassette::format_toml {
namespace {

// The records read from `text` parsed with `keep`, or the failure.
std::string read_records(const std::string& text, TomlKeep keep, TomlCassette* records) {
  TomlDocument doc;
  TomlParseError error;
  // Both stages write into the same error, and deserialization runs only once parsing has
  // succeeded. The message and span therefore come from whichever stage failed.
  if (!parse_toml(text, &doc, &error, keep) ||
      !deserialize_toml_cassette(doc.root(), records, &error)) {
    // The span is part of the returned text, so comparing two results also compares where the
    // failure was found.
    return error.message + " at " + std::to_string(error.span.start) + ".." +
           std::to_string(error.span.end);
  }
  return "ok";
}

// A tree that keeps only what the records read gives the records, or the
// failure, of the whole tree: documents that drop values in every way.
TEST(TomlParser, CassetteRecordsReadAsTheWholeTree) {
  // The smallest request and response inline tables that hold every required field.
  const std::string kRequest = "request = {method = \"GET\", uri = \"/\"}\n";
  const std::string kResponse = "response = {status = 200}\n";
  // One interaction as an array-of-tables section; it is repeated or followed by subtables to
  // build longer documents.
  const std::string kOne = "[[interactions]]\n" + kRequest + kResponse;
  // Many rows must fail: through duplicates, bad escapes, bad dates, depth or wrong types. Each
  // one checks that dropping values in CassetteRecords mode still finds the same failure at the
  // same span as parsing everything.
  const std::vector<std::string> rows = {
      // Keys no record defines: dropped, still checked.
      "version = 1\nx = [1, \"a\\n\", {a = 1}, [[]], 1979-05-27]\n",
      "version = 1\nx = 1\nx = 2\n",
      "version = 1\nx = {a = 1, a = 2}\n",
      "version = 1\nx = {a.b = 1, a.c = \"\\u0041\"}\n",
      "version = 1\nx = {a.b = 1, a = 2}\n",
      "version = 1\nx = {a = {}, a.b = 1}\n",
      "version = 1\nx = {\"\\u0041\" = 1, \"\\u0042\" = 2}\n",
      "version = 1\nx = {\"\\u0041\" = 1, A = 2}\n",
      "version = 1\nx = {a = 1}\n[x.b]\n",
      "version = 1\nx = {a = 1}\nx.b = 2\n",
      "version = 1\nx = [\"\\q\"]\n",
      "version = 1\nx = [1979-13-01]\n",
      "version = 1\nx = " + std::string(129, '[') + std::string(129, ']') + "\n",
      "version = 1\nx = [" + std::string(127, '[') + std::string(127, ']') + "]\n",
      "version = 1\n[x]\na = 1\n[x]\n",
      "version = 1\n[x]\na = 1\na = 2\n",
      "version = 1\n[[x]]\na = 1\n[[x]]\na = 1\n[x.b]\nc = 1\n[[x]]\n[x.b]\n",
      "version = 1\n[[x]]\n[x.b]\n[x.b]\n",
      "version = 1\n[[x]]\na.b = 1\n[[x]]\na.b = 1\na.b = 2\n",
      "version = 1\n[x.y]\n[x]\n[x]\n",
      // Unknown keys inside the records.
      "version = 1\n" + kOne + "x = [1, 2]\n[interactions.request.x]\ny = 1\n",
      "version = 1\n[[interactions]]\nrequest = {method = \"GET\", uri = \"/\", x = {a = 1, a = 2}}\n" +
          kResponse,
      // Containers where a string or an integer stands.
      "version = [1, 2]\n",
      "version = {a = [1]}\n",
      "version = 1\n[[interactions]]\nrequest = {method = [\"GET\"], uri = \"/\"}\n" + kResponse,
      "version = 1\n[[interactions]]\nrecorded_at = {a = 1}\n" + kRequest + kResponse,
      "version = 1\n" + kOne + "[interactions.response.status]\na = 1\n",
      "version = 1\n" + kOne + "[[interactions.response.status]]\n[[interactions.response.status]]\n",
      // Records as arrays: elements past the fields are dropped.
      "version = 1\ninteractions = [[[\"GET\", \"/\", {}, \"text\", \"x\", 1, [2]], [200], \"t\", 4]]\n",
      "version = 1\ninteractions = [[[\"GET\"], [200]]]\n",
      "version = 1\ninteractions = [[]]\n",
      "[1, 2]\n",
      // After an element that fails reading, the rest of the array is dropped.
      "version = 1\ninteractions = [1, 2, {a = 1, a = 2}]\n",
      "version = 1\ninteractions = [1, 2, {a = 1}]\n",
      "version = 1\ninteractions = [1979-05-27, {}]\n",
      "version = 1\ninteractions = [[], [\"\\u00\"]]\n",
      "version = 1\ninteractions = [{request = {}}, 1]\n",
      "version = 1\n" + kOne + "[interactions.request.headers]\na = [\"x\", 1, \"y\"]\nb = [2]\n",
      "version = 1\n" + kOne + "[interactions.request.headers]\na = [\"x\", \"y\"]\nb = 1\n",
      "version = 1\n" + kOne + "[[interactions.request.headers.a]]\n[[interactions.request.headers.a]]\n",
      "version = 1\n" + kOne + "[interactions.request.headers]\na = {b = 1}\n",
      // Whole cassettes.
      "version = 1\n" + kOne + kOne + "recorded_at = \"t\"\n",
      "version = 1\n" + kOne + "[interactions.request.headers]\nAccept = [\"a\\tb\", 'c']\n" +
          "[interactions.response.headers]\nX = []\n",
      "version = 4294967296\n" + kOne,
      "interactions = []\n",
  };
  for (const std::string& text : rows) {
    TomlCassette whole, kept;
    const std::string a = read_records(text, TomlKeep::All, &whole);
    // Each mode gets its own records, so the two results never share state.
    const std::string b = read_records(text, TomlKeep::CassetteRecords, &kept);
    // Messages are compared first, so a failure in only one mode shows up as a mismatch here.
    EXPECT_EQ(b, a) << text;
    if (a == "ok" && b == "ok") {
      // Records are compared only when both modes succeeded, since a failed read leaves them
      // unspecified for this test.
      EXPECT_EQ(kept, whole) << text;
    }
  }
}

}  // namespace
}  // namespace tavrolink::cassette::format_toml

namespace tavrolink::cassette::format_toml {
namespace {

// What the records never read is dropped from the tree, so that hostile
// documents of many small values cost no memory per value: the container
// stays, with its type and span, and without its elements.
TEST(TomlParser, CassetteRecordsDropWhatIsNeverRead) {
  struct Row {
    std::string text;
    std::string key;       // a key of the top-level table
    std::size_t elements;  // what its array keeps
  };
  // Arrays under keys the records never read keep no elements, and that includes `version`, which
  // is read as an integer, not an array. In the `interactions` rows the count runs up to and
  // including the first element that is not a table: 1 of [1, 1, 1] and 3 of [{}, {}, 1, {}, {}].
  // An array of tables under an unknown key keeps one element.
  const std::vector<Row> rows = {
      {"x = [1, 1, 1, 1]\n", "x", 0},
      {"x = [{}, {}, {a = [1]}]\n", "x", 0},
      {"x = [\"\", \"\\n\", '']\n", "x", 0},
      {"version = [1, 2]\n", "version", 0},
      {"interactions = [1, 1, 1]\n", "interactions", 1},
      {"interactions = [{}, {}, 1, {}, {}]\n", "interactions", 3},
      {"[[x]]\n[[x]]\n[[x]]\n", "x", 1},
  };
  for (const Row& row : rows) {
    TomlDocument doc;
    TomlParseError error;
    // ASSERT, since every row is a document that parses.
    ASSERT_TRUE(parse_toml(row.text, &doc, &error, TomlKeep::CassetteRecords))
        << row.text << ": " << error.message;
    const TomlTable& root = doc.root().table();
    // find gives an index, which is at least size() when the key is absent; hence the ASSERT_LT
    // before the entry is read.
    const std::size_t at = root.find(row.key);
    ASSERT_LT(at, root.size()) << row.text;
    const TomlValue& v = root.entries()[at].value;
    // The dropped array keeps its type, so later type checks on it still see an array.
    ASSERT_TRUE(v.is_array()) << row.text;
    EXPECT_EQ(v.array().size(), row.elements) << row.text;
  }
  // Inline tables nobody reads keep no entries; texts nobody reads are
  // not built.
  TomlDocument doc;
  TomlParseError error;
  // Both keys are unknown to the records: `x` is an inline table with a nested table, and `y` is a
  // string whose escape is valid.
  ASSERT_TRUE(parse_toml("x = {a = 1, b = {c = 2}}\ny = \"\\u0041\"\n", &doc, &error,
                         TomlKeep::CassetteRecords));
  EXPECT_EQ(doc.root().table().entries()[0].value.table().size(), 0u);
  // The string is empty because its text was never built, not because the escape failed.
  EXPECT_EQ(doc.root().table().entries()[1].value.text(), "");
}

}  // namespace
}  // namespace tavrolink::cassette::format_toml
