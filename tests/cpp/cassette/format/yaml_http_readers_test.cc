// The HTTP request and response records and their lenient field readers:
// status (plain or VCR {code, message}), headers (lists, scalars, numbers),
// and bodies (typed records, strings, VCR {string} mappings, JSON mappings).
#include <gtest/gtest.h>

#include <string>

#include "cassette/format/yaml_read_util.h"

namespace tavrolink::testing_read {
namespace {

// One interaction whose response holds `response_tail` (lines indented by 4).
std::string with_response(const std::string& response_tail) {
  // The tail is appended under `response:` after a fixed `status: 200`, so every tail line needs
  // four spaces of indent to count as a response field rather than a new key.
  return "interactions:\n- request: {method: GET, uri: /}\n  response:\n    status: 200\n" +
         response_tail;
}

// The value goes straight after `status: `. A row starting with a line feed therefore becomes a
// block mapping on the following lines, indented by six. An empty row leaves the status null.
std::string with_status(const std::string& status) {
  return "interactions:\n- request: {method: GET, uri: /}\n  response:\n    status: " + status +
         "\n";
}

struct StatusRow {
  const char* yaml;
  // The number the reader must yield once the row's YAML is loaded.
  std::uint16_t status;
};

// Every integer notation is checked against the same number, for example 0xC8 = 12*16+8 = 200,
// 0o310 = 3*64+8 = 200, and 0b11001000 = 128+64+8 = 200. The mapping rows show that only `code` is
// read: it may be a quoted string or hex (0x1F4 = 500), sit in any key order, and sit beside
// ignored keys such as `message` or `extra`.
TEST(YamlStatusReader, Accepted) {
  const StatusRow rows[] = {
      {"200", 200}, {"0", 0}, {"65535", 65535}, {"+200", 200}, {"0xC8", 200}, {"2_00", 200},
      {"0o310", 200}, {"0b11001000", 200},
      {"{code: 404, message: Not Found}", 404}, {"{code: \"404\"}", 404},
      {"{code: 404, extra: [1, 2]}", 404}, {"{message: OK, code: 0x1F4}", 500},
      {"\n      code: 301\n      message: Moved Permanently", 301},
  };
  for (const StatusRow& row : rows) {
    SCOPED_TRACE(row.yaml);
    const Cassette c = must_load(with_status(row.yaml));
    // An ASSERT failure returns from the whole test, so rows after the first load with a wrong
    // record count go unchecked.
    ASSERT_EQ(c.interactions.size(), 1u);
    EXPECT_EQ(c.interactions[0].response.status, row.status);
  }
}

// A bare quoted or `!!str` status is refused even though `{code: "404"}` is accepted. The plain
// field wants a YAML number, while the mapping's `code` also takes text. Bounds sit at 65536 and
// -1, just outside the u16 range.
TEST(YamlStatusReader, Errors) {
  // The expected-kind suffix shared by every type error from the plain status reader.
  const std::string expect = ", expected a status number or a VCR {code, message} mapping";
  // The row `0200` shows a leading zero reading as the float 200.0, not as octal. The last row
  // shows that duplicate keys are refused even inside a key the reader ignores.
  const std::string rows[][2] = {
      {"65536", "invalid status number"},
      {"-1", "invalid status number"},
      {"99999999999999999999", "invalid type: floating point `100000000000000000000.0`"},
      {"'200'", "invalid type: string \"200\"" + expect},
      {"!!str 200", "invalid type: string \"200\"" + expect},
      {"OK", "invalid type: string \"OK\"" + expect},
      {"'{}'", "invalid type: string \"{}\"" + expect},
      {"\"a\\tb\"", "invalid type: string \"a\\tb\"" + expect},
      {"200.0", "invalid type: floating point `200.0`" + expect},
      {"0200", "invalid type: floating point `200.0`" + expect},
      {"2.5e2", "invalid type: floating point `250.0`" + expect},
      {"true", "invalid type: boolean `true`" + expect},
      {"FALSE", "invalid type: boolean `false`" + expect},
      {"~", "invalid type: unit value" + expect},
      {"", "invalid type: unit value" + expect},
      {"null", "invalid type: unit value" + expect},
      {"!!null 5", "invalid type: unit value" + expect},
      {"[200]", "invalid type: sequence" + expect},
      {"!binary aGk=", "invalid type: string \"hi\"" + expect},
      {".inf", "non-finite"},
      {"!!int 5", "cannot deserialize tagged scalar into string"},
      {"{message: OK}", "VCR status missing 'code' field"},
      {"{}", "VCR status missing 'code' field"},
      {"{code: 70000}", "invalid u16"},
      {"{code: -1}", "invalid u16"},
      {"{code: ~}", "invalid u16"},
      {"{code: !!str 5}", "invalid u16"},
      {"{code: [404]}", "expected string scalar"},
      {"{code: 1, code: 2}", "duplicate mapping key: code"},
      {"{code: 1, message: [a, {b: c}], message2: x, message2: y}", "duplicate mapping key: message2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row[0]);
    const std::string message = load_error(with_status(row[0]));
    // The match is a substring search, so each row pins only the distinctive part of the message.
    // The full message is streamed on failure.
    EXPECT_NE(message.find(row[1]), std::string::npos) << message << "\nwanted: " << row[1];
  }
}

struct HeaderRow {
  const char* yaml;  // the value under the name X
  // Rendered by `show` as `name=[v1|v2]`, with entries joined by `;` and a header with no values
  // shown as `name=[]`.
  const char* shown;
};

// A scalar becomes a one-value list. Numbers are re-rendered canonically (007 to 7, 0x1F to 31,
// 1.50 to 1.5, 1e3 to 1000), while quoted text keeps its digits. Null gives an empty list, and
// inside a list, nulls, mappings and nested lists are dropped. 18446744073709551616 is 2^64, one
// past the u64 range, so it is shown with float rounding.
TEST(YamlHeadersReader, ValueForms) {
  const HeaderRow rows[] = {
      {"hello", "X=[hello]"}, {"'hello'", "X=[hello]"}, {"[hello]", "X=[hello]"},
      {"\n      - a\n      - b", "X=[a|b]"},
      {"007", "X=[7]"}, {"'007'", "X=[007]"}, {"0x1F", "X=[31]"}, {"1_000", "X=[1000]"},
      {"1.50", "X=[1.5]"}, {"1e3", "X=[1000]"}, {"-0.0", "X=[-0]"}, {"2.0", "X=[2]"},
      {".5", "X=[0.5]"}, {"1e-7", "X=[0.0000001]"}, {"1e20", "X=[100000000000000000000]"},
      {"18446744073709551616", "X=[18446744073709552000]"}, {"+5", "X=[5]"}, {"-0", "X=[0]"},
      {"-12", "X=[-12]"}, {"True", "X=[true]"}, {"yes", "X=[yes]"}, {"~", "X=[]"},
      {"", "X=[]"},
      {"[a, ~, 1, {k: v}, [b, c], d]", "X=[a|1|d]"}, {"[]", "X=[]"}, {"[~]", "X=[]"},
      {"!binary aGk=", "X=[hi]"}, {"[!binary aGk=]", "X=[hi]"}, {"!!str 5", "X=[5]"},
      {"[true, 1.5, -3]", "X=[true|1.5|-3]"}, {"|\n        two\n        lines", "X=[two\nlines\n]"},
  };
  for (const HeaderRow& row : rows) {
    SCOPED_TRACE(row.yaml);
    // The value follows `X: ` at six spaces, so block rows that start with a line feed indent
    // their items by six.
    const Cassette c = must_load(with_response("    headers:\n      X: " + std::string(row.yaml) + "\n"));
    ASSERT_EQ(c.interactions.size(), 1u);
    EXPECT_EQ(show(c.interactions[0].response.headers), row.shown);
  }
}

// Here the row is the whole `headers` value. Null, empty and `{}` give no entries. Names are kept
// as written, case-sensitive, with non-text keys such as 200 and true turned into names. The
// expected strings list names in byte order, so `B` comes before `a`.
TEST(YamlHeadersReader, MapForms) {
  const HeaderRow rows[] = {
      {"", ""}, {"~", ""}, {"NULL", ""}, {"!!null x", ""}, {"{}", ""},
      {"{Accept: a, accept: b}", "Accept=[a];accept=[b]"},
      {"{200: x, true: y}", "200=[x];true=[y]"},
      {"{b: 1, B: 2, a: 3}", "B=[2];a=[3];b=[1]"},
      {"{'': x, ' s ': y}", "=[x]; s =[y]"},
      {"{X-Empty: ~}", "X-Empty=[]"},
  };
  for (const HeaderRow& row : rows) {
    SCOPED_TRACE(row.yaml);
    const Cassette c = must_load(with_response("    headers: " + std::string(row.yaml) + "\n"));
    ASSERT_EQ(c.interactions.size(), 1u);
    EXPECT_EQ(show(c.interactions[0].response.headers), row.shown);
  }
}

// This contrasts with the unquoted empty value in ValueForms, which yields an empty list. A quoted
// empty text is one value.
TEST(YamlHeadersReader, EmptyQuotedValueIsOneEmptyValue) {
  const Cassette c = must_load(with_response("    headers:\n      X: ''\n"));
  ASSERT_EQ(c.interactions.size(), 1u);
  EXPECT_EQ(c.interactions[0].response.headers.at("X"), std::vector<std::string>{""});
}

// A `!!binary` block header value reads as the block's bytes as text. X-Bad expects the
// replacement character U+FFFD rather than a load error.
TEST(YamlHeadersReader, BinaryBlockValueIsItsText) {
  const Cassette c = must_load(
      "interactions:\n- request:\n    method: GET\n    uri: /\n    headers:\n"
      "      X-Data: !!binary |\n        aGVsbG8=\n      X-Bad: !!binary |\n        /w==\n"
      "  response: {status: 200}\n");
  ASSERT_EQ(c.interactions.size(), 1u);
  EXPECT_EQ(show(c.interactions[0].request.headers), "X-Bad=[\xEF\xBF\xBD];X-Data=[hello]");
}

// Errors come at two levels. Text after `headers:` that starts with a space is the mapping itself
// and fails with the mapping suffix. Text that starts with a line feed adds entries whose values
// fail with the value suffix.
TEST(YamlHeadersReader, Errors) {
  const std::string value = ", expected a header value or list of header values";
  const std::string map = ", expected a header mapping";
  // Non-finite floats and tagged non-string scalars are refused at every depth: as a value, inside
  // a list, as a key, or as the whole mapping.
  const std::string rows[][2] = {
      {"\n      X-M: {a: b}", "invalid type: map" + value},
      {" [a]", "invalid type: sequence" + map},
      {" text", "invalid type: string \"text\"" + map},
      {" 'text'", "invalid type: string \"text\"" + map},
      // A text holding "{}" keeps it; the expected kind stays in its place.
      {" \"{}\"", "invalid type: string \"{}\"" + map},
      {" '{} {}'", "invalid type: string \"{} {}\"" + map},
      {" 5", "invalid type: integer `5`" + map},
      {" -5", "invalid type: integer `-5`" + map},
      {" 1.5", "invalid type: floating point `1.5`" + map},
      {" 2.0", "invalid type: floating point `2.0`" + map},
      {" true", "invalid type: boolean `true`" + map},
      {" !binary aGk=", "invalid type: string \"hi\"" + map},
      {"\n      X-Inf: .inf", "non-finite"},
      {"\n      X-T: !!int 5", "cannot deserialize tagged scalar into string"},
      {"\n      X-L: [.nan]", "non-finite"},
      {"\n      X-L: [!!bool true]", "cannot deserialize tagged scalar into string"},
      {"\n      Accept: a\n      Accept: b", "duplicate mapping key: Accept"},
      {"\n      X: [{a: 1, a: 2}]", "duplicate mapping key: a"},
      {"\n      ~: a", "null"},
      {"\n      !!int 1: a", "cannot deserialize tagged scalar into string"},
      {" !!int 5", "cannot deserialize tagged scalar into string"},
      {" .inf", "non-finite"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row[0]);
    const std::string message = load_error(with_response("    headers:" + row[0] + "\n"));
    EXPECT_NE(message.find(row[1]), std::string::npos) << message << "\nwanted: " << row[1];
  }
}

struct BodyRow {
  const char* yaml;  // the value under `body`
  // Rendered by `show` as `kind:content`, or `none` when no body is kept.
  const char* shown;
};

// Non-text scalars (booleans, numbers, null, '') give no body. Text that parses as JSON after
// trimming becomes json, otherwise text; the `!` tag makes 12 a text, which then parses. `{type,
// content}` is honoured only with the exact lowercase type and no other keys. TEXT or an extra key
// turns the mapping into JSON, a `string` key overrides type and content, and other mappings
// become JSON.
TEST(YamlBodyReader, Forms) {
  // Binary content must be hex text. The unquoted 1234 is an integer, so that row yields no body,
  // and zz is not hex, so it falls back to text.
  const BodyRow rows[] = {
      {"", "none"}, {"~", "none"}, {"NULL", "none"}, {"!!null x", "none"}, {"''", "none"},
      {"true", "none"}, {"42", "none"}, {"-1.5", "none"}, {"0x1F", "none"},
      {"'42'", "json:42"}, {"!!str 42", "json:42"}, {"'null'", "json:null"}, {"null", "none"},
      {"yes", "text:yes"}, {"hello world", "text:hello world"}, {"'  {\"a\": 1} '", "json:{\"a\":1}"},
      {"!binary aGk=", "text:hi"}, {"! 12", "json:12"},
      {"{type: text, content: hello}", "text:hello"}, {"{type: text}", "none"},
      {"{content: hi, type: text}", "text:hi"},
      {"{type: binary, content: 0a1b}", "binary:0a1b"}, {"{type: binary, content: '1234'}", "binary:1234"},
      {"{type: binary, content: 1234}", "none"}, {"{type: binary, content: zz}", "text:zz"},
      {"{type: binary, content: ''}", "binary:"},
      {"{type: json, content: {b: 1, a: [true, x, ~]}}", "json:{\"b\":1,\"a\":[true,\"x\",null]}"},
      {"{type: json, content: null}", "json:null"}, {"{type: json}", "none"},
      {"{type: json, content: 5}", "json:5"}, {"{type: none, content: x}", "none"},
      {"{type: TEXT, content: hello}", "json:{\"type\":\"TEXT\",\"content\":\"hello\"}"},
      {"{type: text, content: hi, note: x}", "json:{\"type\":\"text\",\"content\":\"hi\",\"note\":\"x\"}"},
      {"{type: text, content: hi, string: x}", "text:x"},
      {"{encoding: UTF-8, string: hello}", "text:hello"},
      {"{string: '{\"a\": [1, 2]}'}", "json:{\"a\":[1,2]}"}, {"{string: ~}", "none"},
      {"{string: 5}", "none"}, {"{string: ''}", "none"}, {"{}", "json:{}"},
      {"{a: 1, b: [x, 2.5]}", "json:{\"a\":1,\"b\":[\"x\",2.5]}"},
      {"|\n      {\"k\": [1, 2]}", "json:{\"k\":[1,2]}"},
      {"|\n      two\n      lines", "text:two\nlines\n"},
  };
  for (const BodyRow& row : rows) {
    SCOPED_TRACE(row.yaml);
    // Placed inline after `body: `, so block rows indent their lines by six.
    const Cassette c = must_load(with_response("    body: " + std::string(row.yaml) + "\n"));
    ASSERT_EQ(c.interactions.size(), 1u);
    EXPECT_EQ(show(c.interactions[0].response.body), row.shown);
  }
}

// Unlike the one-line `!binary` row in Forms, which reads as text, a `!!binary` block yields a
// binary body in all three places. This holds even under `type: text`. The trailing `headers: {}`
// shows the block ends at the dedent.
TEST(YamlBodyReader, BinaryBlocksLiftedFromTheText) {
  const Cassette c = must_load(
      "interactions:\n"
      "- request:\n    method: GET\n    uri: /\n    body:\n      string: !!binary |\n"
      "        AAH/\n"
      "  response:\n    status: 200\n    body:\n      type: text\n      content: !!binary |\n"
      "        aGVsbG8=\n"
      "- request: {method: GET, uri: /}\n  response:\n    status: 200\n    body: !!binary |\n"
      "      /w==\n"
      "    headers: {}\n");
  ASSERT_EQ(c.interactions.size(), 2u);
  // Binary bodies are shown by `show` as lowercase hex of their bytes.
  EXPECT_EQ(show(c.interactions[0].request.body), "binary:0001ff");
  EXPECT_EQ(show(c.interactions[0].response.body), "binary:68656c6c6f");
  EXPECT_EQ(show(c.interactions[1].response.body), "binary:ff");
}

// Non-finite floats and duplicate keys are refused at any depth of a JSON body, not only at its
// top.
TEST(YamlBodyReader, Errors) {
  const std::string expect = ", expected a body string, mapping, or null";
  const std::string rows[][2] = {
      {"[a, b]", "invalid type: sequence" + expect},
      {".inf", "non-finite"},
      {"-.NaN", "non-finite"},
      {"!!int 5", "cannot deserialize tagged scalar into string"},
      {"!!bool 'true'", "cannot deserialize tagged scalar into string"},
      {"!binary '%%'", "invalid !!binary base64"},
      {"{a: .inf}", "non-finite"},
      {"{a: 1, a: 2}", "duplicate mapping key: a"},
      {"{type: json, content: {x: 1, x: 2}}", "duplicate mapping key: x"},
      {"{~: 1}", "null"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row[0]);
    const std::string message = load_error(with_response("    body: " + row[0] + "\n"));
    EXPECT_NE(message.find(row[1]), std::string::npos) << message << "\nwanted: " << row[1];
  }
}

// Keys match case-sensitively, so `Method` and `extra` are ignored without error. Absent headers
// and bodies default to empty and none, and an unknown top-level `anchor` key is accepted. In
// merges, the record's own keys win on either side of `<<`. A `parsed_body` replaces the body:
// `{a: 1}` displaces a typed text body, and `word` becomes the JSON string "word".
TEST(YamlHttpRecords, RequestFieldsDefaultsAndParsedBody) {
  const Cassette c = must_load(
      "anchor: &req {method: GET, uri: /anchored}\n"
      "interactions:\n"
      "- request: {uri: /u, method: POST, Method: ignored, extra: {a: [1]}}\n"
      "  response: {status: 200}\n"
      "- request: {<<: *req, uri: /own}\n"
      "  response: {<<: {status: 7}, headers: {A: b}}\n"
      "- request: {uri: /own2, <<: *req}\n"
      "  response: {status: 1, headers: ~, body: ~, parsed_body: ~}\n"
      "- request: {method: GET, uri: /, body: {type: text, content: x}, parsed_body: {a: 1}}\n"
      "  response: {parsed_body: [], status: 2, body: hello}\n"
      "- request: {method: GET, uri: /, parsed_body: 0}\n"
      "  response: {status: 3, parsed_body: word}\n");
  ASSERT_EQ(c.interactions.size(), 5u);
  const auto& i = c.interactions;
  EXPECT_EQ(i[0].request.method, "POST");
  EXPECT_EQ(i[0].request.uri, "/u");
  EXPECT_TRUE(i[0].request.headers.empty());
  EXPECT_EQ(show(i[0].request.body), "none");
  EXPECT_EQ(show(i[0].response.body), "none");
  EXPECT_EQ(i[1].request.method, "GET");
  EXPECT_EQ(i[1].request.uri, "/own");
  EXPECT_EQ(i[1].response.status, 7);
  EXPECT_EQ(show(i[1].response.headers), "A=[b]");
  EXPECT_EQ(i[2].request.uri, "/own2");
  EXPECT_EQ(show(i[2].response.body), "none");
  EXPECT_EQ(show(i[3].request.body), "json:{\"a\":1}");
  EXPECT_EQ(show(i[3].response.body), "json:[]");
  EXPECT_EQ(show(i[4].request.body), "json:0");
  EXPECT_EQ(show(i[4].response.body), "json:\"word\"");
}

// Method and uri take the scalar's text as written: 123, true and `!!str 1.5` all read as text.
// This differs from status, which refuses text.
TEST(YamlHttpRecords, MethodAndUriAreTextsAsWritten) {
  const Cassette c = must_load(
      "interactions:\n- request: {method: 123, uri: !!str 1.5}\n  response: {status: 200}\n"
      "- request: {method: true, uri: !binary aGk=}\n  response: {status: 200}\n");
  ASSERT_EQ(c.interactions.size(), 2u);
  EXPECT_EQ(c.interactions[0].request.method, "123");
  EXPECT_EQ(c.interactions[0].request.uri, "1.5");
  EXPECT_EQ(c.interactions[1].request.method, "true");
  EXPECT_EQ(c.interactions[1].request.uri, "hi");
}

// Each row is a whole document paired with an expected message part. Quoted and `!!str` keys clash
// with a plain key as duplicate mapping keys. A custom `!x` tag passes that check but is caught
// afterwards as a duplicate field. A request or response that is not a mapping fails with
// `expected mapping start`.
TEST(YamlHttpRecords, Errors) {
  const ErrorRow rows[] = {
      {"interactions:\n- request: {uri: /}\n  response: {status: 1}\n", "missing field `method`"},
      {"interactions:\n- request: {method: GET}\n  response: {status: 1}\n", "missing field `uri`"},
      {"interactions:\n- request: {}\n  response: {status: 1}\n", "missing field `method`"},
      {"interactions:\n- request: {Method: GET, uri: /}\n  response: {status: 1}\n",
       "missing field `method`"},
      {"interactions:\n- request: word\n  response: {status: 1}\n", "expected mapping start"},
      {"interactions:\n- request: [a]\n  response: {status: 1}\n", "expected mapping start"},
      {"interactions:\n- request: {method: a, uri: b}\n  response: 200\n", "expected mapping start"},
      {"interactions:\n- request: {method: a, method: b, uri: c}\n", "duplicate mapping key: method"},
      {"interactions:\n- request: {method: a, note: x, note: y, uri: c}\n",
       "duplicate mapping key: note"},
      {"interactions:\n- request: {method: a, !x method: b, uri: c}\n", "duplicate field `method`"},
      {"interactions:\n- request: {method: a, 'method': b, uri: c}\n", "duplicate mapping key: method"},
      {"interactions:\n- request: {method: a, !!str method: b, uri: c}\n",
       "duplicate mapping key: method"},
      {"interactions:\n- request: {method: a, uri: b, !x body: c, body: d}\n",
       "duplicate field `body`"},
      {"interactions:\n- request: {method: a, uri: b}\n  response: {status: 1, !x status: 2}\n",
       "duplicate field `status`"},
      {"interactions:\n- request: {method: a, uri: b}\n  response: {headers: {}, body: x}\n",
       "missing field `status`"},
      // A faulty value is reported before the missing field.
      {"interactions:\n- request: {uri: b, headers: [a]}\n  response: {status: 1}\n",
       "invalid type: sequence, expected a header mapping"},
      {"interactions:\n- request: {method: ~, uri: b}\n  response: {status: 1}\n", "null"},
      {"interactions:\n- request: {method: [a], uri: b}\n  response: {status: 1}\n", "expected"},
      {"interactions:\n- request: {method: !!int 1, uri: b}\n  response: {status: 1}\n",
       "cannot deserialize tagged scalar into string"},
      {"interactions:\n- request: {method: a, uri: b, parsed_body: {x: .inf}}\n", "non-finite"},
      {"interactions:\n- request: {method: a, uri: b, <<: [1]}\n",
       "YAML merge value must be mapping or sequence of mappings"},
  };
  expect_errors(rows);
}

}  // namespace
}  // namespace tavrolink::testing_read
