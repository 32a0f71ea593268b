// Body scrubbing: the JSON walk, JSON texts, event-stream data lines, the
// expression pass and its Unicode dialect.
#include "security/body.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <vector>

#include "protocol/json_value.h"
#include "testing/records.h"
#include "security/body_regex_internal.h"
#include "security/security_config.h"

namespace tavrolink::security {
namespace {

using protocol::Body;
using protocol::JsonValue;
using Names = std::vector<std::string>;

using tavrolink::testing::json;

// The object whose one member is `key` with `value`.
JsonValue single_member(const std::string& key, JsonValue value) {
  // Used where an expected value must hold a replacement that is awkward to spell as JSON text,
  // such as one with quotes or backslashes; the fresh object makes `key` its only member.
  protocol::JsonObject object;
  object.insert_or_assign(key, std::move(value));
  return JsonValue::object(std::move(object));
}

// EXPECT_TRUE only records a failed build and value() is still read afterwards, so tests that
// expect a build to fail call build_body_scrubber instead, as LazyAndEagerCompilation does.
std::shared_ptr<const BodyScrubber> scrubber_for(const Names& patterns) {
  auto built = new_body_scrubber(patterns);
  EXPECT_TRUE(built.ok());
  return built.value();
}

// A function-local static built on first call, so every test shares one default scrubber that
// lives for the rest of the program; the rows below show its patterns cover names such as
// password, api_key, access_token and client_secret.
const BodyScrubber& defaults() {
  static const SecurityConfig config;
  return config.body_scrubber();
}

// Each row goes through two entry points: scrub_json_value on a parsed value, and scrub_body on a
// JSON body, which must also keep the kind Json. A matching key has its value replaced whatever
// its type, nested objects and arrays whole, and keys match by substring in any case; strings that
// are not member keys, even "password" itself, are left alone.
TEST(BodyScrubTest, JsonWalk) {
  struct Row {
    const char* input;
    const char* expected;
  };
  const Row rows[] = {
      {R"({"user":"a","password":"secret"})", R"({"user":"a","password":"[FILTERED]"})"},
      {R"({"X-Api-Key":1,"my_access_token_2":true,"PASSWORD":null})",
       R"({"X-Api-Key":"[FILTERED]","my_access_token_2":"[FILTERED]","PASSWORD":"[FILTERED]"})"},
      {R"({"auth":{"refresh_token":"r","keep":1}})", R"({"auth":{"refresh_token":"[FILTERED]","keep":1}})"},
      {R"({"items":[{"password":"p"},{"x":[{"api_key":2}]}]})",
       R"({"items":[{"password":"[FILTERED]"},{"x":[{"api_key":"[FILTERED]"}]}]})"},
      {R"({"password":{"inner":{"a":1}},"b":[1,2]})", R"({"password":"[FILTERED]","b":[1,2]})"},
      {R"([{"client_secret":"c"},"password",{"k":"password"}])",
       R"([{"client_secret":"[FILTERED]"},"password",{"k":"password"}])"},
      {R"("password")", R"("password")"},
      // Keys are lower-cased with full case mapping before the test.
      {"{\"P\xC3\x81SSWORD\":1,\"\xE2\x84\xAA" "EY_API_KEY\":2}",
       "{\"P\xC3\x81SSWORD\":1,\"\xE2\x84\xAA" "EY_API_KEY\":\"[FILTERED]\"}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    // Parsed values are compared rather than text, so the formatting of the output plays no part.
    EXPECT_EQ(scrub_json_value(defaults(), json(row.input), "[FILTERED]"), json(row.expected));
    Body body = defaults().scrub_body(Body::from_json(json(row.input)), "[FILTERED]");
    EXPECT_EQ(body.kind, protocol::BodyKind::Json);
    EXPECT_EQ(body.json(), json(row.expected));
  }
}

// Key matching folds non-ASCII letters too: the key holds the pattern in a different case and is
// still filtered, and the form expression below folds the same way.
TEST(BodyScrubTest, NonAsciiPatternMatchesKeysInAnyCase) {
  auto scrubber = scrubber_for({"\xD0\x9F\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C"});  // "Пароль"
  const JsonValue value = json("{\"\xD0\x9C\xD0\x9E\xD0\x99_\xD0\x9F\xD0\x90\xD0\xA0\xD0\x9E\xD0\x9B\xD0\xAC\":\"x\"}");
  EXPECT_EQ(scrub_json_value(*scrubber, value, "R"),
            json("{\"\xD0\x9C\xD0\x9E\xD0\x99_\xD0\x9F\xD0\x90\xD0\xA0\xD0\x9E\xD0\x9B\xD0\xAC\":\"R\"}"));
  // The expression path folds case the same way.
  EXPECT_EQ(scrub_text_with_regexes(*scrubber, "\xD0\xBF\xD0\x90\xD0\xA0\xD0\xBE\xD0\xBB\xD1\x8C=1&a=2", "R"),
            "\xD0\xBF\xD0\x90\xD0\xA0\xD0\xBE\xD0\xBB\xD1\x8C=R&a=2");
}

TEST(BodyScrubTest, ValueAlreadyEqualToReplacementIsUnchanged) {
  JsonValue value = json(R"({"password":"[FILTERED]"})");
  // redact_json_members reports whether anything changed; a value already equal to the replacement
  // is not a change, so false comes back here, while the second object's api_key makes it true.
  EXPECT_FALSE(redact_json_members(defaults(), &value, "[FILTERED]"));
  JsonValue other = json(R"({"password":"[FILTERED]","api_key":1})");
  EXPECT_TRUE(redact_json_members(defaults(), &other, "[FILTERED]"));
  // As a text body the exact bytes come back, spacing included.
  const std::string text = "  {\"password\" :  \"[FILTERED]\"}\n";
  // With nothing changed, scrub_body and scrub_json_text return the input bytes, leading spaces
  // and trailing newline included, rather than the compacted text a changed JSON body gets in
  // TextBodies.
  EXPECT_EQ(defaults().scrub_body(Body::from_text(text), "[FILTERED]").data(), text);
  EXPECT_EQ(scrub_json_text(defaults(), text, "[FILTERED]"), std::optional<std::string>(text));
}

// Text is tried as JSON first: a changed JSON text comes back compacted, an unchanged one byte for
// byte, and a JSON string scalar is not searched at all. Text that fails to parse, including 200
// levels of nesting, goes through the expressions, which rewrite form fields and scalar member
// values in place; an object value is never matched.
TEST(BodyScrubTest, TextBodies) {
  struct Row {
    const char* label;
    std::string input;
    std::string expected;
  };
  const Row rows[] = {
      {"JSON text compacted", R"({"password" : "abc", "n": 1.0})",
       R"({"password":"[FILTERED]","n":1.0})"},
      {"JSON text unchanged", "[1, 2,  3]", "[1, 2,  3]"},
      {"JSON scalar text", "\"password=1\"", "\"password=1\""},
      {"form", "password=abc&x=1", "password=[FILTERED]&x=1"},
      {"form suffix name", "user=1&db_password=abc", "user=1&db_password=[FILTERED]"},
      {"form empty value", "password=", "password=[FILTERED]"},
      {"form value stops at white space", "password=a b", "password=[FILTERED] b"},
      {"form case-insensitive", "PassWord=abc", "PassWord=[FILTERED]"},
      {"broken JSON goes through expressions",
       R"({"password": "a\"b", "api_key": -1.5e3, "x": true, "access_token": NULL,})",
       R"({"password": "[FILTERED]", "api_key": "[FILTERED]", "x": true, "access_token": "[FILTERED]",})"},
      {"objects are not matched as values", R"({"password": {"a": 1},)", R"({"password": {"a": 1},)"},
      {"no match", "hello world", "hello world"},
      {"too deep JSON is text", std::string(200, '[') + "\"password\": 1", std::string(200, '[') + "\"password\": \"[FILTERED]\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const Body body = defaults().scrub_body(Body::from_text(row.input), "[FILTERED]");
    // The kind stays Text even when the text parsed as JSON and was rewritten.
    EXPECT_EQ(body.kind, protocol::BodyKind::Text);
    EXPECT_EQ(body.data(), row.expected);
  }
}

// Data lines are scrubbed one by one, each payload as JSON when it parses (and then compacted) or
// by expressions otherwise; other lines, the blank line and both LF and CRLF endings stay as they
// were.
TEST(BodyScrubTest, EventStreamExample) {
  const std::string input =
      "event: x\n"
      "data: {\"access_token\": 1}\r\n"
      "\n"
      "data:password=abc";
  const std::string expected =
      "event: x\n"
      "data: {\"access_token\":\"[FILTERED]\"}\r\n"
      "\n"
      "data:password=[FILTERED]";
  EXPECT_EQ(defaults().scrub_body(Body::from_text(input), "[FILTERED]").data(), expected);
}

// A line counts as a data line only when it starts with exactly "data:" at its first byte; Unicode
// white space after the colon and an unchanged JSON payload are kept byte for byte, and a lone CR
// is part of the line's content, not a line end.
TEST(BodyScrubTest, EventStreamLines) {
  struct Row {
    const char* label;
    std::string input;
    std::string expected;
  };
  const Row rows[] = {
      {"unicode white space kept", "data:\xE3\x80\x80\t{\"password\":1}\n",
       "data:\xE3\x80\x80\t{\"password\":\"[FILTERED]\"}\n"},
      {"unchanged JSON payload kept byte for byte", "data: { \"a\" : 1 }\ndata: password=1",
       "data: { \"a\" : 1 }\ndata: password=[FILTERED]"},
      {"other lines untouched", "id: password=1\ndata: x\n", "id: password=1\ndata: x\n"},
      {"lone CR belongs to the content", "data: password=1\rx\n", "data: password=[FILTERED]\rx\n"},
      // No line counts as a data line: the whole text is scrubbed.
      {"Data: is not a data line", "Data: password=1\n x", "Data: password=[FILTERED]\n x"},
      {"leading blank is not a data line", " data: password=1", " data: password=[FILTERED]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(defaults().scrub_body(Body::from_text(row.input), "[FILTERED]").data(), row.expected);
  }
}

TEST(BodyScrubTest, ReplacementIsInsertedLiterally) {
  // Each replacement holds characters that read as group references or escapes in rewrite strings,
  // or as quotes and separators in the text around them.
  for (const std::string& replacement : {std::string("$1\"\\"), std::string("\\1"), std::string("$0&{1}")}) {
    SCOPED_TRACE(replacement);
    // Both expression templates insert the replacement raw, with no JSON escaping, even between
    // quotes.
    EXPECT_EQ(scrub_text_with_regexes(defaults(), "password=x&a=1", replacement),
              "password=" + replacement + "&a=1");
    EXPECT_EQ(scrub_text_with_regexes(defaults(), "{\"password\": \"x\",", replacement),
              "{\"password\": \"" + replacement + "\",");
    // The JSON walk stores it as a proper JSON string.
    EXPECT_EQ(scrub_json_value(defaults(), json(R"({"password":1})"), replacement),
              single_member("password", JsonValue::string(replacement)));
  }
}

TEST(BodyScrubTest, UnicodeDialect) {
  // A single pattern, so each row's result comes from just that one member expression and one form
  // expression.
  auto scrubber = scrubber_for({"pin"});
  struct Row {
    const char* label;
    std::string input;
    std::string expected;
  };
  const Row rows[] = {
      // White space around the colon is Unicode White_Space.
      {"no-break space and ideographic space", "{\"pin\"\xC2\xA0:\xE3\x80\x80" "12,",
       "{\"pin\"\xC2\xA0:\xE3\x80\x80\"R\","},
      // Digits are Unicode decimal digits (Arabic-Indic here).
      {"Arabic-Indic digits", "{\"pin\": \xD9\xA1\xD9\xA2.\xD9\xA3,", "{\"pin\": \"R\","},
      {"exponent with Devanagari digits", "{\"pin\": 1e\xE0\xA5\xAA,", "{\"pin\": \"R\","},
      // A form value ends at any White_Space character.
      {"form value ends at U+2028", "pin=12\xE2\x80\xA8rest", "pin=R\xE2\x80\xA8rest"},
      {"form name stops at U+00A0", "a\xC2\xA0pin=1", "a\xC2\xA0pin=R"},
      // Case folding is Unicode: the Kelvin sign folds to k, long s to s.
      {"folded letters", "{\"P\xC4\xB0N\": 1,", "{\"P\xC4\xB0N\": 1,"},
      {"words in any case", "{\"pin\": TRUE,\"xpinx\":Null,", "{\"pin\": \"R\",\"xpinx\":\"R\","},
      {"string with escapes", R"({"pin": "a\\\"b\n", x)", R"({"pin": "R", x)"},
      {"dot does not cross a line feed in escapes", "{\"pin\": \"a\\\nb\",", "{\"pin\": \"a\\\nb\","},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(scrub_text_with_regexes(*scrubber, row.input, "R"), row.expected);
  }
  // Each of these form names holds a letter that only Unicode case folding maps onto an ASCII
  // pattern letter; the value is replaced and the name keeps its bytes as written.
  auto kelvin = scrubber_for({"key"});
  EXPECT_EQ(scrub_text_with_regexes(*kelvin, "\xE2\x84\xAA" "EY=1", "R"), "\xE2\x84\xAA" "EY=R");
  auto long_s = scrubber_for({"ssn"});
  EXPECT_EQ(scrub_text_with_regexes(*long_s, "\xC5\xBFSN=1", "R"), "\xC5\xBFSN=R");
}

// Patterns are escaped before they enter the expressions and are compared as plain substrings in
// the JSON walk, so "." matches only a dot and "axb" stays.
TEST(BodyScrubTest, PatternsAreLiteral) {
  auto scrubber = scrubber_for({"a.b"});
  EXPECT_EQ(scrub_json_value(*scrubber, json(R"({"xa.bx":1,"axb":2})"), "R"),
            json(R"({"xa.bx":"R","axb":2})"));
  EXPECT_EQ(scrub_text_with_regexes(*scrubber, "xa.bx=1&axb=2", "R"), "xa.bx=R&axb=2");
  // A parenthesis, a backslash sequence, a quote and a NUL byte must each compile and match only
  // their own bytes; "7=3" is kept although \d as a class would match the digit.
  auto specials = scrubber_for({"(", "\\d", "\"", std::string("\0", 1)});
  EXPECT_EQ(scrub_text_with_regexes(*specials, "a(b=1&\\d=2&7=3", "R"), "a(b=R&\\d=R&7=3");
  // Strings built with an explicit length, because a literal containing NUL would end there under
  // the char* constructor.
  EXPECT_EQ(scrub_text_with_regexes(*specials, std::string("x\0y=1", 5), "R"),
            std::string("x\0y=R", 5));
}

TEST(BodyScrubTest, EmptyPatternListAndEmptyPattern) {
  // With no patterns nothing is filtered, either in text or in JSON.
  auto none = scrubber_for({});
  const std::string text = "password=1&{\"password\": 2}";
  EXPECT_EQ(none->scrub_body(Body::from_text(text), "R").data(), text);
  EXPECT_EQ(scrub_json_value(*none, json(R"({"password":1})"), "R"), json(R"({"password":1})"));

  // The empty pattern is a substring of every name, so every member and form field is replaced,
  // nested values whole; a bare "c" with no "=" is not a field and stays.
  auto all = scrubber_for({""});
  EXPECT_EQ(scrub_json_value(*all, json(R"({"a":{"b":1},"c":[1]})"), "R"), json(R"({"a":"R","c":"R"})"));
  EXPECT_EQ(scrub_text_with_regexes(*all, "a=1&b=&c", "R"), "a=R&b=R&c");
  EXPECT_EQ(scrub_text_with_regexes(*all, "{\"a\": 1, \"b\": \"x\",", "R"),
            "{\"a\": \"R\", \"b\": \"R\",");
}

// A byte outside valid UTF-8 is not a character to the expressions: it ends a form value, leaving
// the bytes after the replacement, and it stops a quoted string value from matching. A key like
// that makes the text unparsable as JSON, so its other members go through the expressions.
TEST(BodyScrubTest, InvalidUtf8TextIsScrubbedWithoutFailing) {
  struct Row {
    std::string input;
    std::string expected;
  };
  const Row rows[] = {
      // Invalid bytes are not characters: they end a value.
      {"password=\xFF\xFE&x=\xC3", "password=[FILTERED]\xFF\xFE&x=\xC3"},
      {"{\"password\": \"a\xFF\",", "{\"password\": \"a\xFF\","},
      {"{\"password\": 1, \"\xFF\": 2}", "{\"password\": \"[FILTERED]\", \"\xFF\": 2}"},
      {"data: {\"password\":\"\xFF\"}\ndata: password=x\xC0\xAF",
       "data: {\"password\":\"\xFF\"}\ndata: password=[FILTERED]\xC0\xAF"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    EXPECT_EQ(defaults().scrub_body(Body::from_text(row.input), "[FILTERED]").data(), row.expected);
  }
}

// Binary bodies are returned unchanged even when their bytes spell a pattern, and an empty body
// stays empty.
TEST(BodyScrubTest, BinaryAndNoneUnchanged) {
  const Body binary = Body::from_binary("password=1\xFF");
  EXPECT_EQ(defaults().scrub_body(binary, "R"), binary);
  EXPECT_EQ(defaults().scrub_body(Body::none(), "R"), Body::none());
}

TEST(BodyScrubTest, LazyAndEagerCompilation) {
  std::string error;
  // A pattern exactly at the length limit builds and yields one JSON member expression.
  auto short_one = build_body_scrubber({std::string(kShortPatternMaxBytes, 'x')}, &error);
  ASSERT_NE(short_one, nullptr);
  EXPECT_EQ(short_one->json_member_regexes().size(), 1u);
  // A long pattern makes the build compile at once, and fail.
  EXPECT_EQ(build_body_scrubber({"a", std::string(kShortPatternMaxBytes + 1, 'x')}, &error),
            nullptr);
  // The message fixes kShortPatternMaxBytes at 4096, with the one byte more rejected.
  EXPECT_EQ(error, "pattern too long: 4097 bytes, at most 4096 allowed");
}

TEST(BodyScrubTest, LongPeriodicPatternOnRepeatingTextStaysFast) {
  // The worst case for the matching automaton: a periodic pattern of the
  // longest length against text repeating it. This must finish in linear
  // time (well under a second), not through the engine's slow path.
  const std::string pattern(kShortPatternMaxBytes, 'a');
  auto scrubber = scrubber_for({pattern});
  // The run is upper case against a lower-case pattern, so matching leans on case-insensitive
  // comparison over a text far longer than the pattern.
  const std::string run(300000, 'A');
  EXPECT_EQ(scrub_text_with_regexes(*scrubber, run + "=1&b=2", "R"), run + "=R&b=2");
  EXPECT_EQ(scrub_text_with_regexes(*scrubber, "{\"" + run + "\": 1}", "R"), "{\"" + run + "\": \"R\"}");
  // A quote that is never closed forms no member, so nothing changes.
  EXPECT_EQ(scrub_text_with_regexes(*scrubber, "\"" + run, "R"), "\"" + run);
}

// A pattern holding a byte that is not valid UTF-8 still compiles, and a text with the encoding of
// U+FFFD in its place matches it.
TEST(BodyScrubTest, InvalidUtf8PatternStillCompiles) {
  auto scrubber = scrubber_for({"pa\xFFss"});
  EXPECT_EQ(scrub_text_with_regexes(*scrubber, "pa\xEF\xBF\xBDss=1", "R"), "pa\xEF\xBF\xBDss=R");
}

TEST(BodyScrubTest, DeepJsonValueIsWalkedWithoutRecursion) {
  // Deeper than anything the readers produce (the binding allows 257).
  JsonValue value = single_member("password", JsonValue::string("p"));
  for (int i = 0; i < 300; ++i) {
    // Moving the value into a new one-element array wraps it one level deeper each pass, 300
    // levels in all.
    value = JsonValue::array(protocol::JsonArray{std::move(value)});
  }
  JsonValue scrubbed = scrub_json_value(defaults(), value, "R");
  const JsonValue* inner = &scrubbed;
  // Descends the same 300 levels to reach the object, which must now hold the replacement.
  for (int i = 0; i < 300; ++i) inner = &inner->as_array()[0];
  EXPECT_EQ(inner->as_object().at("password"), JsonValue::string("R"));
}

TEST(BodyScrubTest, LargeTextIsScrubbedInOnePass) {
  // Many matches in a multi-megabyte text: the loop must not rescan.
  std::string text;
  // Each 22-byte chunk holds one match, about 2.2 MB in total; each becomes a 15-byte chunk after
  // scrubbing.
  for (int i = 0; i < 100000; ++i) text += "password=abcdefgh&x=1&";
  const std::string scrubbed = scrub_text_with_regexes(defaults(), text, "R");
  std::string expected;
  for (int i = 0; i < 100000; ++i) expected += "password=R&x=1&";
  EXPECT_EQ(scrubbed, expected);
}

// For every pattern and template, group_one_rule must pick a rule other than kSubmatch, and
// replace_matches with that rule must agree with kSubmatch on both the changed flag and the
// output. The texts mix repeated "=", quotes, colons, escapes and Unicode white space where the
// two could drift apart.
TEST(BodyRegexTest, ScanRulesAgreeWithSubmatches) {
  const std::string patterns[] = {"password", "pin", "", "a b", "x:y", "\xC3\xA4", "k"};
  const std::string texts[] = {
      "pin=1&xpinx=a=b&pin&=pin=",
      "{\"pin\" :\t\xC2\xA0 \"v\", \"PIN\":-1.5e3,\"a pin\":true}",
      "{\"x:y\": 1, \"x:y\" : null, \"k\":\xE3\x80\x80:\"s\"}",
      "\xC3\x84=1&\"\xC3\x84\": 2, a b=3, \"a b\": \"q\\\"\"",
      "\xE2\x84\xAA=\xE2\x80\xA8{\"\xE2\x84\xAA\"\xE2\x80\x80:\xE2\x80\xAF" "7}",
  };
  for (const std::string& pattern : patterns) {
    for (const auto tmpl : {detail::RegexTemplate::kJsonMember, detail::RegexTemplate::kFormField}) {
      std::string error;
      auto re = detail::compile_pattern_regex(pattern, tmpl, &error);
      ASSERT_NE(re, nullptr) << error;
      const detail::GroupOneRule rule = detail::group_one_rule(pattern, tmpl);
      EXPECT_NE(rule, detail::GroupOneRule::kSubmatch) << pattern;
      // The replacement is quoted only for JSON members, which is how an unquoted value such as
      // 1.0 turns into a string.
      const bool quote = tmpl == detail::RegexTemplate::kJsonMember;
      for (const std::string& text : texts) {
        SCOPED_TRACE(pattern + " in " + text);
        std::string by_submatch;
        std::string by_scan;
        const bool a = detail::replace_matches(*re, text, "R", quote,
                                               detail::GroupOneRule::kSubmatch, &by_submatch);
        const bool b = detail::replace_matches(*re, text, "R", quote, rule, &by_scan);
        EXPECT_EQ(a, b);
        EXPECT_EQ(by_submatch, by_scan);
      }
    }
  }
  // A pattern holding the form separator "=" or the JSON quote is the case where kSubmatch is
  // chosen.
  EXPECT_EQ(detail::group_one_rule("a=b", detail::RegexTemplate::kFormField),
            detail::GroupOneRule::kSubmatch);
  EXPECT_EQ(detail::group_one_rule("a\"b", detail::RegexTemplate::kJsonMember),
            detail::GroupOneRule::kSubmatch);
}

TEST(BodyScrubTest, PatternsHoldingTheSeparators) {
  auto scrubber = scrubber_for({"a=b", "c\"d"});
  // A form name must contain the pattern and then reach "="; in "&a=b" the pattern is the whole
  // rest of the text with no "=" after it, so it stays.
  EXPECT_EQ(scrub_text_with_regexes(*scrubber, "xa=b=1&a=b", "R"), "xa=b=R&a=b");
  EXPECT_EQ(scrub_text_with_regexes(*scrubber, "{\"c\"d\": 1,", "R"), "{\"c\"d\": \"R\",");
}

TEST(BodyRegexTest, SourcesFillTheTemplates) {
  // The source is case-insensitive: group one is a name of characters other than "&", "=" and
  // White_Space containing the already escaped pattern, ending at "=", and the value that follows
  // runs up to "&" or White_Space.
  EXPECT_EQ(detail::form_field_regex_source("a\\.b"),
            std::string("(?i)([^&=") + std::string(detail::kWhiteSpaceClassBody) + "]*a\\.b[^&=" +
                std::string(detail::kWhiteSpaceClassBody) + "]*=)[^&" +
                std::string(detail::kWhiteSpaceClassBody) + "]*");
  EXPECT_EQ(detail::escape_pattern("a.b(c"), "a\\.b\\(c");
}

// ---- memory budget of the expressions ----

constexpr std::int64_t kMiB = std::int64_t{1} << 20;

// The floor of an expression's memory budget: a fixed base plus a share per pattern byte, which
// the budget tests compare against.
std::int64_t least_budget(std::size_t pattern_bytes) {
  return detail::kRegexMinMaxMemBase +
         detail::kRegexMinMaxMemPerPatternByte * static_cast<std::int64_t>(pattern_bytes);
}

// `count` distinct patterns of `bytes` bytes each.
Names long_patterns(std::size_t count, std::size_t bytes) {
  Names patterns;
  for (std::size_t i = 0; i < count; ++i) {
    // The index prefix keeps patterns distinct; resize pads with 'q' up to `bytes`, or cuts a
    // longer prefix.
    std::string p = std::to_string(i) + "_";
    p.resize(bytes, 'q');
    patterns.push_back(p);
  }
  return patterns;
}

// A lone pattern, a short list or the defaults with one long pattern keep kRegexMaxMem; 64
// patterns of 4096 bytes split a shared pool at 4 MiB each, and 2000 of them drop to the floor
// from least_budget.
TEST(BodyRegexBudgetTest, SharesFollowPatternLength) {
  Names defaults_and_long(kDefaultBodyScrubPatterns.begin(), kDefaultBodyScrubPatterns.end());
  defaults_and_long.push_back(std::string(4096, 'k'));
  const struct {
    const char* name;
    Names patterns;
    std::size_t index;
    std::int64_t expected;
  } rows[] = {
      {"one pattern keeps the full budget", {"password"}, 0, detail::kRegexMaxMem},
      {"an empty pattern counts as one byte", {"", "a"}, 0, detail::kRegexMaxMem},
      {"a long pattern beside the defaults", defaults_and_long, 6, detail::kRegexMaxMem},
      {"64 long patterns share the pool", long_patterns(64, 4096), 63, 4 * kMiB},
      {"many long patterns get their least", long_patterns(2000, 4096), 0, least_budget(4096)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<std::int64_t> budgets = detail::regex_memory_budgets(row.patterns);
    ASSERT_EQ(budgets.size(), row.patterns.size());
    EXPECT_EQ(budgets[row.index], row.expected);
  }
}

TEST(BodyRegexBudgetTest, ManyLongPatternsStayWithinOneScrubberBudget) {
  const Names patterns = long_patterns(64, 4096);
  auto scrubber = scrubber_for(patterns);
  std::int64_t total = 0;
  // Every pattern yields one JSON member expression and one form expression, and the max_mem of
  // all of them together must fit kScrubberRegexMaxMem.
  for (const RegexList* list : {&scrubber->json_member_regexes(), &scrubber->form_field_regexes()}) {
    ASSERT_EQ(list->size(), patterns.size());
    for (const auto& re : *list) total += re->options().max_mem();
  }
  EXPECT_LE(total, detail::kScrubberRegexMaxMem);
  // Matching is unchanged: the last pattern still finds its fields.
  const std::string text = "x" + patterns.back() + "y=secret&\"" + patterns.back() + "\": 12";
  // The shrunken budgets leave the matches as they were for the last pattern in both templates.
  EXPECT_EQ(scrub_text_with_regexes(*scrubber, text, "R"),
            "x" + patterns.back() + "y=R&\"" + patterns.back() + "\": \"R\"");
}

TEST(BodyRegexBudgetTest, WorstLongPatternsCompileWithinTheirLeastBudget) {
  std::string sigma;
  while (sigma.size() + 2 <= 4096) sigma += "\xCE\xA3";
  // Patterns that make compilation heavy: letters with Unicode case variants, bytes outside UTF-8,
  // a two-byte sequence repeated and dots that must be escaped. Each must compile within its
  // floor, keep exactly that max_mem and build a reverse program.
  const std::string rows[] = {std::string(4096, 'k'), std::string(4096, 's'),
                              std::string(4096, '\xFF'), sigma, std::string(4096, '.')};
  for (const std::string& pattern : rows) {
    for (const auto tmpl : {detail::RegexTemplate::kJsonMember, detail::RegexTemplate::kFormField}) {
      SCOPED_TRACE(pattern.substr(0, 4));
      std::string error;
      auto re = detail::compile_pattern_regex(pattern, tmpl, least_budget(pattern.size()), &error);
      ASSERT_NE(re, nullptr) << error;
      EXPECT_EQ(re->options().max_mem(), least_budget(pattern.size()));
      EXPECT_GT(re->ReverseProgramSize(), 0);
    }
  }
}

TEST(BodyRegexBudgetTest, TooSmallABudgetFallsBackToTheFullOne) {
  std::string error;
  // A budget of 1024 is too small for this pattern, and compilation then uses kRegexMaxMem instead
  // of failing.
  auto re = detail::compile_pattern_regex(std::string(4096, 'k'), detail::RegexTemplate::kFormField,
                                          1024, &error);
  ASSERT_NE(re, nullptr) << error;
  EXPECT_EQ(re->options().max_mem(), detail::kRegexMaxMem);
}

TEST(BodyRegexBudgetTest, SmallBudgetGivesTheSameReplacements) {
  // A periodic pattern against a text repeating it: the automaton outgrows
  // the least budget, and the engine's slower path must agree.
  std::string pattern;
  while (pattern.size() < 4096) pattern += "ab";
  std::string text;
  // Twelve names made of growing prefixes of the pattern, shorter than it and so never matching,
  // then one form field and one JSON member that both hold the whole pattern.
  for (int i = 0; i < 12; ++i) text += "ab" + std::string(pattern, 0, 1000 + 97 * i) + "=v&";
  text += pattern + "ab=v&\"ab" + pattern + "ab\" : 1";
  for (const auto tmpl : {detail::RegexTemplate::kJsonMember, detail::RegexTemplate::kFormField}) {
    std::string error;
    auto full = detail::compile_pattern_regex(pattern, tmpl, &error);
    auto small = detail::compile_pattern_regex(pattern, tmpl, least_budget(pattern.size()), &error);
    ASSERT_NE(full, nullptr);
    ASSERT_NE(small, nullptr);
    const bool quote = tmpl == detail::RegexTemplate::kJsonMember;
    const detail::GroupOneRule rule = detail::group_one_rule(pattern, tmpl);
    std::string by_full;
    std::string by_small;
    ASSERT_TRUE(detail::replace_matches(*full, text, "R", quote, rule, &by_full));
    ASSERT_TRUE(detail::replace_matches(*small, text, "R", quote, rule, &by_small));
    EXPECT_EQ(by_full, by_small);
  }
}

}  // namespace
}  // namespace tavrolink::security
