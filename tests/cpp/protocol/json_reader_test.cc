// The JSON reader: accepted texts with their values, refused texts with
// their messages, nesting limits and duplicate keys.
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "protocol/json_value.h"

namespace tavrolink::protocol {
namespace {

// Parses text that must be accepted. A refusal records a non-fatal failure naming the input and
// the reader's message, and v is still returned so the caller's own comparison also reports.
JsonValue parse_ok(std::string_view text) {
  JsonValue v;
  std::string error;
  EXPECT_TRUE(parse_json(text, &v, &error)) << "input: " << text << " error: " << error;
  return v;
}

// Parses text that must be refused and returns the message text, so a table can compare the whole
// message, position included, as one string.
std::string parse_error(std::string_view text) {
  JsonValue v;
  std::string error;
  EXPECT_FALSE(parse_json(text, &v, &error)) << "input: " << text;
  return error;
}

// Builds an expected object from key/value pairs in the order given, so a table row can spell an
// object inline.
JsonValue obj(std::initializer_list<std::pair<const char*, JsonValue>> members) {
  JsonObject o;
  for (const auto& [k, v] : members) o.insert_or_assign(k, v);
  return JsonValue::object(std::move(o));
}

struct AcceptedRow {
  std::string text;
  JsonValue expected;
};

TEST(JsonReaderTest, AcceptsValuesOfEveryKind) {
  // The rows mark the number boundaries. "-0" reads as unsigned 0. 18446744073709551615 (the
  // uint64 maximum) and -9223372036854775808 (the int64 minimum) stay integers, and one step past
  // either becomes a float. An exponent that underflows, as in "1e-400", reads as 0.0 instead of
  // being refused.
  const AcceptedRow rows[] = {
      {"null", JsonValue::null()},
      {" \t\r\ntrue\n", JsonValue::boolean(true)},
      {"false", JsonValue::boolean(false)},
      {"0", JsonValue::unsigned_int(0)},
      {"-0", JsonValue::unsigned_int(0)},
      {"18446744073709551615", JsonValue::unsigned_int(18446744073709551615ULL)},
      {"-1", JsonValue::negative_int(-1)},
      {"-9223372036854775808", JsonValue::negative_int(std::numeric_limits<std::int64_t>::min())},
      {"18446744073709551616", JsonValue::floating(18446744073709551616.0)},
      {"-9223372036854775809", JsonValue::floating(-9223372036854775809.0)},
      {"1.0", JsonValue::floating(1.0)},
      {"1e2", JsonValue::floating(100.0)},
      {"1E+2", JsonValue::floating(100.0)},
      {"-2.5e-3", JsonValue::floating(-0.0025)},
      {"0.1", JsonValue::floating(0.1)},
      {"1.7976931348623157e308", JsonValue::floating(1.7976931348623157e308)},
      {"5e-324", JsonValue::floating(5e-324)},
      {"1e-400", JsonValue::floating(0.0)},
      {"123456789012345678901234567890e-400", JsonValue::floating(0.0)},
      {"\"\"", JsonValue::string("")},
      {"\"abc\"", JsonValue::string("abc")},
      {R"("a\"b\\c\/d\b\f\n\r\t")", JsonValue::string("a\"b\\c/d\b\f\n\r\t")},
      {R"("\u0041\u00e9\u20AC")", JsonValue::string("A\xC3\xA9\xE2\x82\xAC")},
      {R"("\ud83d\ude00")", JsonValue::string("\xF0\x9F\x98\x80")},
      {R"("\u0000")", JsonValue::string(std::string("\0", 1))},
      {"\"caf\xC3\xA9 \xF0\x9F\x98\x80\x7F\"", JsonValue::string("caf\xC3\xA9 \xF0\x9F\x98\x80\x7F")},
      {"[]", JsonValue::array()},
      {"[ 1 , [ ] , { } ]",
       JsonValue::array({JsonValue::unsigned_int(1), JsonValue::array(), JsonValue::object()})},
      {R"({"a": 1, "b": [true, null]})",
       obj({{"a", JsonValue::unsigned_int(1)},
            {"b", JsonValue::array({JsonValue::boolean(true), JsonValue::null()})}})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    JsonValue v = parse_ok(row.text);
    // Kinds are compared first, so a failure says plainly when the reader picked another kind,
    // such as float for an integer, before the deep comparison runs.
    EXPECT_EQ(v.kind(), row.expected.kind());
    EXPECT_TRUE(v == row.expected) << to_json(v);
  }
}

TEST(JsonReaderTest, NegativeZeroFloatKeepsItsSign) {
  JsonValue v = parse_ok("-0.0");
  ASSERT_EQ(v.kind(), JsonKind::Float);
  // Equality treats 0.0 and -0.0 as equal, so only signbit can show that the minus sign survived;
  // "-0" without a fraction reads as unsigned 0 instead.
  EXPECT_TRUE(std::signbit(v.as_float()));
}

TEST(JsonReaderTest, RepeatedKeyKeepsFirstPositionAndLastValue) {
  // The repeated "a" overwrites its value in place. Two members remain: "a" still first with the
  // later value 3, then "b".
  JsonValue v = parse_ok(R"({"a": 1, "b": 2, "a": 3})");
  const JsonObject& o = v.as_object();
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o.begin()->first, "a");
  EXPECT_EQ(o.begin()->second.as_unsigned(), 3u);
  EXPECT_EQ(std::next(o.begin())->first, "b");
}

TEST(JsonReaderTest, ObjectMembersKeepTextOrder) {
  JsonValue v = parse_ok(R"({"z": 1, "a": 2, "m": 3})");
  // The writer emits members in the order they were read (z, a, m), not sorted, and in compact
  // form with no spaces.
  EXPECT_EQ(to_json(v), R"({"z":1,"a":2,"m":3})");
}

struct RefusedRow {
  std::string text;
  std::string message;
};

TEST(JsonReaderTest, RefusesWithPositionedMessages) {
  const RefusedRow rows[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {"   ", "EOF while parsing a value at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBFnull", "expected value at line 1 column 1"},
      {"\"abc", "EOF while parsing a string at line 1 column 5"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"null\n x", "trailing characters at line 2 column 2"},
      {"\f1", "expected value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 6"},
      {"-1e400", "number out of range at line 1 column 7"},
      {"1" + std::string(400, '0') + ".5", "number out of range at line 1 column 404"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "invalid number at line 1 column 2"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "invalid number at line 1 column 3"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "invalid number at line 1 column 3"},
      {"1e+", "invalid number at line 1 column 4"},
      {".5", "expected value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {"tru", "EOF while parsing a value at line 1 column 4"},
      {"trUe", "expected value at line 1 column 1"},
      {"nul", "EOF while parsing a value at line 1 column 4"},
      {"NaN", "expected value at line 1 column 1"},
      {R"("\ud800")", "lone leading surrogate in hex escape at line 1 column 8"},
      {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 14"},
      {R"("\udc00")", "invalid unicode code point at line 1 column 8"},
      {R"("\u12")", "invalid escape at line 1 column 6"},
      {R"("\u12)", "EOF while parsing a string at line 1 column 6"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\)", "EOF while parsing a string at line 1 column 3"},
      {std::string("\"a\0\"", 4),
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\x80\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\xC0\xAF\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\xED\xA0\x80\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\xF4\x90\x80\x80\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\xE2\x82\"", "invalid UTF-8 in string at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 2"},
      {"[1", "EOF while parsing a list at line 1 column 3"},
      {"[1,", "EOF while parsing a value at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1}", "expected `,` or `]` at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 2"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a")", "EOF while parsing an object at line 1 column 5"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 6"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 7"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({"a":1])", "expected `,` or `}` at line 1 column 7"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(parse_error(row.text), row.message);
  }
}

TEST(JsonReaderTest, NestingOf127IsAcceptedAnd128Refused) {
  const int limit = kJsonReadMaxDepth;
  ASSERT_EQ(limit, 127);
  for (const char* pair : {"[]", "{}"}) {
    SCOPED_TRACE(pair);
    std::string ok;
    // Each level is either one "[" or an object opener {"k": whose member holds the next level,
    // 127 of them around a single 0.
    for (int i = 0; i < limit; ++i) ok += pair[0] == '[' ? "[" : "{\"k\":";
    ok += "0";
    for (int i = 0; i < limit; ++i) ok += pair[1];
    JsonValue v = parse_ok(ok);
    // Writing the value back must reproduce the text byte for byte, which also shows that all 127
    // levels were kept.
    EXPECT_EQ(to_json(v), ok);

    std::string deep(128, '[');
    // The 128 openers fill columns 1 to 128, and the refusal comes at column 129, just past the
    // opener that would be level 128.
    EXPECT_EQ(parse_error(deep), "recursion limit exceeded at line 1 column 129");
  }
  // A hostile document far deeper than the limit fails quickly and safely.
  EXPECT_EQ(parse_error(std::string(1000000, '[')),
            "recursion limit exceeded at line 1 column 129");
  // 64 members each opening an array: the 128th level opens at column 384.
  std::string mixed;
  // Each repeat is six characters and two levels, an object and the array in its member, so 64
  // repeats reach 128 levels in 384 characters.
  for (int i = 0; i < 64; ++i) mixed += "{\"a\":[";
  EXPECT_EQ(parse_error(mixed), "recursion limit exceeded at line 1 column 385");
}

TEST(JsonReaderTest, SiblingContainersDoNotAddDepth) {
  std::string text = "[";
  // There are 1000 sibling arrays, each holding one empty array, 2001 containers in all. The
  // deepest point is only three levels, well under the limit.
  for (int i = 0; i < 1000; ++i) text += i ? ",[[]]" : "[[]]";
  text += "]";
  JsonValue v = parse_ok(text);
  EXPECT_EQ(v.as_array().size(), 1000u);
}

TEST(JsonReaderTest, LongStringWithEscapesAndMultibyteRuns) {
  std::string body;
  std::string expected;
  for (int i = 0; i < 10000; ++i) {
    // Each repeat is six source bytes (two letters, a two-byte sequence and a two-byte escape) and
    // decodes to five. So the 60000-byte body must read as 50000 bytes.
    body += "ab\xC3\xA9\\n";
    expected += "ab\xC3\xA9\n";
  }
  JsonValue v = parse_ok("\"" + body + "\"");
  EXPECT_EQ(v.as_string(), expected);
}

// A byte that ends or interrupts a run of plain bytes, at every position
// of runs long enough for the wide scan: each is found exactly where it is.
TEST(JsonReaderTest, SpecialBytesAreFoundAtEveryPositionOfALongRun) {
  struct Row {
    const char* label;
    std::string byte;      // written into the text
    std::string decoded;   // its value in the string; empty when refused
    const char* message;   // the refusal, before " at line 1 column N"
  };
  const Row rows[] = {
      {"escape", "\\n", "\n", nullptr},
      {"two-byte character", "\xC3\xA9", "\xC3\xA9", nullptr},
      {"control character", "\x01", "",
       "control character (\\u0000-\\u001F) found while parsing a string"},
      {"invalid UTF-8", "\xFF", "", "invalid UTF-8 in string"},
  };
  for (const Row& row : rows) {
    for (std::size_t at = 0; at < 40; ++at) {
      const std::string before(at, 'a');
      const std::string after(40 - at, 'b');
      const std::string text = "\"" + before + row.byte + after + "\"";
      SCOPED_TRACE(std::string(row.label) + " at " + std::to_string(at));
      if (row.message == nullptr) {
        EXPECT_EQ(parse_ok(text).as_string(), before + row.decoded + after);
      } else {
        // The opening quote is column 1 and the letters take columns 2 to at + 1, so the special
        // byte is column at + 2, e.g. column 2 when at is 0.
        EXPECT_EQ(parse_error(text), std::string(row.message) + " at line 1 column " +
                                         std::to_string(at + 2));
      }
    }
    // The closing quote alone, at every position.
    for (std::size_t at = 0; at < 40; ++at) {
      EXPECT_EQ(parse_ok("\"" + std::string(at, 'a') + "\"").as_string(), std::string(at, 'a'));
    }
  }
}

// Random byte mutations of valid documents: the reader never crashes, and
// whatever it accepts writes back to text that reads as the same value.
TEST(JsonReaderTest, MutatedDocumentsFailCleanlyOrRoundTrip) {
  const std::string seeds[] = {
      R"({"a":[1,-2,3.5e-7,true,null,"x\u00e9\ud83d\ude00"],"b":{"c":"cafÃ©"}})",
      R"([[[[{"k":[0,1e308,-0.0]}]]],"\n\t\"",18446744073709551616])",
  };
  // A fixed seed makes std::mt19937 yield the same sequence on every run, so any failing mutant
  // can be reproduced.
  std::mt19937 rng(2024);
  for (const std::string& seed : seeds) {
    for (int i = 0; i < 20000; ++i) {
      std::string text = seed;
      // Each mutant gets one to three edits. An edit replaces a byte with a random one, deletes a
      // byte, or inserts one of the 12 bytes of the literal below.
      const int edits = 1 + static_cast<int>(rng() % 3);
      for (int e = 0; e < edits; ++e) {
        const std::size_t pos = rng() % text.size();
        switch (rng() % 3) {
          case 0: text[pos] = static_cast<char>(rng() & 0xFF); break;
          case 1: text.erase(pos, 1); break;
          default: text.insert(pos, 1, "[]{}\",:\\0e-"[rng() % 12]); break;
        }
        // Deleting the only byte would leave an empty text, and the next edit's rng() %
        // text.size() would divide by zero, so a single "x" takes its place.
        if (text.empty()) text = "x";
      }
      JsonValue v;
      std::string error;
      if (!parse_json(text, &v, &error)) {
        ASSERT_NE(error.find(" at line "), std::string::npos) << error;
        continue;
      }
      const std::string written = to_json(v);
      JsonValue again;
      // An accepted mutant must survive a second trip: its written form must read again without
      // error and compare equal to the first value.
      ASSERT_TRUE(parse_json(written, &again, &error)) << written << ": " << error;
      ASSERT_TRUE(again == v) << written;
    }
  }
}

}  // namespace
}  // namespace tavrolink::protocol
