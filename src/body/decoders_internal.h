// Streaming decoders behind content decoding, and the bounded output buffer
// they write into. Private to src/body.
//
// Each decoder pulls decoded bytes out of one in-memory body into an
// OutputSink until its stream ends, it fails, or the sink holds one byte
// more than the decompression limit. The sink is the string that becomes the
// result: bytes are decoded straight into it and it is never copied.
#ifndef TAVROLINK_BODY_DECODERS_INTERNAL_H_
#define TAVROLINK_BODY_DECODERS_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace tavrolink::body::detail {

// Decoder texts that several decoders share.
inline constexpr std::string_view kOutOfMemory = "out of memory";
inline constexpr std::string_view kCorruptDeflate = "corrupt deflate stream";
inline constexpr std::string_view kIncompleteDeflate = "incomplete deflate stream";
inline constexpr std::string_view kInvalidGzipHeader = "invalid gzip header";
inline constexpr std::string_view kGzipChecksum =
    "corrupt gzip stream does not have a matching checksum";
inline constexpr std::string_view kUnexpectedEof = "unexpected end of file";
inline constexpr std::string_view kBrotliInvalid = "Invalid Data";
inline constexpr std::string_view kZstdIncomplete = "incomplete frame";

// Growing output buffer with a hard bound of limit + 1 bytes.
//
// The string is kept resized to its allocated room (the bytes past size()
// are scratch space for the decoder) and trimmed to the decoded length by
// take(). Growth doubles the room, starting from a hint taken from the
// compressed size, and never goes past the limit, so memory follows the
// bytes actually decoded and never a size that a stream declares or the
// limit itself. The one byte past the limit that tells an over-long stream
// lands in a side slot, so a result exactly as long as the limit needs no
// growth beyond it.
class OutputSink {
 public:
  // `limit`: the largest result accepted; decoding stops at limit + 1
  // bytes. For the largest limit value there is no bound (no wrap-around).
  OutputSink(std::uint64_t limit, std::size_t input_size);

  // Takes the decoded size that the stream itself states (a zstd frame
  // header, a gzip trailer) as the size of the first room, so that a body
  // whose statement is true decodes with no regrowth. Only a hint: ignored
  // once decoding has started, past the limit, or when it claims more than
  // kMaxTrustedRatio times the compressed size (a few bytes could otherwise
  // make every call zero-fill the whole limit).
  void expect_total(std::uint64_t total);

  // Space for the decoder to write into, at least one byte.
  // Precondition: !at_bound(). Returns false when the buffer could not grow.
  bool room(char** data, std::size_t* length);
  // Records that `n` bytes were written at the start of the last room().
  void commit(std::size_t n) { size_ += n; }

  std::size_t size() const { return size_; }
  const char* data() const { return buf_.data(); }
  bool at_bound() const { return size_ >= bound_; }
  bool over_limit() const { return size_ > limit_; }

  // The decoded bytes; the sink is empty afterwards.
  std::string take();

 private:
  std::string buf_;
  std::size_t size_ = 0;
  std::uint64_t limit_;
  std::uint64_t bound_;  // limit_ + 1, or UINT64_MAX for the largest limit
  std::size_t first_room_;
  std::size_t input_size_;
  char past_limit_[1];  // room for the byte that shows the limit is passed
};

// How one decoder run ended.
enum class DecodeEnd : std::uint8_t {
  StreamEnd,  // the decoder reported the end of its stream
  Bound,      // the sink holds limit + 1 bytes; nothing more was read
  Failed,     // the decoder failed; the message says why
};

// One zlib-family inflate run over `input` into `out`.
enum class InflateFraming : std::uint8_t { Zlib, Raw };

// Decodes a zlib stream (header and Adler-32 checked) or a raw DEFLATE
// stream. On StreamEnd, *consumed is the number of input bytes that the
// stream took (the bytes after it are left alone). When `crc` is not null
// it is updated with the CRC-32 of every byte written to `out`. On Failed,
// *message holds the decoder text.
DecodeEnd inflate_into(std::string_view input, InflateFraming framing,
                       OutputSink* out, std::size_t* consumed,
                       std::uint32_t* crc, std::string* message);

// Decodes the first gzip member of `input` (header, DEFLATE data, CRC-32
// and length trailer, all checked); bytes after the trailer are ignored.
DecodeEnd gunzip_into(std::string_view input, OutputSink* out, std::string* message);

// Decodes one Brotli stream; bytes after its end are ignored.
DecodeEnd brotli_into(std::string_view input, OutputSink* out, std::string* message);

// Decodes one or more concatenated zstd frames (skippable frames included).
DecodeEnd zstd_into(std::string_view input, OutputSink* out, std::string* message);

}  // namespace tavrolink::body::detail

#endif  // TAVROLINK_BODY_DECODERS_INTERNAL_H_
