// zlib-family decoders: zlib and raw DEFLATE streams, and gzip members whose
// framing (header, CRC-32 and length trailer) is checked here so that every
// failure carries a fixed decoder text. zlib only ever sees raw DEFLATE or
// zlib framing; its automatic gzip detection is never used.
//
// A gzip member whose trailer states its size is first decoded in one pass
// by libdeflate (several times faster than zlib's streaming inflate, and its
// CRC-32 is too). That result is kept only when it checks out in full; any
// other outcome, a failure included, is decoded again by the zlib path, so
// every failure and its text come from one decoder.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "body/decoders_internal.h"

namespace tavrolink::body::detail {
namespace {

// zlib counts in uInt; input and output are handed over in slices no
// larger than this.
constexpr std::size_t kMaxZlibSlice = std::size_t{1} << 30;
constexpr int kMaxWindowBits = 15;

// gzip framing (RFC 1952).
constexpr unsigned char kGzipMagic0 = 0x1f;
constexpr unsigned char kGzipMagic1 = 0x8b;
constexpr unsigned char kGzipMethodDeflate = 8;
constexpr unsigned char kFlagHcrc = 0x02;
constexpr unsigned char kFlagExtra = 0x04;
constexpr unsigned char kFlagName = 0x08;
constexpr unsigned char kFlagComment = 0x10;
constexpr unsigned char kFlagReserved = 0xe0;
constexpr std::size_t kGzipFixedHeader = 10;
constexpr std::size_t kGzipTrailer = 8;

// Owns an inflate state for the length of one run.
class Inflater {
 public:
  explicit Inflater(int window_bits) {
    std::memset(&z_, 0, sizeof z_);
    status_ = inflateInit2(&z_, window_bits);
  }
  ~Inflater() {
    if (status_ == Z_OK) inflateEnd(&z_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool ready() const { return status_ == Z_OK; }
  z_stream* stream() { return &z_; }

 private:
  z_stream z_;
  int status_;
};

std::uint32_t read_le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Outcome of the gzip header parse: its length, or a decoder text.
struct GzipHeader {
  std::size_t length = 0;
  std::string_view error;  // empty when the header is sound
};

// Parses the gzip member header at the start of `in`. Each byte is checked
// as soon as it is read, so a body that breaks off reports the end of the
// file and a wrong byte reports the bad header.
GzipHeader parse_gzip_header(std::string_view in) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  GzipHeader h;
  if (n < 1) return {0, kUnexpectedEof};
  if (p[0] != kGzipMagic0) return {0, kInvalidGzipHeader};
  if (n < 2) return {0, kUnexpectedEof};
  if (p[1] != kGzipMagic1) return {0, kInvalidGzipHeader};
  if (n < 3) return {0, kUnexpectedEof};
  if (p[2] != kGzipMethodDeflate) return {0, kInvalidGzipHeader};
  if (n < 4) return {0, kUnexpectedEof};
  const unsigned char flags = p[3];
  if (flags & kFlagReserved) return {0, kInvalidGzipHeader};
  if (n < kGzipFixedHeader) return {0, kUnexpectedEof};
  std::size_t pos = kGzipFixedHeader;  // past mtime, extra flags and OS
  if (flags & kFlagExtra) {
    if (n - pos < 2) return {0, kUnexpectedEof};
    const std::size_t xlen = p[pos] | static_cast<std::size_t>(p[pos + 1]) << 8;
    pos += 2;
    if (n - pos < xlen) return {0, kUnexpectedEof};
    pos += xlen;
  }
  for (unsigned char flag : {kFlagName, kFlagComment}) {
    if (!(flags & flag)) continue;
    const void* nul = std::memchr(p + pos, 0, n - pos);
    if (nul == nullptr) return {0, kUnexpectedEof};
    pos = static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - p) + 1;
  }
  if (flags & kFlagHcrc) {
    if (n - pos < 2) return {0, kUnexpectedEof};
    const std::uint32_t want = p[pos] | static_cast<std::uint32_t>(p[pos + 1]) << 8;
    const std::uint32_t got = static_cast<std::uint32_t>(crc32_z(0L, p, pos)) & 0xffff;
    if (want != got) return {0, kGzipChecksum};
    pos += 2;
  }
  h.length = pos;
  return h;
}

// Owns a libdeflate decompressor for the length of one run.
struct DeflateDecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
using DeflateDecompressor = std::unique_ptr<libdeflate_decompressor, DeflateDecompressorFree>;

std::uint32_t crc32_of(std::uint32_t crc, const char* data, std::size_t n) {
  return libdeflate_crc32(crc, data, n);
}

// The one-pass decode of the DEFLATE data of a gzip member, `data` being
// everything after its header, when the trailer at the end of `data` states
// `stated` bytes. Writes into the sink's first room, which must hold more
// than `stated` bytes (so the stated size is within the limit). Returns true
// with the bytes committed when the stream decodes, ends, and is followed by
// a trailer with a matching CRC-32 and size; otherwise commits nothing (the
// room may hold garbage, which the next decoder overwrites).
bool gunzip_whole(std::string_view data, std::uint32_t stated, OutputSink* out) {
  if (out->size() != 0) return false;
  char* room = nullptr;
  std::size_t room_len = 0;
  if (!out->room(&room, &room_len) || room_len <= stated) return false;
  DeflateDecompressor decompressor(libdeflate_alloc_decompressor());
  if (decompressor == nullptr) return false;
  std::size_t used_in = 0;
  std::size_t produced = 0;
  const libdeflate_result r = libdeflate_deflate_decompress_ex(
      decompressor.get(), data.data(), data.size(), room, room_len, &used_in, &produced);
  if (r != LIBDEFLATE_SUCCESS || produced != stated) return false;
  const std::string_view trailer = data.substr(used_in);
  if (trailer.size() < kGzipTrailer) return false;
  const auto* t = reinterpret_cast<const unsigned char*>(trailer.data());
  if (read_le32(t) != crc32_of(0, room, produced) || read_le32(t + 4) != stated) return false;
  out->commit(produced);
  return true;
}

}  // namespace

DecodeEnd inflate_into(std::string_view input, InflateFraming framing,
                       OutputSink* out, std::size_t* consumed,
                       std::uint32_t* crc, std::string* message) {
  Inflater inflater(framing == InflateFraming::Zlib ? kMaxWindowBits : -kMaxWindowBits);
  if (!inflater.ready()) {
    *message = kOutOfMemory;
    return DecodeEnd::Failed;
  }
  z_stream* z = inflater.stream();
  const auto* next = reinterpret_cast<const Bytef*>(input.data());
  std::size_t left = input.size();  // input not yet handed to zlib
  std::size_t fed = 0;              // input handed to zlib so far
  for (;;) {
    if (z->avail_in == 0 && left > 0) {
      const std::size_t slice = std::min(left, kMaxZlibSlice);
      z->next_in = const_cast<Bytef*>(next + fed);
      z->avail_in = static_cast<uInt>(slice);
      fed += slice;
      left -= slice;
    }
    if (out->at_bound()) return DecodeEnd::Bound;
    char* room = nullptr;
    std::size_t room_len = 0;
    if (!out->room(&room, &room_len)) {
      *message = kOutOfMemory;
      return DecodeEnd::Failed;
    }
    room_len = std::min(room_len, kMaxZlibSlice);
    z->next_out = reinterpret_cast<Bytef*>(room);
    z->avail_out = static_cast<uInt>(room_len);
    const int ret = inflate(z, Z_NO_FLUSH);
    const std::size_t produced = room_len - z->avail_out;
    if (crc != nullptr && produced > 0) {
      *crc = crc32_of(*crc, room, produced);
    }
    out->commit(produced);
    // Reading stops once the bound is reached, whatever the decoder said.
    if (out->at_bound()) return DecodeEnd::Bound;
    switch (ret) {
      case Z_STREAM_END:
        *consumed = fed - z->avail_in;
        return DecodeEnd::StreamEnd;
      case Z_OK:
        break;
      case Z_BUF_ERROR:
        // No progress was possible: with room left, the input has run out.
        if (z->avail_in == 0 && left == 0) {
          *message = kIncompleteDeflate;
          return DecodeEnd::Failed;
        }
        break;
      case Z_MEM_ERROR:
        *message = kOutOfMemory;
        return DecodeEnd::Failed;
      default:  // Z_DATA_ERROR, Z_NEED_DICT, Z_STREAM_ERROR
        *message = kCorruptDeflate;
        return DecodeEnd::Failed;
    }
  }
}

DecodeEnd gunzip_into(std::string_view input, OutputSink* out, std::string* message) {
  const GzipHeader header = parse_gzip_header(input);
  if (!header.error.empty()) {
    *message = header.error;
    return DecodeEnd::Failed;
  }
  const std::string_view data = input.substr(header.length);
  if (data.size() >= kGzipTrailer) {
    // The length in the last trailer (modulo 2^32) sizes the output of a
    // body of one member; for anything else it is only a wrong hint.
    const std::uint32_t stated =
        read_le32(reinterpret_cast<const unsigned char*>(data.data()) + data.size() - 4);
    out->expect_total(stated);
    if (gunzip_whole(data, stated, out)) return DecodeEnd::StreamEnd;
  }
  std::size_t consumed = 0;
  std::uint32_t crc = 0;
  const DecodeEnd end = inflate_into(data, InflateFraming::Raw, out, &consumed, &crc, message);
  if (end != DecodeEnd::StreamEnd) return end;
  const std::string_view trailer = data.substr(consumed);
  if (trailer.size() < kGzipTrailer) {
    *message = kUnexpectedEof;
    return DecodeEnd::Failed;
  }
  const auto* t = reinterpret_cast<const unsigned char*>(trailer.data());
  const std::uint32_t want_crc = read_le32(t);
  const std::uint32_t want_size = read_le32(t + 4);
  if (want_crc != crc || want_size != static_cast<std::uint32_t>(out->size())) {
    *message = kGzipChecksum;
    return DecodeEnd::Failed;
  }
  return DecodeEnd::StreamEnd;  // later members and trailing bytes are ignored
}

}  // namespace tavrolink::body::detail
