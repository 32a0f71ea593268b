/*
 * Checks process_body, which takes raw bytes, an optional content type, an optional content
 * encoding and a byte limit. Empty raw bytes give none before anything else runs. Otherwise the
 * content encoding is decoded within the limit, and any failure becomes an InvalidValue error
 * prefixed "decompression failed:". Decoded bytes that are not UTF-8 become binary. With no
 * content type, the text is NFKC-normalised and then tried as JSON. A JSON content type parses the
 * bytes as they came and falls back to normalised text. Any other type gives normalised text.
 */
#include "body/process_body.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "body/encoders.h"
#include "body/nfkc_internal.h"
#include "protocol/unicode.h"
#include "testing/records.h"

namespace tavrolink::body {
namespace {

using protocol::Body;
using protocol::BodyKind;
using protocol::JsonValue;

// The default limit is 1 MiB, large enough for every body these tests decode.
constexpr std::uint64_t kLimit = 1 << 20;
constexpr std::optional<std::string_view> kNoType = std::nullopt;
constexpr std::optional<std::string_view> kNoEncoding = std::nullopt;

// A failure is recorded through EXPECT_TRUE with the error message, and Body::none() is returned
// so the caller's comparison also fails while the test keeps going.
Body must_process(std::string raw, std::optional<std::string_view> type,
                  std::optional<std::string_view> encoding, std::uint64_t limit = kLimit) {
  protocol::Result<Body> r = process_body(std::move(raw), type, encoding, limit);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  return r.ok() ? std::move(r).value() : Body::none();
}

using tavrolink::testing::json_of;

// Used in traces, so that an absent value and an empty string "" show up differently.
std::string describe(const std::optional<std::string_view>& s) {
  if (!s) return "absent";
  std::string out = "\"";
  out += *s;
  out += '"';
  return out;
}

// A type matches when it is exactly application/json, or a subtype ending in "+json" after a '/'.
// The comparison ignores case, surrounding white space (including Unicode spaces) and parameters
// after ';'. "+json" with no slash, "-seq", "json+xml", a "+json" only inside a parameter, and a
// space inside the type all fail.
TEST(IsJsonContentType, Table) {
  struct Row {
    std::string type;
    bool json;
  };
  const Row rows[] = {
      {"application/json", true},
      {"application/json; charset=utf-8", true},
      {"APPLICATION/JSON", true},
      {"  application/json\t;q=1", true},
      {"\xc2\xa0" "application/json\xe2\x80\x83", true},  // NBSP, em space
      {"APPLICATION/PROBLEM+JSON", true},
      {"application/vnd.api+json", true},
      {"application/ld+json;profile=x", true},
      {"a/+json", true},
      {"/+json", true},
      {"text/plain", false},
      {"text/json", false},
      {"", false},
      {"+json", false},
      {"application/json-seq", false},
      {"application/jsonx", false},
      {"application/json+xml", false},
      {"text/plain; format=+json", false},
      {"application /json", false},
      {"\xe2\x84\xaa/x+json", true},  // Kelvin sign is left alone, suffix still counts
      {"\xff/x+json", true},          // invalid UTF-8 does not upset the test
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("content type: \"" + row.type + "\"");
    EXPECT_EQ(is_json_content_type(row.type), row.json);
  }
}

// Empty input yields none even with limit 0, an unsupported encoding such as "compress", or an
// empty type. So emptiness is tested before decoding or type checks.
TEST(ProcessBody, EmptyBytesGiveNoneWhateverElse) {
  const std::optional<std::string_view> encodings[] = {kNoEncoding, "gzip", "compress", ""};
  const std::optional<std::string_view> types[] = {kNoType, "application/json", "text/plain", ""};
  for (const auto& e : encodings) {
    for (const auto& t : types) {
      SCOPED_TRACE("encoding " + describe(e) + ", type " + describe(t));
      EXPECT_EQ(must_process("", t, e, 0), Body::none());
    }
  }
}

TEST(ProcessBody, ContentEncodingAndLimit) {
  // The gzip of "" is not empty raw input, so it decodes to empty text, and a zero limit admits
  // zero decoded bytes. With the encoding absent, the 1000-byte body passes a limit of 10. In the
  // table below, an empty encoding counts as identity and the limit applies to it.
  EXPECT_EQ(must_process(testing::gzip_encode(""), kNoType, "gzip", 0), Body::from_text(""));
  const std::string big(1000, 'x');
  EXPECT_EQ(must_process(big, kNoType, kNoEncoding, 10), Body::from_text(big));
  struct Row {
    std::string raw;
    std::optional<std::string_view> encoding;
    std::uint64_t limit;
    std::string message;
  };
  // Encoding names are trimmed and lowercased before lookup, so " Compress " is reported as
  // compress. Each failure text names the encoding and the limit.
  const Row rows[] = {
      {big, "", 10,
       "decompression failed: identity body exceeds the 10 byte decompression limit"},
      {big, " Compress ", kLimit, "decompression failed: unsupported content-encoding: compress"},
      {testing::gzip_encode(big), "gzip", 999,
       "decompression failed: gzip body exceeds the 999 byte decompression limit"},
      {"not gzip", "gzip", kLimit,
       "decompression failed: gzip decompression error: invalid gzip header"},
      {"\x28\xb5\x2f\xfd", "zstd", kLimit,
       "decompression failed: zstd decompression error: incomplete frame"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("encoding " + describe(row.encoding));
    protocol::Result<Body> r = process_body(row.raw, "text/plain", row.encoding, row.limit);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, protocol::ErrorKind::InvalidValue);
    EXPECT_EQ(r.error().message, row.message);
  }
  const std::string json = R"({"b":[1,2.5,-3],"a":"x"})";
  const struct {
    std::string raw;
    std::string_view encoding;
  } encoded[] = {
      {testing::gzip_encode(json), "gzip"},       {testing::zlib_encode(json), "deflate"},
      {testing::raw_deflate(json), "deflate"},    {testing::brotli_encode(json), "br"},
      {testing::zstd_encode(json), "zstd"},       {json, "identity"},
  };
  // Every encoding of the same JSON decodes to the same result: a JSON body under a JSON type, and
  // the decoded text under text/plain. Deflate accepts both zlib and raw framing.
  for (const auto& e : encoded) {
    SCOPED_TRACE(std::string(e.encoding));
    EXPECT_EQ(must_process(e.raw, "application/json", e.encoding), Body::from_json(json_of(json)));
    EXPECT_EQ(must_process(e.raw, "text/plain", e.encoding), Body::from_text(json));
  }
}

// With no type, any JSON value counts, including bare scalars. Trailing space, tab, CR and LF are
// allowed, but form feed is not. Trailing text, two values or a leading BOM keep the body text
// even under a JSON type. Invalid JSON under a JSON type falls back to text.
TEST(ProcessBody, JsonDetection) {
  const std::string object = R"({"a": 1})";
  struct Row {
    std::string raw;
    std::optional<std::string_view> type;
    bool json;  // else text holding `text`
    std::string text;
  };
  const Row rows[] = {
      {object, kNoType, true, ""},
      {"42", kNoType, true, ""},
      {"\"quoted\"", kNoType, true, ""},
      {"true", kNoType, true, ""},
      {"false", kNoType, true, ""},
      {"null", kNoType, true, ""},
      {"-1.5e3", kNoType, true, ""},
      {object, "application/json; charset=utf-8", true, ""},
      {object, "APPLICATION/PROBLEM+JSON", true, ""},
      {object, "text/plain", false, object},
      {object, "text/json", false, object},
      {object, "", false, object},
      {object + "\n", kNoType, true, ""},
      {object + " \t\r\n", "application/json", true, ""},
      {object + "\f", kNoType, false, object + "\f"},
      {object + "x", kNoType, false, object + "x"},
      {object + object, kNoType, false, object + object},
      {"\xef\xbb\xbf" + object, kNoType, false, "\xef\xbb\xbf" + object},
      {"\xef\xbb\xbf" + object, "application/json", false, "\xef\xbb\xbf" + object},
      {"not json", "application/json", false, "not json"},
      {"plain words", kNoType, false, "plain words"},
      {"{\"a\":", kNoType, false, "{\"a\":"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("raw '" + row.raw + "', type " + describe(row.type));
    const Body body = must_process(row.raw, row.type, kNoEncoding);
    if (row.json) {
      EXPECT_EQ(body, Body::from_json(json_of(row.raw)));
    } else {
      EXPECT_EQ(body, Body::from_text(row.text));
    }
  }
}

// Members keep their input order, "zam" rather than sorted. A JSON null is a Json body, distinct
// from Body::none().
TEST(ProcessBody, JsonKeepsMemberOrderAndNull) {
  const Body body = must_process(R"({"z":1,"a":2,"m":3})", kNoType, kNoEncoding);
  ASSERT_EQ(body.kind, BodyKind::Json);
  std::string keys;
  for (const auto& [k, v] : body.json().as_object()) keys += k;
  EXPECT_EQ(keys, "zam");
  const Body null = must_process("null", kNoType, kNoEncoding);
  EXPECT_EQ(null.kind, BodyKind::Json);
  EXPECT_TRUE(null.json().is_null());
}

// Invalid UTF-8 gives a binary body whatever the type. The gzip case shows the check runs on the
// decoded bytes, and the binary body holds those decoded bytes.
TEST(ProcessBody, InvalidUtf8GivesBinary) {
  const std::string bad = "{\"a\":\"\xff\"}";
  const std::optional<std::string_view> types[] = {kNoType, "application/json", "text/plain", ""};
  for (const auto& t : types) {
    SCOPED_TRACE("type " + describe(t));
    EXPECT_EQ(must_process(bad, t, kNoEncoding), Body::from_binary(bad));
    // The decoded bytes, not the raw ones.
    EXPECT_EQ(must_process(testing::gzip_encode(bad), t, "gzip"), Body::from_binary(bad));
  }
  const std::string surrogate = "\xed\xa0\x80";  // encoded surrogate: not UTF-8
  EXPECT_EQ(must_process(surrogate, kNoType, kNoEncoding), Body::from_binary(surrogate));
  const std::string cut = "caf\xc3";
  EXPECT_EQ(must_process(cut, "text/plain", kNoEncoding), Body::from_binary(cut));
}

TEST(ProcessBody, Utf8CheckAtEveryPosition) {
  // Each sequence inside ASCII and CJK text, at every offset (so both the
  // word-at-a-time scan and the last bytes of the text meet it): refused
  // sequences make the body binary, well-formed ones leave it text.
  struct Row {
    std::string bytes;
    bool valid;
  };
  const Row rows[] = {
      {"\xc2\x80", true},          {"\xdf\xbf", true},         {"\xe0\xa0\x80", true},
      {"\xed\x9f\xbf", true},      {"\xee\x80\x80", true},     {"\xf0\x90\x80\x80", true},
      {"\xf4\x8f\xbf\xbf", true},  {"\x80", false},             {"\xbf", false},
      {"\xc0\xaf", false},         {"\xc1\xbf", false},        {"\xe0\x9f\xbf", false},
      {"\xf0\x8f\xbf\xbf", false}, {"\xed\xa0\x80", false},    {"\xed\xbf\xbf", false},
      {"\xf4\x90\x80\x80", false}, {"\xf5\x80\x80\x80", false}, {"\xff", false},
      {"\xc3", false},             {"\xe6\x97", false},        {"\xf0\x9f\x98", false},
      {"\xe6\x97\x41", false},     {"\xf0\x9f\x41\x80", false},
  };
  const std::string fillers[] = {std::string(40, 'x'), "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"};
  for (const Row& row : rows) {
    for (const std::string& filler : fillers) {
      // The ASCII filler steps one byte at a time and the CJK filler three, so insertions fall
      // only between whole characters. `at` runs up to filler.size(), which makes the end of the
      // text one of the positions tested: 41 positions in the 40 x's, and 0, 3, 6, 9 in the CJK
      // text.
      for (std::size_t at = 0; at <= filler.size(); at += filler[0] == 'x' ? 1 : 3) {
        std::string raw = filler;
        raw.insert(at, row.bytes);
        SCOPED_TRACE(::testing::PrintToString(raw));
        const Body body = must_process(raw, "text/plain", kNoEncoding);
        EXPECT_EQ(body.kind, row.valid ? BodyKind::Text : BodyKind::Binary);
      }
    }
  }
}

TEST(ProcessBody, NfkcAndJsonDetectionOrder) {
  const std::string fullwidth = "\xef\xbc\x91\xef\xbc\x92\xef\xbc\x93";  // U+FF11..U+FF13
  // With no type, normalisation happens before JSON detection. The full-width digits become "123",
  // which parses as the unsigned number 123.
  EXPECT_EQ(must_process(fullwidth, kNoType, kNoEncoding),
            Body::from_json(JsonValue::unsigned_int(123)));
  EXPECT_EQ(must_process(fullwidth, "text/plain", kNoEncoding), Body::from_text("123"));
  // A JSON content type parses the bytes as they came: not a number.
  EXPECT_EQ(must_process(fullwidth, "application/json", kNoEncoding), Body::from_text("123"));

  // Inside a JSON string the ligature becomes "file" when there is no type. Under a JSON type the
  // raw bytes parse, so the ligature stays. In the next case the raw bytes are not JSON, so the
  // fallback text is normalised to "fine".
  const std::string ligature = "{\"k\":\"\xef\xac\x81le\"}";  // U+FB01
  EXPECT_EQ(must_process(ligature, kNoType, kNoEncoding),
            Body::from_json(json_of(R"({"k":"file"})")));
  EXPECT_EQ(must_process(ligature, "application/json", kNoEncoding),
            Body::from_json(json_of(ligature)));
  EXPECT_EQ(must_process("\xef\xac\x81ne", "application/json", kNoEncoding),
            Body::from_text("fine"));
}

// Covers composition, compatibility mappings (ligature, numeral, superscript, angstrom), jamo
// joining, canonical reordering of marks, and text that is already normal passing through
// unchanged.
TEST(NormalizeNfkc, Table) {
  struct Row {
    std::string in;
    std::string out;
  };
  const Row rows[] = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},                          // already composed
      {"cafe\xcc\x81", "caf\xc3\xa9"},                         // e + combining acute
      {"\xef\xac\x81", "fi"},                                  // ligature
      {"\xe2\x85\xab", "XII"},                                 // roman numeral twelve
      {"x\xc2\xb2", "x2"},                                      // superscript two
      {"\xe1\x84\x80\xe1\x85\xa1", "\xea\xb0\x80"},            // conjoining jamo to syllable
      {"\xe2\x84\xab", "\xc3\x85"},                              // angstrom sign
      {"\xd0\x9f\xd1\x80\xd0\xb8", "\xd0\x9f\xd1\x80\xd0\xb8"},  // Cyrillic, unchanged
      {"a\xcc\xa3\xcc\x87", "\xe1\xba\xa1\xcc\x87"},            // reordering and composition
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("in: \"" + row.in + "\"");
    EXPECT_EQ(normalize_nfkc(row.in), row.out);
  }
}

// Text that is already normal comes back in the same buffer, shown by equal data pointers, for
// pure ASCII and for mixed text alike. process_body keeps that buffer both for text/plain and for
// the identity encoding with no type.
TEST(NormalizeNfkc, NormalTextIsNotCopied) {
  for (std::string text : {std::string(4000, 'a'), std::string(1000, 'a') + "\xc3\xa9\xe6\x97\xa5"}) {
    const char* before = text.data();
    const std::string out = normalize_nfkc(std::move(text));
    EXPECT_EQ(out.data(), before);
  }
  // And process_body hands the same buffer on into the text body.
  std::string raw(5000, 'q');
  const char* before = raw.data();
  const Body body = must_process(std::move(raw), "text/plain", kNoEncoding);
  EXPECT_EQ(body.data().data(), before);
  std::string identity(5000, 'q');
  before = identity.data();
  const Body same = must_process(std::move(identity), kNoType, "identity");
  EXPECT_EQ(same.data().data(), before);
}

TEST(NormalizeNfkc, PiecesGiveTheSameResultAsTheWholeText) {
  // Texts longer than ICU's int32_t lengths are normalised in pieces; small
  // pieces here put cuts next to every kind of character that interacts
  // with its neighbours.
  const std::string units[] = {
      "cafe\xcc\x81",                   // e + combining acute composes
      "a\xcc\xa3\xcc\x87",              // reordering and composition
      "\xe1\x84\x80\xe1\x85\xa1",       // conjoining jamo compose to a syllable
      "\xef\xac\x81",                   // ligature
      "\xef\xbc\x91",                   // full-width digit
      "\xe6\x97\xa5\xe6\x9c\xac",       // CJK, already normal
      "x\xf0\x9f\x98\x80",              // four-byte character
  };
  // There are seven rounds of seven pairs of units, with 0, 1 or 2 spaces between them. Each unit
  // therefore meets many others at shifting offsets, and the piece cuts land beside each kind of
  // unit.
  std::string text;
  const std::size_t n = std::size(units);
  for (std::size_t round = 0; round < n; ++round) {
    for (std::size_t i = 0; i < n; ++i) {
      text += units[(i + round) % n] + std::string(round % 3, ' ') + units[(i * 3) % n];
    }
  }
  ASSERT_TRUE(protocol::is_valid_utf8(text));
  const std::string whole = normalize_nfkc(text);
  // Every piece size above the longest run without a normalisation boundary
  // (the six bytes of the jamo pair).
  for (std::size_t piece = 7; piece <= 40; ++piece) {
    SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes");
    // Each piece size from 7 to 40 must give exactly the result of normalising the whole text at
    // once.
    EXPECT_EQ(detail::normalize_nfkc_in_pieces(text, piece), whole);
  }
  // A run of combining marks longer than a piece has no boundary to cut at:
  // it is cut at a character start and still normalised.
  std::string marks = "a";
  for (int i = 0; i < 10; ++i) marks += "\xcc\x81";
  // The 21 bytes of "a" plus ten acute marks exceed an 8-byte piece. The result must still be
  // valid UTF-8 and match normalising the whole text.
  const std::string cut = detail::normalize_nfkc_in_pieces(marks, 8);
  EXPECT_TRUE(protocol::is_valid_utf8(cut));
  EXPECT_EQ(cut, normalize_nfkc(marks));
  // Normal text split into pieces still comes back without a copy.
  std::string normal = "\xe6\x97\xa5" + std::string(100, 'a') + "\xc3\xa9";
  const char* before = normal.data();
  // Splitting normal text into pieces does not force a copy: the original buffer comes back.
  EXPECT_EQ(detail::normalize_nfkc_in_pieces(std::move(normal), 8).data(), before);
}

// Depth 127 still parses as JSON, while 128 exceeds the nesting limit and falls back to text. A
// depth of 100000 also ends as text.
TEST(ProcessBody, NestingDepth) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_EQ(must_process(nested(127), kNoType, kNoEncoding).kind, BodyKind::Json);
  EXPECT_EQ(must_process(nested(128), kNoType, kNoEncoding), Body::from_text(nested(128)));
  EXPECT_EQ(must_process(nested(100000), kNoType, kNoEncoding).kind, BodyKind::Text);
}

// Only white space such as space, CR and LF may surround the single value. Trailing text fails, an
// empty input has no value, and a leading vertical tab is refused.
TEST(ParseJsonBytes, WholeValueOnly) {
  EXPECT_TRUE(parse_json_bytes(" [1] \r\n").has_value());
  EXPECT_FALSE(parse_json_bytes("[1] x").has_value());
  EXPECT_FALSE(parse_json_bytes("").has_value());
  EXPECT_FALSE(parse_json_bytes("\v1").has_value());
}

}  // namespace
}  // namespace tavrolink::body
