// The written form of texts and keys, byte for byte, and the proof that
// every form reads back (through libyaml and the reader's rules) unchanged.
#include "cassette/format/text_style.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "cassette/format/yaml_cassette.h"
#include "cassette/format/yaml_emitter.h"
#include "cassette/format/yaml_roundtrip_util.h"

namespace tavrolink::cassette::format {
namespace {

using testing_yaml::load_back;
using testing_yaml::Node;
using testing_yaml::parse_yaml;

// Writes a one-entry mapping whose key is "k" and whose value is text, with json_string passed to
// text(). A failed finish is recorded as a test failure with the emitter's message, and the
// document is still returned.
std::string one_value(std::string_view text, bool json_string) {
  std::string out;
  YamlEmitter e(&out);
  e.begin_mapping(1);
  e.key("k");
  e.text(text, json_string);
  e.end_mapping();
  EXPECT_TRUE(e.finish()) << e.error();
  return out;
}

// Writes a one-entry mapping with the given key and the bare token 1, so only the key's form
// varies.
std::string one_key(std::string_view key) {
  std::string out;
  YamlEmitter e(&out);
  e.begin_mapping(1);
  e.key(key);
  e.token("1");
  e.end_mapping();
  EXPECT_TRUE(e.finish()) << e.error();
  return out;
}

// Line feeds become \n and other control or non-ASCII bytes become \xNN, so failure messages show
// exact bytes.
std::string show(std::string_view s) {
  std::string r;
  for (unsigned char c : s) {
    if (c == '\n') r += "\\n";
    else if (c < 0x20 || c >= 0x7F) { char b[8]; snprintf(b, sizeof b, "\\x%02X", c); r += b; }
    else r += static_cast<char>(c);
  }
  return r;
}

// Reads back the single value of a one-entry document.
void expect_reads_back(std::string_view written, std::string_view text, bool json_string) {
  // A plain value must also resolve as a string; otherwise the reader would take it as null, a
  // bool or a number.
  Node root;
  std::string error;
  ASSERT_TRUE(parse_yaml(written, &root, &error)) << error << "\n" << written;
  ASSERT_EQ(root.entries.size(), 1u);
  const Node& v = root.entries[0].second;
  EXPECT_EQ(v.value, text);
  if (v.plain) {
    EXPECT_EQ(resolve_plain_scalar(v.value).kind, PlainKind::String) << v.value;
  }
}

struct FormRow {
  std::string text;
  bool json_string;
  std::string written;  // the whole one-entry document
};

TEST(TextStyle, FormsByteExact) {
  // 80 characters is the longest text kept plain here; 81 switches to a folded block.
  const std::string w80(80, 'w');
  const std::string w81(81, 'w');
  const std::string w81hash = std::string(80, 'w') + "#";
  // Double quotes are used for texts that would resolve as non-strings or look like indicators,
  // for texts with edge spaces, ": " or " #", and for tabs, control bytes or special line breaks,
  // which are escaped. Plain is used where none of these apply. Literal blocks choose |-, | or |+
  // by trailing line feeds, and add indentation indicator 2 when content starts with a space or
  // tab.
  const FormRow rows[] = {
      // double-quoted
      {"", false, "k: \"\"\n"},
      {"~", false, "k: \"~\"\n"},
      {"null", false, "k: \"null\"\n"},
      {"True", false, "k: \"True\"\n"},
      {"yes", false, "k: \"yes\"\n"},
      {"Off", false, "k: \"Off\"\n"},
      {"no", false, "k: \"no\"\n"},
      {"ON", false, "k: \"ON\"\n"},
      {"Y", true, "k: \"Y\"\n"},
      {"n", false, "k: \"n\"\n"},
      {"inf", false, "k: \"inf\"\n"},
      {"-inf", false, "k: \"-inf\"\n"},
      {"123", false, "k: \"123\"\n"},
      {"1_000", false, "k: \"1_000\"\n"},
      {"0x1F", false, "k: \"0x1F\"\n"},
      {"0x1_0", false, "k: \"0x1_0\"\n"},
      {"-0b1_1", false, "k: \"-0b1_1\"\n"},
      {"-1.5", false, "k: \"-1.5\"\n"},
      {".inf", false, "k: \".inf\"\n"},
      {"12e4", false, "k: \"12e4\"\n"},
      {"a#b", false, "k: \"a#b\"\n"},
      {"a: b", false, "k: \"a: b\"\n"},
      {"a:", false, "k: \"a:\"\n"},
      {" a", false, "k: \" a\"\n"},
      {"a ", false, "k: \"a \"\n"},
      {"---", false, "k: \"---\"\n"},
      {"--- x", false, "k: \"--- x\"\n"},
      {"a\tb", false, "k: \"a\\tb\"\n"},
      {"*/*", false, "k: \"*/*\"\n"},
      {"- x", false, "k: \"- x\"\n"},
      {"? x", false, "k: \"? x\"\n"},
      {"@x", false, "k: \"@x\"\n"},
      {"say \"hi\" \\ now", false, "k: say \"hi\" \\ now\n"},
      {"\"q\\", false, "k: \"\\\"q\\\\\"\n"},
      {"a\r\nb", false, "k: \"a\\r\\nb\"\n"},
      {std::string("\x01\x1f\x7f\x1b\x07\x08\x0b\x0c", 8) + std::string(1, '\0'), false,
       "k: \"\\x01\\x1F\\x7F\\e\\a\\b\\v\\f\\0\"\n"},
      {"\xC2\x85|\xE2\x80\xA8|\xE2\x80\xA9|\xEF\xBB\xBF", false, "k: \"\\N|\\L|\\P|\\uFEFF\"\n"},
      {"x\xEF\xBF\xBEy\xEF\xBF\xBF", false, "k: \"x\\uFFFEy\\uFFFF\"\n"},
      {"caf\xC3\xA9 \xE2\x82\xAC", false, "k: caf\xC3\xA9 \xE2\x82\xAC\n"},
      {"see !!binary |", false, "k: \"see !!binary |\"\n"},
      {"see !!binary |-", false, "k: \"see !!binary |-\"\n"},
      {"see !!binary |+\xC2\xA0", false, "k: \"see !!binary |+\xC2\xA0\"\n"},
      // The lone line feed is quoted (a literal block would read back
      // empty); longer runs of line feeds are kept literal blocks below.
      {"\n", true, "k: \"\\n\"\n"},
      {"\n", false, "k: \"\\n\"\n"},
      {"\n\n", true, "k: \"\\n\\n\"\n"},
      {" \n\t", true, "k: \" \\n\\t\"\n"},
      {"a\n\xC2\x85", false, "k: \"a\\n\\N\"\n"},
      {"a\n\xEF\xBB\xBF", false, "k: \"a\\n\\uFEFF\"\n"},
      // plain
      {"-x", false, "k: -x\n"},
      {"?x", false, "k: ?x\n"},
      {"a:b", false, "k: a:b\n"},
      {"1.2.3", false, "k: 1.2.3\n"},
      {"---x", false, "k: ---x\n"},
      {"2024-05-01T10:00:00Z", false, "k: 2024-05-01T10:00:00Z\n"},
      {"+", false, "k: +\n"},
      {"application/json", false, "k: application/json\n"},
      {"1e", false, "k: 1e\n"},
      {"see !!binary | now", false, "k: see !!binary | now\n"},
      {w80, false, "k: " + w80 + "\n"},
      // single-quoted
      {"#", false, "k: '#'\n"},
      {"-", false, "k: '-'\n"},
      {".", false, "k: '.'\n"},
      // folded
      {w81, false, "k: >-\n  " + w81 + "\n"},
      {w81hash, false, "k: \"" + w81hash + "\"\n"},
      // literal
      {"a\nb", false, "k: |-\n  a\n  b\n"},
      {"a\nb\n", false, "k: |\n  a\n  b\n"},
      {"a\nb\n\n", false, "k: |+\n  a\n  b\n  \n"},
      {"a\nb\n\n\n", false, "k: |+\n  a\n  b\n  \n  \n"},
      {"\n\n", false, "k: |+\n  \n  \n"},
      {"\n\n\n", false, "k: |+\n  \n  \n  \n"},
      {" a\nb", false, "k: |2-\n   a\n  b\n"},
      {"\ta\nb", false, "k: |2-\n  \ta\n  b\n"},
      {"\n\n a", false, "k: |2-\n  \n  \n   a\n"},
      {"a\n\nb", false, "k: |-\n  a\n  \n  b\n"},
      {"# x\n- y", false, "k: |-\n  # x\n  - y\n"},
      {"  \n ", false, "k: |2-\n    \n   \n"},
      {" \n", false, "k: |2\n   \n"},
      {"see !!binary |\nabc", false, "k: |-\n  see !!binary |\n  abc\n"},
  };
  // Each row is checked twice: the written bytes must match exactly, and they must read back to
  // the same text.
  for (const FormRow& row : rows) {
    SCOPED_TRACE(show(row.text));
    const std::string written = one_value(row.text, row.json_string);
    EXPECT_EQ(written, row.written) << show(written);
    expect_reads_back(written, row.text, row.json_string);
  }
}

// Builds 10-letter words with single spaces, cut to exactly 200 characters.
TEST(TextStyle, FoldedBlockBreaksOnlyAtSpaces) {
  std::string text;
  while (text.size() < 200) {
    if (!text.empty()) text += ' ';
    text += "abcdefghij";
  }
  text.resize(200);
  const std::string written = one_value(text, false);
  ASSERT_EQ(written.substr(0, 6), "k: >-\n");
  // Scanning starts after the 6-byte "k: >-\n" header.
  std::size_t start = 6, lines = 0;
  while (start < written.size()) {
    const std::size_t lf = written.find('\n', start);
    const std::string line = written.substr(start, lf - start);
    // Each line is at most 81 characters after its two-space indent; the 200 characters must break
    // into exactly three lines.
    EXPECT_LE(line.size(), 2 + 81u) << line;
    EXPECT_NE(line[2], ' ');
    EXPECT_NE(line.back(), ' ');  // single spaces: no space stays at a break
    start = lf + 1;
    ++lines;
  }
  EXPECT_EQ(lines, 3u);
  expect_reads_back(written, text, false);
  // Runs of spaces keep all but one space before the break.
  std::string runs;
  // Twelve words, each followed by three spaces, then "end".
  for (int i = 0; i < 12; ++i) runs += "abcdefgh   ";
  runs += "end";
  const std::string w2 = one_value(runs, false);
  // No line may end with all three spaces, but some line ends with "h" and two spaces.
  EXPECT_EQ(w2.find("   \n"), std::string::npos);
  EXPECT_NE(w2.find("h  \n"), std::string::npos);
  expect_reads_back(w2, runs, false);
  // Trailing spaces of a folded text stay on its last line.
  const std::string trailing = std::string(90, 'x') + "   ";
  expect_reads_back(one_value(trailing, false), trailing, false);
}

// Two 100-character words with one space between them are written whole on a single line under the
// folded header.
TEST(TextStyle, FoldedWithoutBreakPointStaysOnOneLine) {
  const std::string text = std::string(100, 'x') + " " + std::string(100, 'y');
  const std::string written = one_value(text, false);
  EXPECT_EQ(written, "k: >-\n  " + text + "\n");
  expect_reads_back(written, text, false);
}

struct KeyRow {
  std::string key;
  std::string written;
};

// Keys with flow indicators (",", "[", "{"), the lone "<<", an empty key, texts resolving as null
// or numbers, "#" and a leading ":" are double-quoted. "a b" and "<<x" stay plain.
TEST(TextStyle, KeysByteExact) {
  const KeyRow rows[] = {
      {"content-type", "content-type: 1\n"},
      {"a,b", "\"a,b\": 1\n"},
      {"<<", "\"<<\": 1\n"},
      {"[x", "\"[x\": 1\n"},
      {"x{y}", "\"x{y}\": 1\n"},
      {"", "\"\": 1\n"},
      {"null", "\"null\": 1\n"},
      {"200", "\"200\": 1\n"},
      {"#", "\"#\": 1\n"},
      {"a b", "a b: 1\n"},
      {":authority", "\":authority\": 1\n"},
      {"<<x", "<<x: 1\n"},
  };
  for (const KeyRow& row : rows) {
    SCOPED_TRACE(row.key);
    const std::string written = one_key(row.key);
    EXPECT_EQ(written, row.written);
    Node root;
    std::string error;
    ASSERT_TRUE(parse_yaml(written, &root, &error)) << error;
    EXPECT_EQ(root.entries.at(0).first.value, row.key);
  }
}

// The choice of the "? " explicit form counts written characters, not bytes: up to 1024 stays
// implicit, beyond that turns explicit.
TEST(TextStyle, ExplicitKeyChosenByWrittenLength) {
  const std::string plain1024(1024, 'k');
  EXPECT_EQ(one_key(plain1024), plain1024 + ": 1\n");
  const std::string plain1025(1025, 'k');
  EXPECT_EQ(one_key(plain1025), "? " + plain1025 + "\n: 1\n");
  // 1023 characters, quoted: 1025 written characters.
  const std::string quoted = "," + std::string(1022, 'k');
  // 1022 k plus the comma is 1023 characters; the two quotes make 1025 written, which is over the
  // limit.
  EXPECT_EQ(one_key(quoted), "? \"" + quoted + "\"\n: 1\n");
  // Escapes count too: 600 tabs are 1202 written characters.
  const std::string tabs(600, '\t');
  // Each tab is escaped as \t, so 600 tabs take 1200 characters, plus 2 quotes.
  EXPECT_EQ(one_key(tabs).substr(0, 2), "? ");
  // Multi-byte characters count once.
  std::string wide;
  // 1024 copies of é are 2048 bytes but only 1024 characters, so the key stays implicit.
  for (int i = 0; i < 1024; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(one_key(wide), wide + ": 1\n");
  // Every form, implicit or explicit, parses back to the original key.
  for (const std::string& k : {plain1024, plain1025, quoted, tabs, wide}) {
    Node root;
    std::string error;
    const std::string written = one_key(k);
    ASSERT_TRUE(parse_yaml(written, &root, &error)) << error;
    EXPECT_EQ(root.entries.at(0).first.value, k);
  }
  // A long key as the first entry of a sequence item.
  std::string out;
  YamlEmitter e(&out);
  e.begin_mapping(1);
  e.key("list");
  e.begin_sequence(1);
  e.begin_mapping(2);
  e.key(plain1025);
  e.begin_sequence(1);
  e.text("v");
  e.end_sequence();
  e.key("b");
  e.token("2");
  e.end_mapping();
  e.end_sequence();
  e.end_mapping();
  ASSERT_TRUE(e.finish());
  EXPECT_EQ(out, "list:\n- ? " + plain1025 + "\n  :\n  - v\n  b: 2\n");
  Node root;
  std::string error;
  ASSERT_TRUE(parse_yaml(out, &root, &error)) << error;
  EXPECT_EQ(root.entries[0].second.items[0].entries[0].second.items[0].value, "v");
}

// The bad byte is reported when finish is called, with a fixed message.
TEST(TextStyle, InvalidUtf8IsRefused) {
  std::string out;
  YamlEmitter e(&out);
  e.begin_mapping(1);
  e.key("k");
  e.text("a\xFF");
  e.end_mapping();
  EXPECT_FALSE(e.finish());
  EXPECT_EQ(e.error(), "text is not valid UTF-8");
}

// Random texts over the characters that matter to the forms, used as
// header names, header values, body texts and JSON keys: every cassette
// written must load back into equal records.
TEST(TextStyle, RandomTextsLoadBack) {
  // Pieces cover indicators, quotes, escapes, digits, special line breaks, the no-break and em
  // spaces, the byte-order mark, U+FFFE and YAML words. A space and a line feed appear twice,
  // which doubles their chance of being drawn.
  const std::vector<std::string> alphabet = {
      "a", "b", " ", " ", "\t", "\n", "\n", "#", ":", "-", "?", "!", "|", ">", "\"", "'",
      "\\", "0", "1", ".", "e", "x", "\r", "~", "{", "[", ",", "&", "*", "%", "@", "`",
      "\xC2\xA0", "\xE2\x80\xA8", "\xC2\x85", "\xEF\xBB\xBF", "\xEF\xBF\xBE", "\xE2\x80\x83",
      "!!binary |", "!!binary |+", "!!binary", "---", "...", "<<", "null", "0x"};
  // A fixed seed makes every run draw the same texts.
  std::mt19937 rng(12345);
  auto random_text = [&](std::size_t max_pieces) {
    std::string t;
    // Zero to max_pieces pieces, so empty texts occur too.
    const std::size_t n = rng() % (max_pieces + 1);
    for (std::size_t i = 0; i < n; ++i) t += alphabet[rng() % alphabet.size()];
    return t;
  };
  for (int round = 0; round < 3000; ++round) {
    Cassette c;
    protocol::HttpInteraction h;
    h.request.method = random_text(3);
    // Every seventh round draws a URI of up to 60 pieces.
    h.request.uri = random_text(round % 7 == 0 ? 60 : 8);
    if (round % 5 == 0) {
      // Long texts of words and blank runs, where folding applies.
      std::string long_text;
      // Lengths range from 70 to 319 characters, so many cross the 80-character width.
      const std::size_t target = 70 + rng() % 250;
      while (long_text.size() < target) {
        // Half the draws add a word of 1 to 12 w's, three in ten add 1 to 3 spaces, and the rest
        // add an alphabet piece.
        const unsigned r = rng() % 10;
        long_text += r < 5 ? std::string(1 + rng() % 12, 'w') : r < 8 ? std::string(1 + rng() % 3, ' ')
                                                                  : alphabet[rng() % alphabet.size()];
      }
      h.request.uri = long_text;
      h.response.headers["long"] = {long_text, "w " + long_text};
    }
    // Random names can repeat, in which case push_back adds a further value under the same name.
    for (int k = 0; k < 3; ++k) h.request.headers[random_text(4)].push_back(random_text(6));
    h.request.body = protocol::Body::from_text(random_text(10));
    protocol::JsonObject obj;
    obj.emplace(random_text(4), protocol::JsonValue::string(random_text(8)));
    obj.emplace(random_text(4), protocol::JsonValue::array({protocol::JsonValue::string(random_text(5))}));
    h.response.body = protocol::Body::from_json(protocol::JsonValue::object(std::move(obj)));
    h.response.status = 200;
    h.recorded_at = random_text(2);
    c.interactions.push_back(h);
    if (round % 2 == 0) {
      // A final text body, where a kept line feed is most at risk.
      protocol::HttpInteraction last;
      last.request.method = "GET";
      // The body ends in one line feed, or two every fourth round.
      last.response.body = protocol::Body::from_text(random_text(6) + (round % 4 == 0 ? "\n\n" : "\n"));
      c.interactions.push_back(last);
    }
    // An identity order writes every interaction in place.
    std::vector<std::uint64_t> order;
    for (std::size_t i = 0; i < c.interactions.size(); ++i) order.push_back(i);
    protocol::Result<std::string> text = write_yaml_cassette(c, order);
    ASSERT_TRUE(text.ok()) << text.error().message;
    std::string why;
    std::optional<Cassette> back = load_back(*text, &why);
    ASSERT_TRUE(back.has_value()) << why << "\n" << show(*text);
    // The loaded cassette must hold records equal to the ones written, and the YAML text is shown
    // on failure.
    ASSERT_TRUE(testing_yaml::same_records(c, *back)) << show(*text);
  }
}

}  // namespace
}  // namespace tavrolink::cassette::format
