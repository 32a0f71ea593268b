// Typed bodies from raw bytes: the body pipeline behind the module function
// process_body (decode the content encoding, detect JSON, check UTF-8,
// normalise text to NFKC), with the content-type test and the JSON and
// normalisation steps it is made of.
//
// Pure functions with no shared state; any thread may call them at once.
#ifndef TAVROLINK_BODY_PROCESS_BODY_H_
#define TAVROLINK_BODY_PROCESS_BODY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/http.h"
#include "protocol/json_value.h"
#include "protocol/result.h"

namespace tavrolink::body {

inline constexpr std::string_view kDecompressionFailedMessage = "decompression failed: {}";

// The decompression limit that the module function applies when its caller
// gives none (256 MiB). The core itself has no default.
inline constexpr std::uint64_t kDefaultDecompressionLimit = 268435456;

// Turns raw body bytes into a Body, in this order:
//   1. no bytes give `none`, whatever the other arguments;
//   2. with a content encoding (even an empty one) the bytes are decoded
//      under `limit` (decode_content_encoding); without one they are used
//      as they are and no limit applies;
//   3. with a JSON content type (is_json_content_type) the decoded bytes
//      are parsed as JSON, and a value gives `json`;
//   4. bytes that are not UTF-8 give `binary` (the decoded bytes);
//   5. the text is normalised to NFKC;
//   6. with any content type given, the text gives `text`;
//   7. with none, the normalised text is parsed as JSON: a value gives
//      `json`, else `text`.
// Fails only in step 2: InvalidValue "decompression failed: {}" around the
// decoder's message. Throws std::runtime_error only when ICU fails (the
// case mapping of the encoding name in step 2 or the normalisation of
// step 5). The decoded bytes are moved into the result, never
// copied, when they are already normal text.
protocol::Result<protocol::Body> process_body(std::string raw,
                                              std::optional<std::string_view> content_type,
                                              std::optional<std::string_view> content_encoding,
                                              std::uint64_t limit);

// True when the part of `content_type` before the first ";", trimmed of
// Unicode White_Space and with A-Z lower-cased, is "application/json" or
// has a "/" after which it ends in "+json".
bool is_json_content_type(std::string_view content_type);

// One JSON value read from the whole of `bytes` (only SP, HT, LF and CR
// around it, nesting below 128 levels); nullopt when they hold none.
std::optional<protocol::JsonValue> parse_json_bytes(std::string_view bytes);

// `text` in Unicode normalisation form NFKC. Text that passes the NFKC
// quick check (all ASCII text does) is returned as it came, without a copy.
// Throws std::runtime_error, as the case mapping of protocol/unicode.h does,
// only when ICU fails (its normalisation data cannot be loaded, or a check
// or normalisation reports an error): never returns the text unnormalised
// in that case. The binding reports it as its internal error.
// Precondition: `text` is valid UTF-8.
std::string normalize_nfkc(std::string text);

}  // namespace tavrolink::body

#endif  // TAVROLINK_BODY_PROCESS_BODY_H_
