// The document reader: reading rules, tags, merge keys, repeated keys,
// aliases, the budget and error positions.
#include "cassette/format/yaml_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/json_value.h"

namespace tavrolink::cassette::format {
namespace {

// The document read whole as a JSON value (compact), or "error: " and the
// rendered error.
std::string read_json(std::string_view text) {
  // Each step runs only if the one before it succeeded, so the first failing step decides the
  // error. Ending the document also catches a second document after the first.
  YamlReader r(text);
  protocol::JsonValue v;
  if (r.begin_document() && r.next_json_value(&v) && r.end_document()) {
    return protocol::to_json(v);
  }
  // Reached only after a step returned false, so `r.error()` holds that step's error. `render`
  // adds " at line L column C" only when the mark is set.
  return "error: " + r.error().render();
}

// The document skipped whole: "ok" or "error: " and the rendered error.
std::string skip(std::string_view text) {
  YamlReader r(text);
  // `skip_map_value` walks the value without building it, but still checks for repeated keys. That
  // includes collection keys, which `read_json`'s key rule refuses before any comparison.
  if (r.begin_document() && r.skip_map_value() && r.end_document()) return "ok";
  return "error: " + r.error().render();
}

struct Row {
  const char* text;
  const char* expected;
};

// Only `true` and `false` in any case are booleans; yes, on, y, n and off stay text. A leading
// zero makes 0200 a float (200.0), and 2^64 is one past the u64 range, so it becomes a float too.
// `!!str`, `!` and `!!null` override the plain reading. An unknown local tag such as `!custom`
// falls back to the plain reading, so 42 stays a number. `!!binary` and `!binary` decode base64
// into text.
TEST(YamlReader, ResolvesScalarsByTheReadingRules) {
  const Row rows[] = {
      {"[True, FALSE, yes, on, y, n, off]", R"([true,false,"yes","on","y","n","off"])"},
      {"[0x1F, -0b11, 0o17, +5, -0, 1_000]", "[31,-3,15,5,0,1000]"},
      {"[0200, 1e3, .5, 1.50, 18446744073709551616]",
       "[200.0,1000.0,0.5,1.5,1.8446744073709552e19]"},
      {"[inf, nan, 0x, 1__0]", R"(["inf","nan","0x","1__0"])"},
      {"[~, null, NULL, nUlL, '', \"null\"]", R"([null,null,null,null,"","null"])"},
      {"['42', \"true\", !!str 42, ! 42, !!str ~, !!null x, !!null '']",
       R"(["42","true","42","42",null,null,null])"},
      {"[!custom 42, !!binary aGk=, !binary 'aGk=']", R"([42,"hi","hi"])"},
      {"a: |\n  x\nb: >-\n  y\n  z\n", R"({"a":"x\n","b":"y z"})"},
      {"{b: 1, a: [true, x, ~]}", R"({"b":1,"a":[true,"x",null]})"},
      {"{? a : 1, 2: two, true: t}", R"({"a":1,"2":"two","true":"t"})"},
      {"key: value\n", R"({"key":"value"})"},
      {"!!binary |\n  aGVs\n  bG8=\n", R"("hello")"},
  };
  // A failing row prints its input, which names the row among the dozen.
  for (const Row& row : rows) EXPECT_EQ(read_json(row.text), row.expected) << row.text;
}

TEST(YamlReader, RefusesWhatTheRulesRefuse) {
  const Row rows[] = {
      {"[.inf]", "error: non-finite float `.inf` rejected by reject_non_finite_typeless_float at "
                 "line 1 column 2"},
      {"a: -.NaN", "error: non-finite float `-.NaN` rejected by reject_non_finite_typeless_float "
                   "at line 1 column 4"},
      {"[!!int 5]", "error: cannot deserialize tagged scalar into string at line 1 column 2"},
      {"a: !int '5'", "error: cannot deserialize tagged scalar into string at line 1 column 4"},
      {"a: !<tag:yaml.org,2002:float> 1", "error: cannot deserialize tagged scalar into string "
                                          "at line 1 column 4"},
      {"a: !!timestamp 2001-01-01", "error: cannot deserialize tagged scalar into string at line "
                                    "1 column 4"},
      {"a: !!binary '%%'", "error: invalid !!binary base64 at line 1 column 4"},
      {"a: !!binary /w==", "error: !!binary scalar is not valid UTF-8 at line 1 column 4"},
      {"~: 1", "error: invalid type: null, expected a string (a null cannot be read into a "
               "string; use an optional string for a field that may be null) at line 1 column 1"},
      {"!!int 1: x", "error: cannot deserialize tagged scalar into string at line 1 column 1"},
      {"[a, b]: x", "error: unexpected end of input at line 1 column 1"},
      {"", "error: unexpected end of input at line 1 column 1"},
      {"# only a comment\n", "error: unexpected end of input at line 2 column 1"},
      {"a: 1\n---\nb: 2\n",
       "error: multiple YAML documents detected; a cassette file holds exactly one document, "
       "read a stream of documents one at a time at line 2 column 1"},
      {"a: [1, 2\n", "error: did not find expected ',' or ']' while parsing a flow sequence at "
                     "line 2 column 1"},
      {"a: b: c", "error: mapping values are not allowed in this context at line 1 column 5"},
      {"a: *x", "error: unknown anchor `x` referenced by an alias at line 1 column 4"},
      {"a: &x [1, *x]", "error: alias `x` refers to the node that contains it at line 1 column 11"},
  };
  for (const Row& row : rows) EXPECT_EQ(read_json(row.text), row.expected) << row.text;
}

// Plain, quoted and `!!str` spellings of `a` count as the same key. The message names the key only
// when it is text, so the `!!binary` row has no name.
TEST(YamlReader, RefusesRepeatedKeysInEveryMapping) {
  const Row rows[] = {
      {"a: 1\na: 2", "error: duplicate mapping key: a, set DuplicateKeyPolicy in Options if "
                     "acceptable at line 2 column 1"},
      {"a: 1\n'a': 2", "error: duplicate mapping key: a, set DuplicateKeyPolicy in Options if "
                       "acceptable at line 2 column 1"},
      {"a: 1\n!!str a: 2", "error: duplicate mapping key: a, set DuplicateKeyPolicy in Options if "
                           "acceptable at line 2 column 1"},
      {"x: {a: 1, b: {c: 1, c: 2}}", "error: duplicate mapping key: c, set DuplicateKeyPolicy in "
                                     "Options if acceptable at line 1 column 21"},
      {"!!binary aGk=: 1\n!!binary aGk=: 2", "error: duplicate mapping key, set "
                                             "DuplicateKeyPolicy in Options if acceptable at line "
                                             "2 column 1"},
  };
  for (const Row& row : rows) EXPECT_EQ(read_json(row.text), row.expected) << row.text;
  // Collections used as keys are compared whole (only a skipped mapping can
  // hold them: the key rule refuses them elsewhere).
  EXPECT_EQ(skip("? [a]\n: 1\n? [a]\n: 2"),
            "error: duplicate mapping key, set DuplicateKeyPolicy in Options if acceptable at "
            "line 3 column 3");
  // `[a]` and `[b]` differ whole, so this mapping holds no repeat.
  EXPECT_EQ(skip("? [a]\n: 1\n? [b]\n: 2"), "ok");
  // Keys that differ by tag or text are different keys; the same key in two
  // mappings is no repeat.
  EXPECT_EQ(read_json("a: 1\n!note a: 2"), R"({"a":1})");  // the JSON object keeps the first
  EXPECT_EQ(read_json("{x: {a: 1}, y: {a: 2}}"), R"({"x":{"a":1},"y":{"a":2}})");
  // A skipped value is read for its repeated keys too.
  EXPECT_EQ(skip("x: [{a: 1, a: 2}]"),
            "error: duplicate mapping key: a, set DuplicateKeyPolicy in Options if acceptable at "
            "line 1 column 12");
  // Keys of more than sixteen entries go through the hash set.
  std::string many = "{";
  // 40 entries k0..k39, with z or k3 as the 41st, so the set passes sixteen keys. The k3 repeat
  // must be found after the switch to the hash set.
  for (int i = 0; i < 40; ++i) many += "k" + std::to_string(i) + ": 1, ";
  EXPECT_EQ(skip(many + "z: 1}"), "ok");
  // Only the first 40 characters are compared, so the test does not depend on the column, which
  // moves with the length of `many`.
  EXPECT_EQ(skip(many + "k3: 2}").substr(0, 40), "error: duplicate mapping key: k3, set Du");
}

// The mapping's own entries win wherever the `<<` key stands. Merged entries are appended after
// them, so `{<<: {a: 1}, b: 2}` gives b before a. Across a sequence of merges the earlier mapping
// wins: a comes from *p as 1, not from *q as 2. A null or empty merge value adds nothing.
TEST(YamlReader, MergeKeysBringInEntriesAfterTheOwnOnes) {
  const Row rows[] = {
      {"base: &b {a: 1, b: 2}\nx: {<<: *b, a: 3}", R"({"base":{"a":1,"b":2},"x":{"a":3,"b":2}})"},
      {"base: &b {a: 1, b: 2}\nx: {a: 3, <<: *b}", R"({"base":{"a":1,"b":2},"x":{"a":3,"b":2}})"},
      {"p: &p {a: 1}\nq: &q {a: 2, b: 2}\nx: {<<: [*p, *q], c: 3}",
       R"({"p":{"a":1},"q":{"a":2,"b":2},"x":{"c":3,"a":1,"b":2}})"},
      {"x: {<<: {a: 1}, b: 2}", R"({"x":{"b":2,"a":1}})"},
      {"x: {<<: ~, b: 2}", R"({"x":{"b":2}})"},
      {"x: {<<: , b: 2}", R"({"x":{"b":2}})"},
      // A merged mapping's own merge comes before the next merged mapping.
      {"n: &n {a: n, z: n}\nm: &m {<<: *n, b: m}\no: &o {a: o, c: o}\nx: {<<: [*m, *o]}",
       R"({"n":{"a":"n","z":"n"},"m":{"b":"m","a":"n","z":"n"},"o":{"a":"o","c":"o"},)"
       R"("x":{"b":"m","a":"n","z":"n","c":"o"}})"},
      // A quoted or tagged "<<" is an ordinary key.
      {"x: {'<<': 1}", R"({"x":{"<<":1}})"},
  };
  for (const Row& row : rows) EXPECT_EQ(read_json(row.text), row.expected) << row.text;
  // The second row's column 18 points at the scalar 5 inside the sequence, not at the sequence. A
  // repeat inside a merged mapping is still refused. Two unquoted `<<` keys are an ordinary
  // repeated key.
  const Row errors[] = {
      {"x: {<<: 5}", "error: YAML merge value must be mapping or sequence of mappings at line 1 "
                     "column 9"},
      {"x: {<<: [{a: 1}, 5]}", "error: YAML merge value must be mapping or sequence of mappings "
                               "at line 1 column 18"},
      {"x: {<<: {a: 1, a: 2}}", "error: duplicate mapping key: a, set DuplicateKeyPolicy in "
                                "Options if acceptable at line 1 column 16"},
      {"x: {<<: {a: 1}, <<: {b: 1}}", "error: duplicate mapping key: <<, set DuplicateKeyPolicy "
                                      "in Options if acceptable at line 1 column 17"},
  };
  for (const Row& row : errors) EXPECT_EQ(read_json(row.text), row.expected) << row.text;
}

// Each alias yields the anchored node again in full, nested mappings included.
TEST(YamlReader, AliasesReplayTheAnchoredNode) {
  EXPECT_EQ(read_json("a: &x [1, {b: 2}]\nc: *x\nd: *x"),
            R"({"a":[1,{"b":2}],"c":[1,{"b":2}],"d":[1,{"b":2}]})");
  // Nested anchors share one store; an alias inside an anchored node replays
  // through it.
  EXPECT_EQ(read_json("a: &x [&y 1, 2]\nb: &z [*y, *x]\nc: *z"),
            R"({"a":[1,2],"b":[1,[1,2]],"c":[1,[1,2]]})");
  // An anchor defined again refers to its newest node from then on.
  EXPECT_EQ(read_json("a: &x 1\nb: *x\nc: &x 2\nd: *x"), R"({"a":1,"b":1,"c":2,"d":2})");
}

TEST(YamlReader, RendersErrorsWithLineAndColumn) {
  YamlError e{"boom", YamlMark{3, 7}};
  // A mark with its default value counts as no place, so `render` returns the bare message.
  EXPECT_EQ(e.render(), "boom at line 3 column 7");
  e.mark = YamlMark{};
  EXPECT_EQ(e.render(), "boom");
  // Columns count characters.
  EXPECT_EQ(read_json("{éé: [.inf]}"),
            "error: non-finite float `.inf` rejected by reject_non_finite_typeless_float at "
            "line 1 column 7");
  // The reader's own errors on bytes carry the place of the byte.
  EXPECT_EQ(read_json("a: 1\nb: \xff\n"), "error: invalid leading UTF-8 octet at line 2 column 4");
}

// Core-prefixed and `!`-prefixed names map to the same value; `!null` and the core `null` both
// give Null. The core `time` gives Timestamp. Unknown local tags, and names under other domains,
// give Other.
TEST(YamlReader, NormalisesTags) {
  const std::pair<const char*, YamlTag> rows[] = {
      {"", YamlTag::None},
      {"!", YamlTag::NonSpecific},
      {"tag:yaml.org,2002:", YamlTag::Secondary},
      {"tag:yaml.org,2002:null", YamlTag::Null},
      {"tag:yaml.org,2002:!null", YamlTag::Null},
      {"!null", YamlTag::Null},
      {"!binary", YamlTag::Binary},
      {"tag:yaml.org,2002:time", YamlTag::Timestamp},
      {"!degrees", YamlTag::Degrees},
      {"tag:yaml.org,2002:radians", YamlTag::Radians},
      {"!note", YamlTag::Other},
      {"tag:example.com,2000:str", YamlTag::Other},
  };
  // A failing row prints its tag text.
  for (const auto& [tag, expected] : rows) EXPECT_EQ(normalise_tag(tag), expected) << tag;
}

// Unlike the string reader's `StrTagIsText` rule, `!!str ~` classifies as Null. `007` is Float
// because of its leading zero. `!x 5` is Unsigned because an unknown local tag keeps the plain
// reading. A block scalar is always Text.
TEST(YamlReader, ClassifiesScalarsForTheLenientReaders) {
  struct ClassRow {
    const char* text;
    ScalarClass expected;
  };
  const ClassRow rows[] = {
      {"~", ScalarClass::Null},         {"!!null 'x'", ScalarClass::Null},
      {"!!str ~", ScalarClass::Null},   {"!!binary aGk=", ScalarClass::Binary},
      {"!!int 5", ScalarClass::Tagged}, {"!!map x", ScalarClass::Tagged},
      {"tRuE", ScalarClass::Bool},      {"007", ScalarClass::Float},
      {"-5", ScalarClass::Negative},    {"5", ScalarClass::Unsigned},
      {".nan", ScalarClass::NonFinite}, {"'5'", ScalarClass::Text},
      {"!!str 5", ScalarClass::Text},   {"!x 5", ScalarClass::Unsigned},
      {"|\n  5\n", ScalarClass::Text},  {"hello", ScalarClass::Text},
  };
  for (const ClassRow& row : rows) {
    YamlReader r(row.text);
    ASSERT_TRUE(r.begin_document()) << row.text;
    // `peek` shows the first node without consuming it, so no value reader runs before
    // `classify_scalar`.
    const YamlNode* n = r.peek();
    ASSERT_NE(n, nullptr);
    // `resolved` is an output that the rows do not inspect.
    PlainScalar resolved;
    EXPECT_EQ(classify_scalar(*n, &resolved), row.expected) << row.text;
  }
}

// The two null rules differ only for `!!str ~`. `StrTagIsText` keeps the `~` as text, while
// `AnyTag` treats it as null and refuses it. Non-`!!str` tags such as `!!bool` are refused
// outright.
TEST(YamlReader, ValueReadersTakeTextsAsWritten) {
  auto text_of = [](const char* text, NullRule rule) {
    YamlReader r(text);
    std::string out;
    if (r.begin_document() && r.next_string_value(&out, rule)) return out;
    return "error: " + r.error().render();
  };
  EXPECT_EQ(text_of("200", NullRule::AnyTag), "200");
  EXPECT_EQ(text_of("!!binary aGk=", NullRule::AnyTag), "hi");
  EXPECT_EQ(text_of("!!str ~", NullRule::StrTagIsText), "~");
  EXPECT_EQ(text_of("!!str ~", NullRule::AnyTag).substr(0, 26), "error: invalid type: null,");
  EXPECT_EQ(text_of("''", NullRule::AnyTag), "");
  EXPECT_EQ(text_of("[a]", NullRule::AnyTag), "error: expected string scalar at line 1 column 1");
  EXPECT_EQ(text_of("!!bool true", NullRule::AnyTag),
            "error: cannot deserialize tagged scalar into string at line 1 column 1");

  // Returns the bare message without its place, so the rows below compare messages only.
  auto u32_of = [](const char* text) {
    YamlReader r(text);
    std::uint32_t v = 0;
    if (r.begin_document() && r.next_u32_value(&v)) return std::to_string(v);
    return r.error().message;
  };
  // Quoted texts are read as numbers too, and `" 7 "` shows that surrounding spaces are trimmed.
  // 4294967295 is 2^32-1, the largest accepted value.
  const Row accepted[] = {{"5", "5"},       {"+5", "5"},      {"0x1F", "31"}, {"0X1f", "31"},
                          {"0o17", "15"},   {"0b101", "5"},   {"1_000", "1000"},
                          {"'200'", "200"}, {"4294967295", "4294967295"}, {"\" 7 \"", "7"}};
  for (const Row& row : accepted) EXPECT_EQ(u32_of(row.text), row.expected) << row.text;
  // 4294967296 is 2^32, one past the range. `-0` and `007` are refused here although `read_json`
  // gives 0 and 200.0. Underscores must sit between digits. A prefix needs digits after it. Any
  // tag other than plain, even `!!str`, is refused.
  for (const char* bad : {"-1", "-0", "007", "4294967296", "1.0", "1e3", "_1", "1_", "1__0",
                          "0x", "~", "''", "!!str 5", "!!float 1", "!!null 1"}) {
    EXPECT_EQ(u32_of(bad), "invalid u32") << bad;
  }
  EXPECT_EQ(u32_of("[1]"), "expected string scalar");
}

TEST(YamlReader, FoundTextsForTypeErrors) {
  // `found_float` writes whole values in positional form with `.0` appended: 1e20 becomes
  // `100000000000000000000.0`.
  EXPECT_EQ(found_bool(true), "boolean `true`");
  EXPECT_EQ(found_integer(5), "integer `5`");
  EXPECT_EQ(found_negative(-5), "integer `-5`");
  EXPECT_EQ(found_float(2.0), "floating point `2.0`");
  EXPECT_EQ(found_float(1e20), "floating point `100000000000000000000.0`");
  EXPECT_EQ(found_string("a\"b"), "string \"a\\\"b\"");
  const std::pair<double, const char*> floats[] = {
      {1.5, "1.5"},      {2.0, "2"},          {1e3, "1000"},
      {0.5, "0.5"},      {1e-7, "0.0000001"}, {-0.0, "-0"},
      {7.0, "7"},        {18446744073709551616.0, "18446744073709552000"},
      {123.456, "123.456"}};
  // `float_positional_text` drops the `.0` and never uses an exponent. It pads the shortest digits
  // with zeros, so 2^64 becomes `18446744073709552000` and 1e-7 becomes `0.0000001`. It keeps the
  // sign of -0.
  for (const auto& [v, text] : floats) EXPECT_EQ(float_positional_text(v), text) << text;
}

}  // namespace
}  // namespace tavrolink::cassette::format

namespace tavrolink::cassette::format {
namespace {

TEST(YamlReader, MergeValuesCountTheirOwnLevel) {
  // The merge value is a node inside its mapping, one level deeper; the
  // merged entries are read at the mapping's own level. Replayed events
  // carry the place of the anchored node.
  std::string open, close;
  // 61 extra levels: y's value is level 2 and the innermost `{a: ` is 62, so the merging mapping
  // sits at 63.
  for (int i = 0; i < 61; ++i) {
    open += "{a: ";
    close += "}";
  }
  // Levels: the top 1, y's value 2, the merging mapping 63, its value 64.
  EXPECT_EQ(read_json("x: &x {b: 1}\ny: " + open + "{<<: *x, c: 2}" + close).substr(0, 6),
            "{\"x\":{");
  EXPECT_EQ(read_json("x: &x {b: 1}\ny: {a: " + open + "{<<: *x, c: 2}" + close + "}"),
            "error: budget breached: nesting depth 65 exceeds the limit of 64 at line 1 column 4");
  // A merged entry repeating an earlier merged key is dropped silently.
  EXPECT_EQ(read_json("p: &p {a: 1, b: 1}\nq: &q {b: 2, c: 2}\nx: {<<: [*p, *q]}"),
            R"({"p":{"a":1,"b":1},"q":{"b":2,"c":2},"x":{"a":1,"b":1,"c":2}})");
}

}  // namespace
}  // namespace tavrolink::cassette::format

namespace tavrolink::cassette::format {
namespace {

// Drives the walking calls by hand over one mapping that holds a binary key, a nested sequence, a
// null and a nested mapping.
TEST(YamlReader, WalksMappingsAndDrainsForTheLenientReaders) {
  // Keys as texts (a binary key decoded), values as JSON, drains of nested
  // collections, and the current position of the innermost mapping.
  YamlReader r("{!!binary aGk=: [1, {x: y}], 200: ~, b: {c: [d]}}");
  ASSERT_TRUE(r.begin_document());
  const YamlMark start = r.peek()->mark;
  ASSERT_TRUE(r.enter_mapping());
  // Before any key is read, the current mark is the mapping's own start.
  EXPECT_EQ(r.current_mark().column, start.column);
  std::string_view key;
  ASSERT_EQ(r.next_map_string_key(&key), MapStep::Key);
  EXPECT_EQ(key, "hi");
  // After a key, the mark moves to that key, which starts at column 2 after the `{`.
  EXPECT_EQ(r.current_mark().column, 2u);
  ASSERT_TRUE(r.enter_sequence());
  bool more = false;
  // Each call drains one element, collections whole. `more` reports whether another element
  // follows; after the third call, which drains `{x: y}`, the sequence is closed.
  ASSERT_TRUE(r.next_ignored_element(&more));
  EXPECT_TRUE(more);
  ASSERT_TRUE(r.next_ignored_element(&more));
  EXPECT_TRUE(more);
  ASSERT_TRUE(r.next_ignored_element(&more));
  EXPECT_FALSE(more);
  ASSERT_EQ(r.next_map_string_key(&key), MapStep::Key);
  EXPECT_EQ(key, "200");
  std::optional<protocol::JsonValue> v;
  // A null value gives an empty optional rather than a JSON null.
  ASSERT_TRUE(r.next_optional_json_value(&v));
  EXPECT_FALSE(v.has_value());
  ASSERT_EQ(r.next_map_string_key(&key), MapStep::Key);
  EXPECT_EQ(key, "b");
  ASSERT_TRUE(r.enter_mapping());
  // Two calls finish the one-entry mapping `{c: [d]}`: the first skips `c` and its list and
  // reports more, the second meets the end. The outer mapping then reports End.
  ASSERT_TRUE(r.next_ignored_key(&more));
  EXPECT_TRUE(more);
  ASSERT_TRUE(r.next_ignored_key(&more));
  EXPECT_FALSE(more);
  ASSERT_EQ(r.next_map_string_key(&key), MapStep::End);
  EXPECT_TRUE(r.end_document());
}

// Same grammar as the u32 reader, with only the range changed. 65536 is one past u16, and
// 18446744073709551616 is one past u64. A quoted `~` is text, so it is refused as a number rather
// than read as null.
TEST(YamlReader, UnsignedWidths) {
  auto read16 = [](const char* text) {
    YamlReader r(text);
    std::uint16_t v = 0;
    if (r.begin_document() && r.next_u16_value(&v)) return std::to_string(v);
    return r.error().message;
  };
  auto read64 = [](const char* text) {
    YamlReader r(text);
    std::uint64_t v = 0;
    if (r.begin_document() && r.next_u64_value(&v)) return std::to_string(v);
    return r.error().message;
  };
  EXPECT_EQ(read16("65535"), "65535");
  EXPECT_EQ(read16("2_00"), "200");
  EXPECT_EQ(read16("0xC8"), "200");
  EXPECT_EQ(read16("65536"), "invalid u16");
  EXPECT_EQ(read16("{code: 1}"), "expected string scalar");
  EXPECT_EQ(read64("18446744073709551615"), "18446744073709551615");
  EXPECT_EQ(read64("18446744073709551616"), "invalid u64");
  EXPECT_EQ(read64("0b1_0"), "2");
  EXPECT_EQ(read64("'~'"), "invalid u64");
}

}  // namespace
}  // namespace tavrolink::cassette::format
