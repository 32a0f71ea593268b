// Brotli and zstd decoders over an in-memory body.
#include <brotli/decode.h>
#include <zstd.h>
#include <zstd_errors.h>

#include "body/decoders_internal.h"

namespace tavrolink::body::detail {
namespace {

// Only these allocation codes are reported as out of memory. Every other Brotli error code is
// reported as invalid data.
bool is_brotli_alloc_error(BrotliDecoderErrorCode code) {
  switch (code) {
    case BROTLI_DECODER_ERROR_ALLOC_CONTEXT_MODES:
    case BROTLI_DECODER_ERROR_ALLOC_TREE_GROUPS:
    case BROTLI_DECODER_ERROR_ALLOC_CONTEXT_MAP:
    case BROTLI_DECODER_ERROR_ALLOC_RING_BUFFER_1:
    case BROTLI_DECODER_ERROR_ALLOC_RING_BUFFER_2:
    case BROTLI_DECODER_ERROR_ALLOC_BLOCK_TYPE_TREES:
      return true;
    default:
      return false;
  }
}

// Owns one Brotli decoder instance for a single body. Creation can return null, which brotli_into
// checks first. Copying is deleted so the instance is destroyed exactly once.
class BrotliState {
 public:
  BrotliState() : s_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {}
  ~BrotliState() {
    if (s_ != nullptr) BrotliDecoderDestroyInstance(s_);
  }
  BrotliState(const BrotliState&) = delete;
  BrotliState& operator=(const BrotliState&) = delete;
  BrotliDecoderState* get() const { return s_; }

 private:
  BrotliDecoderState* s_;
};

// One decoding context per body, created for it and freed after it.
class ZstdContext {
 public:
  // ZSTD_createDCtx can return null. zstd_into checks for that before any use.
  ZstdContext() : c_(ZSTD_createDCtx()) {}
  ~ZstdContext() { ZSTD_freeDCtx(c_); }  // accepts null
  ZstdContext(const ZstdContext&) = delete;
  ZstdContext& operator=(const ZstdContext&) = delete;
  ZSTD_DCtx* get() const { return c_; }

 private:
  ZSTD_DCtx* c_;
};

}  // namespace

// The whole body is handed to the decoder at once. Each pass asks the sink for room, decodes into
// it, and commits the bytes written before it looks at the result.
DecodeEnd brotli_into(std::string_view input, OutputSink* out, std::string* message) {
  BrotliState state;
  if (state.get() == nullptr) {
    *message = kOutOfMemory;
    return DecodeEnd::Failed;
  }
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(input.data());
  std::size_t avail_in = input.size();
  for (;;) {
    // Checking the bound first means no further room is requested once the sink has reached its
    // limit.
    if (out->at_bound()) return DecodeEnd::Bound;
    char* room = nullptr;
    std::size_t avail_out = 0;
    if (!out->room(&room, &avail_out)) {
      *message = kOutOfMemory;
      return DecodeEnd::Failed;
    }
    // room_len keeps the size of the room because the decoder lowers avail_out as it writes. With
    // 4096 bytes of room and 1000 left over, 3096 bytes are committed.
    const std::size_t room_len = avail_out;
    auto* next_out = reinterpret_cast<std::uint8_t*>(room);
    const BrotliDecoderResult r = BrotliDecoderDecompressStream(
        state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out->commit(room_len - avail_out);
    // Reaching the bound wins over the decoder's result, so a body that fills the limit ends as
    // Bound even if its stream would later turn out broken.
    if (out->at_bound()) return DecodeEnd::Bound;
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        return DecodeEnd::StreamEnd;  // bytes after the stream are ignored
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // The room is full, so the loop goes back for more room.
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // The whole body was handed over. Output may still be pending when
        // the room filled up; once it is drained, the stream is cut short.
        if (avail_out == 0 || BrotliDecoderHasMoreOutput(state.get())) break;
        *message = kBrotliInvalid;
        return DecodeEnd::Failed;
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        *message = is_brotli_alloc_error(BrotliDecoderGetErrorCode(state.get()))
                       ? kOutOfMemory
                       : kBrotliInvalid;
        return DecodeEnd::Failed;
    }
  }
}

DecodeEnd zstd_into(std::string_view input, OutputSink* out, std::string* message) {
  ZstdContext ctx;
  if (ctx.get() == nullptr) {
    *message = ZSTD_getErrorName(static_cast<size_t>(-ZSTD_error_memory_allocation));
    return DecodeEnd::Failed;
  }
  // The first frame's header may state the decoded size. The sink is told only when that size is
  // known and readable.
  const unsigned long long stated = ZSTD_getFrameContentSize(input.data(), input.size());
  if (stated != ZSTD_CONTENTSIZE_UNKNOWN && stated != ZSTD_CONTENTSIZE_ERROR) {
    out->expect_total(stated);
  }
  ZSTD_inBuffer in{input.data(), input.size(), 0};
  for (;;) {
    if (out->at_bound()) return DecodeEnd::Bound;
    char* room = nullptr;
    std::size_t room_len = 0;
    if (!out->room(&room, &room_len)) {
      *message = kOutOfMemory;
      return DecodeEnd::Failed;
    }
    ZSTD_outBuffer buf{room, room_len, 0};
    // The input position before the call is kept so that a pass which neither reads nor writes can
    // be detected.
    const std::size_t in_before = in.pos;
    const std::size_t ret = ZSTD_decompressStream(ctx.get(), &buf, &in);
    // Bytes are committed before the error check, so output written before a failure still counts
    // towards the bound. A failure that comes after reaching the bound is reported as Bound.
    out->commit(buf.pos);
    if (ZSTD_isError(ret)) {
      if (out->at_bound()) return DecodeEnd::Bound;
      *message = ZSTD_getErrorName(ret);
      return DecodeEnd::Failed;
    }
    if (out->at_bound()) return DecodeEnd::Bound;
    if (ret == 0) {
      // A frame is complete and flushed.
      if (in.pos == in.size) return DecodeEnd::StreamEnd;
      // Concatenated frames are decoded one after another. Only the session is reset before the
      // next frame, so a body of two back-to-back frames decodes to both frames' contents.
      const std::size_t reset = ZSTD_DCtx_reset(ctx.get(), ZSTD_reset_session_only);
      if (ZSTD_isError(reset)) {
        *message = ZSTD_getErrorName(reset);
        return DecodeEnd::Failed;
      }
      continue;
    }
    // Inside a frame: with room left and the input used up (or no progress
    // at all), the body ends before the frame does.
    const bool no_progress = buf.pos == 0 && in.pos == in_before;
    // A full room means the decoder may still hold output, so the loop continues. Room left over
    // together with either all input read or no movement at all means the frame was cut short.
    if (buf.pos < buf.size && (in.pos == in.size || no_progress)) {
      *message = kZstdIncomplete;
      return DecodeEnd::Failed;
    }
  }
}

}  // namespace tavrolink::body::detail
