// Encoders that build the test bodies: gzip members (with any header
// fields), zlib and raw DEFLATE streams, Brotli streams and zstd frames,
// plus streaming "bombs" that expand a little input into a huge output.
#ifndef TAVROLINK_TESTS_BODY_ENCODERS_H_
#define TAVROLINK_TESTS_BODY_ENCODERS_H_

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrolink::body::testing {

// DEFLATE data of `data` in the framing that `window_bits` selects
// (15 zlib, -15 raw, 31 gzip as zlib writes it).
inline std::string deflate_with(std::string_view data, int window_bits, int level = 6) {
  // Zeroing leaves zalloc, zfree and opaque null, so zlib uses its default allocator.
  z_stream z;
  std::memset(&z, 0, sizeof z);
  // memLevel 8 and the default strategy are the usual settings, and window_bits alone picks the
  // wrapper. 31 is 15 plus 16, which asks zlib for a gzip wrapper.
  if (deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound is taken after init, so it accounts for the chosen wrapper. With that much room,
  // a single Z_FINISH call can finish the stream, and any result other than Z_STREAM_END throws.
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  // zlib's next_in is not const, but deflate only reads through it.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  // total_out counts the bytes written, and this trims the zero padding of the buffer.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// 15 gives a zlib header and Adler-32 trailer, and -15 gives bare DEFLATE blocks.
inline std::string zlib_encode(std::string_view data) { return deflate_with(data, 15); }
inline std::string raw_deflate(std::string_view data) { return deflate_with(data, -15); }

// Writes low byte first. For example, 0x12345678 becomes 78 56 34 12, the order of the gzip
// trailer.
inline void put_le32(std::string* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Optional header fields of a hand-built gzip member.
struct GzipFields {
  std::string extra;    // FEXTRA payload when `with_extra`
  bool with_extra = false;
  std::string name;     // FNAME when not empty
  std::string comment;  // FCOMMENT when not empty
  bool with_hcrc = false;
  unsigned char flags_or = 0;  // extra bits or-ed into the flag byte
};

// One gzip member: header with the given fields, raw DEFLATE of `data`,
// CRC-32 and length trailer.
inline std::string gzip_encode(std::string_view data, const GzipFields& f = {}) {
  // The fixed ten-byte gzip header: the two magic bytes, method 8 (DEFLATE), a flag byte patched
  // at the end, a zero modification time, a zero XFL byte and an OS byte.
  std::string out = {'\x1f', '\x8b', '\x08', '\0', '\0', '\0', '\0', '\0', '\0', '\x03'};
  // flags_or lets a test set flag bits without writing the fields that go with them.
  unsigned char flags = f.flags_or;
  if (f.with_extra) {
    flags |= 0x04;
    // FEXTRA starts with its two-byte length XLEN, low byte first.
    out.push_back(static_cast<char>(f.extra.size() & 0xff));
    out.push_back(static_cast<char>(f.extra.size() >> 8));
    out += f.extra;
  }
  if (!f.name.empty()) {
    flags |= 0x08;
    out += f.name;
    out.push_back('\0');
  }
  if (!f.comment.empty()) {
    flags |= 0x10;
    out += f.comment;
    out.push_back('\0');
  }
  // The flag byte is set before the header CRC is taken, because FHCRC covers every header byte,
  // the flag byte included.
  out[3] = static_cast<char>(flags | (f.with_hcrc ? 0x02 : 0));
  if (f.with_hcrc) {
    // The header CRC is the low 16 bits of the CRC-32 over all header bytes so far.
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(out.data()),
                            static_cast<uInt>(out.size()));
    out.push_back(static_cast<char>(crc & 0xff));
    out.push_back(static_cast<char>((crc >> 8) & 0xff));
  }
  // The body is raw DEFLATE because the gzip framing around it is built by hand.
  out += raw_deflate(data);
  // The trailer holds the CRC-32 of the uncompressed data, then its length modulo 2^32.
  put_le32(&out, static_cast<std::uint32_t>(
                     crc32(0L, reinterpret_cast<const Bytef*>(data.data()),
                           static_cast<uInt>(data.size()))));
  put_le32(&out, static_cast<std::uint32_t>(data.size()));
  return out;
}

inline std::string brotli_encode(std::string_view data, int quality = 5) {
  // A zero from the bound function means it gave no bound. The fallback size is used then, and if
  // that is too small the compress call fails and throws.
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;
  std::string out(size, '\0');
  // `size` is passed as the capacity and comes back as the compressed length.
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("BrotliEncoderCompress");
  }
  out.resize(size);
  return out;
}

inline std::string zstd_encode(std::string_view data, int level = 3) {
  // ZSTD_compressBound is the worst-case size, so one call fits.
  std::string out(ZSTD_compressBound(data.size()), '\0');
  const std::size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), level);
  // The return value is either the compressed length or an error code, and ZSTD_isError tells the
  // two apart.
  if (ZSTD_isError(n)) throw std::runtime_error(ZSTD_getErrorName(n));
  out.resize(n);
  return out;
}

// Streaming encodings of `total` zero bytes, fed a chunk at a time so the
// plain text never exists in memory.
constexpr std::size_t kBombChunk = 1 << 20;

// window_bits picks the wrapper as in deflate_with. Level 9, memLevel 9 and Z_RLE keep long zero
// runs dense.
inline std::string zero_bomb_deflate(std::uint64_t total, int window_bits) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  deflateInit2(&z, 9, Z_DEFLATED, window_bits, 9, Z_RLE);  // RLE: fast and dense on zeros
  // This one zero buffer is fed again on each pass, so memory stays near the chunk size plus the
  // compressed output.
  const std::string zeros(kBombChunk, '\0');
  std::string out;
  char buf[1 << 16];
  std::uint64_t left = total;
  int flush = Z_NO_FLUSH;
  do {
    // Each pass takes min(left, chunk). A total of 2.5 MiB goes in as 1 MiB, 1 MiB and 0.5 MiB,
    // and only the last pass uses Z_FINISH. A total of 0 makes a single empty Z_FINISH pass.
    const std::size_t n = left < zeros.size() ? static_cast<std::size_t>(left) : zeros.size();
    left -= n;
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(n);
    // A full output buffer means deflate may hold more, so it is called again. The loop ends when
    // a call leaves room, which means the input is consumed or, under Z_FINISH, the stream is
    // complete.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      // Only the bytes deflate produced are appended.
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  return out;
}

inline std::string zero_bomb_zstd(std::uint64_t total) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  const std::string zeros(kBombChunk, '\0');
  std::string out;
  char buf[1 << 16];
  std::uint64_t left = total;
  ZSTD_EndDirective mode = ZSTD_e_continue;
  do {
    const std::size_t n = left < zeros.size() ? static_cast<std::size_t>(left) : zeros.size();
    left -= n;
    // Same chunking as the deflate version, with ZSTD_e_end marking the last chunk.
    mode = left == 0 ? ZSTD_e_end : ZSTD_e_continue;
    ZSTD_inBuffer in{zeros.data(), n, 0};
    std::size_t pending;
    do {
      ZSTD_outBuffer o{buf, sizeof buf, 0};
      // The return value is the number of bytes still to flush. Under e_end the loop runs until it
      // reaches 0, which means the frame is complete. Under continue it runs until the input is
      // consumed.
      pending = ZSTD_compressStream2(c, &o, &in, mode);
      out.append(buf, o.pos);
    } while (mode == ZSTD_e_end ? pending != 0 : in.pos < in.size);
  } while (mode != ZSTD_e_end);
  ZSTD_freeCCtx(c);
  return out;
}

inline std::string zero_bomb_brotli(std::uint64_t total) {
  BrotliEncoderState* s = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
  // Quality 1 keeps encoding gigabytes of zeros fast.
  BrotliEncoderSetParameter(s, BROTLI_PARAM_QUALITY, 1);
  const std::string zeros(kBombChunk, '\0');
  std::string out;
  std::uint64_t left = total;
  BrotliEncoderOperation op = BROTLI_OPERATION_PROCESS;
  do {
    const std::size_t n = left < zeros.size() ? static_cast<std::size_t>(left) : zeros.size();
    left -= n;
    op = left == 0 ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS;
    std::size_t avail_in = n;
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(zeros.data());
    // The loop repeats while input remains, the encoder holds more output, or a finish has not yet
    // completed.
    do {
      std::uint8_t buf[1 << 16];
      std::size_t avail_out = sizeof buf;
      std::uint8_t* next_out = buf;
      BrotliEncoderCompressStream(s, op, &avail_in, &next_in, &avail_out, &next_out, nullptr);
      out.append(reinterpret_cast<char*>(buf), sizeof buf - avail_out);
    } while (avail_in > 0 || BrotliEncoderHasMoreOutput(s) ||
             (op == BROTLI_OPERATION_FINISH && !BrotliEncoderIsFinished(s)));
  } while (op != BROTLI_OPERATION_FINISH);
  BrotliEncoderDestroyInstance(s);
  return out;
}

// Deterministic text with some repetition, like a JSON or log body.
inline std::string sample_text(std::size_t size) {
  // Whole records are appended until the size is reached, then the resize cuts to exactly `size`
  // bytes, so 0 gives "". The fixed seed makes every call with the same size return the same text.
  std::string out;
  out.reserve(size);
  std::uint32_t x = 12345;
  while (out.size() < size) {
    // An LCG step. Unsigned arithmetic wraps modulo 2^32, and x % 100000 gives ids up to five
    // digits.
    x = x * 1103515245u + 12345u;
    out += "{\"id\":";
    out += std::to_string(x % 100000);
    out += ",\"name\":\"item\"},";
  }
  out.resize(size);
  return out;
}

}  // namespace tavrolink::body::testing

#endif  // TAVROLINK_TESTS_BODY_ENCODERS_H_
