// Content decoding: undoes an HTTP content encoding (identity, gzip, x-gzip,
// deflate, br, zstd) under a decompression limit.
//
// The limit is a hard bound on memory as well as on the result: decoding
// stops one byte past it, and the output buffer grows only as decoded bytes
// arrive. Each call builds and frees its own decoder; calls on different
// threads share nothing.
#ifndef TAVROLINK_BODY_CONTENT_DECODING_H_
#define TAVROLINK_BODY_CONTENT_DECODING_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "body/bytes_result.h"

namespace tavrolink::body {

// Message templates of the failures; "{}" holds the arguments in order.
inline constexpr std::string_view kUnsupportedEncodingMessage = "unsupported content-encoding: {}";
inline constexpr std::string_view kLimitMessage = "{} body exceeds the {} byte decompression limit";
inline constexpr std::string_view kDecoderErrorMessage = "{} decompression error: {}";

// Decodes `body` from the content encoding `name` and returns a fresh byte
// string of at most `limit` bytes, or a failure message:
//   - "unsupported content-encoding: {}" with the normalised name, for a
//     name other than the empty name, identity, gzip, x-gzip, deflate, br
//     and zstd once trimmed of Unicode White_Space and lower-cased with full
//     Unicode case mapping (a comma-separated list is one unknown name);
//   - "{} body exceeds the {} byte decompression limit" with the label
//     (identity, gzip, deflate, brotli, zstd) and the limit, when the
//     decoded bytes are longer than the limit (the stream is not read past
//     limit + 1 bytes, so damage further on is not seen);
//   - "{} decompression error: {}" with the label and the decoder's text.
// gzip decodes the first member only; deflate tries zlib framing first and
// raw DEFLATE second (unless the first attempt ran out of memory, which is
// then reported); zstd decodes concatenated frames in order. Bytes after
// the end of a gzip, DEFLATE or Brotli stream are ignored.
BytesResult decode_content_encoding(std::string_view body, std::string_view name,
                                    std::uint64_t limit);

// The same, taking the body by value so that an identity body is moved
// into the result instead of copied.
BytesResult decode_content_encoding(std::string&& body, std::string_view name,
                                    std::uint64_t limit);

}  // namespace tavrolink::body

#endif  // TAVROLINK_BODY_CONTENT_DECODING_H_
