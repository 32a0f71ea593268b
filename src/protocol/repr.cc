// Repr texts of the records and the quoted form of texts inside them.
#include "protocol/repr.h"

#include <unicode/uchar.h>

#include "protocol/utf8.h"

namespace tavrolink::protocol {
namespace {

// A text body's repr shows at most this many characters (scalar values).
constexpr std::size_t kBodyPreviewChars = 50;
// Appended after the quoted preview only when text remains beyond it.
constexpr char kBodyPreviewCut[] = ", ...";
constexpr char kJsonBodyRepr[] = "Body(type='json', ...)";
constexpr char kNoneBodyRepr[] = "Body(type='none')";

constexpr char kHexDigits[] = "0123456789abcdef";

void append_code_point_escape(char32_t cp, std::string* out) {
  char buf[8];
  int n = 0;
  do {
    buf[n++] = kHexDigits[cp & 0xF];
    cp >>= 4;
  } while (cp != 0);
  out->append("\\u{");
  while (n > 0) out->push_back(buf[--n]);
  out->push_back('}');
}

// True for the characters the quoted form writes as \u{hex}: those that
// extend a grapheme and the non-printable categories (every separator but
// the ASCII space).
bool needs_code_point_escape(char32_t cp) {
  // Checked before the category because combining marks such as U+0301 are category Mn, which the
  // switch alone would copy unescaped.
  if (u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    case U_SPACE_SEPARATOR:
      // Only U+0020 is copied; other space separators, such as U+00A0, are escaped.
      return cp != U' ';
    default:
      return false;
  }
}

// Byte length of the first `max_chars` characters of `text`; an invalid
// stretch counts as the one character (U+FFFD) it is shown as.
std::size_t prefix_length(std::string_view text, std::size_t max_chars, bool* cut) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  std::size_t chars = 0;
  while (i < text.size() && chars < max_chars) {
    char32_t cp;
    const int len = detail::decode_utf8(p + i, text.size() - i, &cp);
    i += static_cast<std::size_t>(len > 0 ? len : -len);
    ++chars;
  }
  *cut = i < text.size();
  return i;
}

}  // namespace

void append_quoted(std::string_view text, std::string* out) {
  // Reserves a lower bound of the text plus two quotes; escapes can make the result longer.
  out->reserve(out->size() + text.size() + 2);
  out->push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c >= 0x20 && c < 0x7F) {
      if (c == '"' || c == '\\') out->push_back('\\');
      out->push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    switch (c) {
      case '\0': out->append("\\0"); ++i; continue;
      case '\t': out->append("\\t"); ++i; continue;
      case '\r': out->append("\\r"); ++i; continue;
      case '\n': out->append("\\n"); ++i; continue;
      default: break;
    }
    char32_t cp;
    const int len = detail::decode_utf8(p + i, n - i, &cp);
    if (len < 0) {
      append_code_point_escape(detail::kReplacementChar, out);
      i += static_cast<std::size_t>(-len);
      continue;
    }
    if (needs_code_point_escape(cp)) {
      append_code_point_escape(cp, out);
    } else {
      // Printable characters keep their original UTF-8 bytes.
      out->append(text.data() + i, static_cast<std::size_t>(len));
    }
    i += static_cast<std::size_t>(len);
  }
  out->push_back('"');
}

std::string quoted(std::string_view text) {
  std::string out;
  append_quoted(text, &out);
  return out;
}

std::string quoted(const std::string& text) { return quoted(std::string_view(text)); }

// An empty vector gives "[]".
std::string quoted_list(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out.append(", ");
    append_quoted(texts[i], &out);
  }
  out.push_back(']');
  return out;
}

std::string http_interaction_repr(const HttpInteraction& interaction) {
  std::string out = "HttpInteraction(request=HttpRequest(method=";
  append_quoted(interaction.request.method, &out);
  out.append(", uri=");
  append_quoted(interaction.request.uri, &out);
  out.append("), response=HttpResponse(status=");
  // The status is written as a bare decimal number, without quotes.
  out.append(std::to_string(interaction.response.status));
  out.append("))");
  return out;
}

std::string grpc_interaction_repr(const GrpcInteraction& interaction) {
  std::string out = "GrpcInteraction(request=GrpcRequest(method=";
  append_quoted(interaction.request.method, &out);
  out.append("), response=GrpcResponse(status_code=");
  out.append(std::to_string(interaction.response.status_code));
  out.append(", status_message=");
  append_quoted(interaction.response.status_message, &out);
  out.append("))");
  return out;
}

// A JSON body's repr shows no content, and a binary body's repr shows only its byte length.
std::string body_repr(const Body& body) {
  switch (body.kind) {
    case BodyKind::Json:
      return kJsonBodyRepr;
    case BodyKind::Text: {
      bool cut = false;
      const std::size_t len = prefix_length(body.data(), kBodyPreviewChars, &cut);
      std::string out = "Body(type='text', content=";
      // The preview ends on a whole-character boundary from prefix_length, so the quoted form
      // never splits a UTF-8 sequence.
      append_quoted(std::string_view(body.data()).substr(0, len), &out);
      if (cut) out.append(kBodyPreviewCut);
      out.push_back(')');
      return out;
    }
    case BodyKind::Binary:
      return "Body(type='binary', len=" + std::to_string(body.data().size()) + ")";
    case BodyKind::None:
      return kNoneBodyRepr;
  }
  // Reached only by a kind value outside the enumerators, since every enumerator returns inside
  // the switch.
  return kNoneBodyRepr;
}

}  // namespace tavrolink::protocol
