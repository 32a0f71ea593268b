// Quoted texts and the repr texts of interactions and bodies.
#include <string>

#include <gtest/gtest.h>

#include "protocol/repr.h"

namespace tavrolink::protocol {
namespace {

TEST(QuotedTest, Table) {
  const struct {
    std::string input;
    std::string quoted;
  } rows[] = {
      {"", "\"\""},
      {"GET", "\"GET\""},
      {"it's", "\"it's\""},
      {"a\"b\\c", R"("a\"b\\c")"},
      {std::string("\0\t\r\n", 4), R"("\0\t\r\n")"},
      {"\x1b[0m", R"("\u{1b}[0m")"},
      {"\x7f", R"("\u{7f}")"},
      {"e\xCC\x81", R"("e\u{301}")"},                 // combining acute: Grapheme_Extend
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},             // printable non-ASCII unchanged
      {"\xE2\x80\x8B", R"("\u{200b}")"},              // ZERO WIDTH SPACE: Cf
      {"\xC2\xAD", R"("\u{ad}")"},                    // SOFT HYPHEN: Cf
      {"\xEF\xBB\xBF", R"("\u{feff}")"},              // BOM: Cf
      {"a b", "\"a b\""},
      {"\xC2\xA0", R"("\u{a0}")"},                    // NO-BREAK SPACE: Zs
      {"\xE3\x80\x80", R"("\u{3000}")"},              // IDEOGRAPHIC SPACE: Zs
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u{2028}\u{2029}")"},  // Zl, Zp
      {"\xEE\x80\x80", R"("\u{e000}")"},              // private use: Co
      {"\xF4\x8F\xBF\xBF", R"("\u{10ffff}")"},        // noncharacter: Cn
      {"\xCD\xB8", R"("\u{378}")"},                   // unassigned: Cn
      {"\xE2\x80\x8D", R"("\u{200d}")"},              // ZWJ: Cf
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},   // emoji unchanged
      {"\xEF\xB8\x8F", R"("\u{fe0f}")"},              // variation selector: Grapheme_Extend
      {"a\xFF" "b", R"("a\u{fffd}b")"},               // invalid byte
      {"\xE2\x82", R"("\u{fffd}")"},                  // truncated sequence: one replacement
      {"\xED\xA0\x80", R"("\u{fffd}\u{fffd}\u{fffd}")"},
  };
  for (const auto& row : rows) {
    // PrintToString renders the input with raw bytes escaped, so a failing row is readable in the
    // log.
    SCOPED_TRACE(::testing::PrintToString(row.input));
    EXPECT_EQ(quoted(row.input), row.quoted);
    std::string out = "x=";
    append_quoted(row.input, &out);
    // append_quoted must add exactly what quoted returns, after whatever the output already holds.
    EXPECT_EQ(out, "x=" + row.quoted);
  }
}

TEST(QuotedTest, List) {
  EXPECT_EQ(quoted_list({}), "[]");
  EXPECT_EQ(quoted_list({"a"}), R"(["a"])");
  // Items are quoted one by one and joined by ", " inside brackets.
  EXPECT_EQ(quoted_list({"method", "u\"ri"}), R"(["method", "u\"ri"])");
}

TEST(InteractionReprTest, Http) {
  const HttpInteraction i{
      HttpRequest{"GET", "/a", {{"X-Secret", {"v"}}}, Body::from_text("hidden")},
      HttpResponse{200, {{"Set-Cookie", {"c"}}}, Body::from_binary("b")}, "2024-01-01T00:00:00Z"};
  // Only the method, URI and status appear; headers, bodies and the last string field are left out
  // of the text.
  EXPECT_EQ(http_interaction_repr(i),
            R"(HttpInteraction(request=HttpRequest(method="GET", uri="/a"), )"
            R"(response=HttpResponse(status=200)))");
  const HttpInteraction odd{HttpRequest{"p\"ost", "/q?a=1\n", {}, Body::none()},
                            HttpResponse{65535, {}, Body::none()}, ""};
  // Method and URI go through the same quoting, so an inner quote and a line feed come out
  // escaped, and the status prints as a plain decimal.
  EXPECT_EQ(http_interaction_repr(odd),
            R"(HttpInteraction(request=HttpRequest(method="p\"ost", uri="/q?a=1\n"), )"
            R"(response=HttpResponse(status=65535)))");
}

TEST(InteractionReprTest, Grpc) {
  GrpcInteraction i;
  i.request.method = "/pkg.Svc/Call";
  i.response.status_code = 4294967295u;
  i.response.status_message = "deadline \"exceeded\"";
  i.json_debug = JsonValue::string("not shown");
  // The status code prints as an unsigned decimal up to 4294967295 and the message is quoted;
  // json_debug never appears.
  EXPECT_EQ(grpc_interaction_repr(i),
            R"(GrpcInteraction(request=GrpcRequest(method="/pkg.Svc/Call"), )"
            R"(response=GrpcResponse(status_code=4294967295, status_message="deadline \"exceeded\"")))");
  // A default interaction shows an empty method, status 0 and message "OK".
  EXPECT_EQ(grpc_interaction_repr(GrpcInteraction{}),
            R"(GrpcInteraction(request=GrpcRequest(method=""), )"
            R"(response=GrpcResponse(status_code=0, status_message="OK")))");
}

// Concatenates n copies of s, used to build long multibyte texts for the preview rows.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// JSON bodies show only "...", and binary bodies only their byte length. Text bodies show a quoted
// preview of at most 50 characters, with ", ..." added when more follow.
TEST(BodyReprTest, Table) {
  const struct {
    Body body;
    std::string repr;
  } rows[] = {
      {Body::from_json(JsonValue::null()), "Body(type='json', ...)"},
      {Body::from_json(JsonValue::array({JsonValue::unsigned_int(1)})), "Body(type='json', ...)"},
      {Body::none(), "Body(type='none')"},
      {Body::from_binary(""), "Body(type='binary', len=0)"},
      {Body::from_binary(std::string("\0\xFF\x01", 3)), "Body(type='binary', len=3)"},
      {Body::from_text(""), "Body(type='text', content=\"\")"},
      {Body::from_text("q\"b\\n\n'"), R"(Body(type='text', content="q\"b\\n\n'"))"},
      {Body::from_text(std::string(50, 'a')),
       "Body(type='text', content=\"" + std::string(50, 'a') + "\")"},
      {Body::from_text(std::string(51, 'a')),
       "Body(type='text', content=\"" + std::string(50, 'a') + "\", ...)"},
      {Body::from_text(repeat("\xC3\xA9", 50)),
       "Body(type='text', content=\"" + repeat("\xC3\xA9", 50) + "\")"},
      {Body::from_text(repeat("\xC3\xA9", 51)),
       "Body(type='text', content=\"" + repeat("\xC3\xA9", 50) + "\", ...)"},
      {Body::from_text(repeat("\xF0\x9F\x98\x80", 60)),
       "Body(type='text', content=\"" + repeat("\xF0\x9F\x98\x80", 50) + "\", ...)"},
      // The preview counts characters before escaping: 50 line feeds show as 50 "\n".
      {Body::from_text(std::string(60, '\n')),
       "Body(type='text', content=\"" + repeat("\\n", 50) + "\", ...)"},
  };
  // The limit counts characters, not bytes: 50 two-byte characters (100 bytes) show in full, while
  // 51 of them, or 60 four-byte ones, are cut to 50.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.repr);
    EXPECT_EQ(body_repr(row.body), row.repr);
  }
}

}  // namespace
}  // namespace tavrolink::protocol
