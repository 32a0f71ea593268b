// Repr texts of the records and the quoted form of texts used inside them.
// Pure functions; safe from any thread.
#ifndef TAVROLINK_PROTOCOL_REPR_H_
#define TAVROLINK_PROTOCOL_REPR_H_

#include <string>
#include <string_view>
#include <vector>

#include "protocol/http.h"

namespace tavrolink::protocol {

// Appends the double-quoted form of UTF-8 `text` to *out: '"' and '\\'
// get a backslash, NUL/tab/CR/LF become \0 \t \r \n, characters that are
// Grapheme_Extend or of category Cc, Cf, Cs, Co, Cn, Zl, Zp or Zs (other than
// U+0020) become \u{hex}; everything else is copied. Invalid UTF-8 bytes are
// shown as \u{fffd}.
void append_quoted(std::string_view text, std::string* out);
std::string quoted(std::string_view text);
// Same as quoted(string_view). This overload makes an unqualified call with a
// std::string pick this function rather than std::quoted found by
// argument-dependent lookup.
std::string quoted(const std::string& text);
// ["a", "b"]: quoted texts separated by ", " in square brackets.
std::string quoted_list(const std::vector<std::string>& texts);

std::string http_interaction_repr(const HttpInteraction& interaction);
std::string grpc_interaction_repr(const GrpcInteraction& interaction);
std::string body_repr(const Body& body);

}  // namespace tavrolink::protocol

#endif  // TAVROLINK_PROTOCOL_REPR_H_
