// Content decoding: choosing the decoder by name, the identity limit, the
// zlib-then-raw deflate rule, and the messages.
#include "body/content_decoding.h"

#include <optional>

#include "body/decoders_internal.h"
#include "protocol/message.h"
#include "protocol/unicode.h"

namespace tavrolink::body {
namespace {

using detail::DecodeEnd;
using detail::OutputSink;
using protocol::format_message;

enum class Coding : std::uint8_t { Identity, Gzip, Deflate, Brotli, Zstd };

struct CodingName {
  std::string_view name;
  Coding coding;
};

constexpr CodingName kCodings[] = {
    {"", Coding::Identity},     {"identity", Coding::Identity}, {"gzip", Coding::Gzip},
    {"x-gzip", Coding::Gzip},   {"deflate", Coding::Deflate},   {"br", Coding::Brotli},
    {"zstd", Coding::Zstd},
};

std::string_view label_of(Coding c) {
  switch (c) {
    case Coding::Identity: return "identity";
    case Coding::Gzip: return "gzip";
    case Coding::Deflate: return "deflate";
    case Coding::Brotli: return "brotli";
    case Coding::Zstd: return "zstd";
  }
  return "identity";
}

// Trimmed of White_Space and lower-cased; bytes that are not UTF-8 (never
// from Python, whose strings are always valid) are replaced first.
std::string normalise_name(std::string_view name) {
  if (!protocol::is_valid_utf8(name)) {
    const std::string lossy = protocol::utf8_lossy(name);
    return protocol::to_lower_full(protocol::trim_white_space(lossy));
  }
  return protocol::to_lower_full(protocol::trim_white_space(name));
}

std::optional<Coding> find_coding(std::string_view normalised) {
  for (const CodingName& c : kCodings) {
    if (c.name == normalised) return c.coding;
  }
  return std::nullopt;
}

BytesResult limit_failure(Coding c, std::uint64_t limit) {
  return BytesResult::failure(
      format_message(kLimitMessage, {label_of(c), std::to_string(limit)}));
}

BytesResult decoder_failure(Coding c, std::string_view text) {
  return BytesResult::failure(format_message(kDecoderErrorMessage, {label_of(c), text}));
}

// Runs one decoder into a fresh sink and turns its end into the result.
template <typename Run>
BytesResult read_decoder(Coding c, std::string_view body, std::uint64_t limit, Run run) {
  OutputSink out(limit, body.size());
  std::string message;
  const DecodeEnd end = run(body, &out, &message);
  if (end == DecodeEnd::Failed) return decoder_failure(c, message);
  if (out.over_limit()) return limit_failure(c, limit);
  return BytesResult::success(out.take());
}

DecodeEnd zlib_run(std::string_view in, OutputSink* out, std::string* message) {
  std::size_t consumed = 0;
  return detail::inflate_into(in, detail::InflateFraming::Zlib, out, &consumed, nullptr, message);
}

DecodeEnd raw_run(std::string_view in, OutputSink* out, std::string* message) {
  std::size_t consumed = 0;
  return detail::inflate_into(in, detail::InflateFraming::Raw, out, &consumed, nullptr, message);
}

BytesResult decode_deflate(std::string_view body, std::uint64_t limit) {
  // zlib framing first; only a failure of the stream itself (not the limit,
  // not running out of memory) gets a second, raw DEFLATE attempt from the
  // first byte with a fresh output. A raw attempt on zlib-framed bytes fails
  // as corrupt, which would hide the real cause.
  {
    OutputSink out(limit, body.size());
    std::string message;
    const DecodeEnd end = zlib_run(body, &out, &message);
    if (end != DecodeEnd::Failed) {
      if (out.over_limit()) return limit_failure(Coding::Deflate, limit);
      return BytesResult::success(out.take());
    }
    if (message == detail::kOutOfMemory) return decoder_failure(Coding::Deflate, message);
  }
  return read_decoder(Coding::Deflate, body, limit, raw_run);
}

// Everything but identity, which the callers handle so that they can copy
// or move as suits them.
BytesResult decode_stream(Coding c, std::string_view body, std::uint64_t limit) {
  switch (c) {
    case Coding::Gzip: return read_decoder(c, body, limit, detail::gunzip_into);
    case Coding::Deflate: return decode_deflate(body, limit);
    case Coding::Brotli: return read_decoder(c, body, limit, detail::brotli_into);
    case Coding::Zstd: return read_decoder(c, body, limit, detail::zstd_into);
    case Coding::Identity: break;
  }
  return BytesResult::success(std::string(body));
}

// Shared by both entry points: `owned`, when not null, holds the same bytes
// as `body` and may be moved into an identity result.
BytesResult decode(std::string_view body, std::string* owned, std::string_view name,
                   std::uint64_t limit) {
  const std::string normalised = normalise_name(name);
  const std::optional<Coding> coding = find_coding(normalised);
  if (!coding) {
    return BytesResult::failure(format_message(kUnsupportedEncodingMessage, {normalised}));
  }
  if (*coding != Coding::Identity) return decode_stream(*coding, body, limit);
  if (body.size() > limit) return limit_failure(Coding::Identity, limit);
  return BytesResult::success(owned != nullptr ? std::move(*owned) : std::string(body));
}

}  // namespace

BytesResult decode_content_encoding(std::string_view body, std::string_view name,
                                    std::uint64_t limit) {
  return decode(body, nullptr, name, limit);
}

BytesResult decode_content_encoding(std::string&& body, std::string_view name,
                                    std::uint64_t limit) {
  return decode(body, &body, name, limit);
}

}  // namespace tavrolink::body
