// Throughput of body processing on a ~1 MB JSON body, gzip-, zstd- and
// Brotli-encoded: the content decoder alone and the whole typed-body step
// (process_body), each against the bare library decoding into a buffer
// allocated up front. Prints MB/s of decoded output and the ratios.
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "body/content_decoding.h"
#include "body/process_body.h"
#include "protocol/json_value.h"
#include "protocol/unicode.h"

namespace {

using Clock = std::chrono::steady_clock;

// A JSON array of records, about `size` bytes, with a little non-ASCII text.
std::string make_json(std::size_t size) {
  // Records are appended until the text reaches `size`, so the result overshoots by at most one
  // record plus the closing bracket; a target of 1<<20 gives slightly more than 1,048,576 bytes.
  std::string out = "[";
  // A fixed nonzero seed makes every run build the same body, and an xorshift state that starts
  // nonzero never becomes zero.
  std::uint32_t x = 2463534242u;
  for (int i = 0; out.size() < size; ++i) {
    // One xorshift32 step; the new `x` picks the user, score, flag and note length of this record.
    x ^= x << 13; x ^= x >> 17; x ^= x << 5;
    // A comma goes before every record but the first, which keeps the array valid JSON.
    if (i) out += ',';
    // The escaped bytes in the city are one multibyte UTF-8 character, so the text path's UTF-8
    // and NFKC checks meet non-ASCII input. The note length `x % 40` runs from 0 to 39, so record
    // sizes vary.
    out += "{\"id\":" + std::to_string(i) + ",\"user\":\"user" + std::to_string(x % 5000) +
           "\",\"score\":" + std::to_string((x % 100000) / 100.0) +
           ",\"active\":" + ((x & 1) ? "true" : "false") +
           ",\"tags\":[\"alpha\",\"beta\",\"gamma\"],\"city\":\"Z\xc3\xbcrich\",\"note\":\"" +
           std::string(x % 40, 'n') + "\"}";
  }
  out += "]";
  return out;
}

std::string gzip(const std::string& data) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  // windowBits 31 is 15 plus 16, which asks zlib for a gzip header and trailer rather than a raw
  // zlib stream; the level is 6.
  deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  // deflateBound plus a margin leaves room for the whole output, so the single Z_FINISH call below
  // can finish the stream in one pass.
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // total_out is the compressed length, so the buffer shrinks to it.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string brotli(const std::string& data) {
  // `size` starts as the capacity of `out` and holds the written length when BrotliEncoderCompress
  // returns.
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  std::string out(size, '\0');
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, data.size(),
                        reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                        reinterpret_cast<std::uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

std::string zstd(const std::string& data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  // ZSTD_compress at level 3 returns the compressed length, and the buffer shrinks to it.
  out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
  return out;
}

// Bare library decoders into a preallocated buffer; each returns the
// decoded length.
std::size_t bare_gzip(const std::string& in, std::string* buf) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  inflateInit2(&z, 31);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(buf->data());
  z.avail_out = static_cast<uInt>(buf->size());
  // One Z_FINISH call is enough only because the caller's buffer holds the whole decoded body;
  // main sizes it at json.size() + 16.
  inflate(&z, Z_FINISH);
  // total_out is read before inflateEnd releases the stream.
  const std::size_t n = z.total_out;
  inflateEnd(&z);
  return n;
}

std::size_t bare_brotli(const std::string& in, std::string* buf) {
  // `n` goes in as the buffer capacity and comes back as the decoded length.
  std::size_t n = buf->size();
  BrotliDecoderDecompress(in.size(), reinterpret_cast<const std::uint8_t*>(in.data()), &n,
                          reinterpret_cast<std::uint8_t*>(buf->data()));
  return n;
}

std::size_t bare_zstd(const std::string& in, std::string* buf) {
  // The static context is created on the first call and reused by every later one, so the timing
  // leaves out context setup.
  static ZSTD_DCtx* ctx = ZSTD_createDCtx();
  // An error code from zstd would not equal json.size(), so the length check in main rejects it.
  return ZSTD_decompressDCtx(ctx, buf->data(), buf->size(), in.data(), in.size());
}

// Best time per call in seconds, over seven rounds of at least 0.2 s (the
// best round filters out noise from other work on the machine).
double best_seconds(const std::function<void()>& fn) {
  // One untimed call warms caches and any lazy setup before the rounds.
  fn();  // warm up
  double best = 1e30;
  for (int round = 0; round < 7; ++round) {
    int iters = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    // The do-while makes at least one call per round, even when a single call takes longer than
    // 0.2 s.
    do {
      fn();
      ++iters;
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < 0.2);
    // Per-call time is the round's elapsed time over its calls; for example, 40 calls in 0.21 s
    // give 5.25 ms.
    best = std::min(best, elapsed / iters);
  }
  return best;
}

// A volatile sink keeps the compiler from dropping the results of the timed calls.
volatile std::size_t g_sink;

}  // namespace

int main() {
  using tavrolink::body::decode_content_encoding;
  using tavrolink::body::process_body;
  const std::string json = make_json(1 << 20);
  // Every rate divides the decoded size by the time, so all three codings are compared on the same
  // output megabytes.
  const double mb = static_cast<double>(json.size()) / 1e6;
  std::printf("body: %zu bytes of JSON\n\n", json.size());
  std::printf("decode: the content decoder alone; typed: process_body with application/json\n"
              "(JSON parsed); text: process_body with text/plain (UTF-8 check, NFKC check).\n"
              "Ratios are times per call against the bare library (lower is better).\n\n");
  std::printf("%-6s %8s %10s %12s %11s %10s %12s %11s %11s\n", "coding", "encoded", "bare MB/s",
              "decode MB/s", "typed MB/s", "text MB/s", "decode/bare", "typed/bare", "text/bare");

  struct Case {
    const char* name;
    std::string encoded;
    std::size_t (*bare)(const std::string&, std::string*);
  };
  const Case cases[] = {
      {"gzip", gzip(json), bare_gzip},
      {"zstd", zstd(json), bare_zstd},
      {"br", brotli(json), bare_brotli},
  };
  const std::uint64_t limit = tavrolink::body::kDefaultDecompressionLimit;
  for (const Case& c : cases) {
    // The 16 spare bytes let an over-long decode show up as a length mismatch instead of being cut
    // off at exactly json.size().
    std::string buf(json.size() + 16, '\0');
    // Both decoders must reproduce the body byte for byte before anything is timed.
    if (c.bare(c.encoded, &buf) != json.size() || buf.compare(0, json.size(), json) != 0) {
      std::printf("%s: bare decoder disagrees\n", c.name);
      return 1;
    }
    // The case name also serves as the Content-Encoding value: gzip, zstd or br.
    const auto check = decode_content_encoding(c.encoded, c.name, limit);
    if (!check.ok() || check.value() != json) {
      std::printf("%s: decoder failed\n", c.name);
      return 1;
    }
    // The bare decoder writes into `buf`, which is allocated once above and outside the timing.
    const double bare = best_seconds([&] { g_sink = c.bare(c.encoded, &buf); });
    const double decode = best_seconds([&] {
      g_sink = decode_content_encoding(c.encoded, c.name, limit).value().size();
    });
    const double typed = best_seconds([&] {
      auto body = process_body(c.encoded, "application/json", c.name, limit);
      g_sink = static_cast<std::size_t>(body->kind);
    });
    const double text = best_seconds([&] {
      auto body = process_body(c.encoded, "text/plain", c.name, limit);
      g_sink = body->data().size();
    });
    // The ratios are times per call, so 1.20x means 20% slower than the bare library.
    std::printf("%-6s %8zu %10.0f %12.0f %11.0f %10.0f %11.2fx %10.2fx %10.2fx\n", c.name,
                c.encoded.size(), mb / bare, mb / decode, mb / typed, mb / text, decode / bare,
                typed / bare, text / bare);
  }

  // The steps of the typed body on the decoded text, for reference.
  std::printf("\nsteps on the decoded %zu bytes:\n", json.size());
  const double utf8 = best_seconds([&] { g_sink = tavrolink::protocol::is_valid_utf8(json); });
  const double nfkc = best_seconds([&] {
    g_sink = tavrolink::body::normalize_nfkc(json).size();
  });
  const double parse = best_seconds([&] { g_sink = tavrolink::body::parse_json_bytes(json).has_value(); });
  const double text = best_seconds([&] {
    // With no content encoding, this times only the text checks on the already-decoded body.
    auto body = process_body(json, "text/plain", std::nullopt, limit);
    g_sink = body->data().size();
  });
  std::printf("  is_valid_utf8       %8.0f MB/s\n", mb / utf8);
  std::printf("  normalize_nfkc      %8.0f MB/s (includes one copy of the input)\n", mb / nfkc);
  std::printf("  parse_json_bytes    %8.0f MB/s\n", mb / parse);
  std::printf("  process_body, text  %8.0f MB/s (includes one copy of the input)\n", mb / text);
  return 0;
}
