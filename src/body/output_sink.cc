// OutputSink: the bounded, geometrically growing output of the decoders.
#include <algorithm>
#include <cassert>
#include <new>
#include <stdexcept>

#include "body/decoders_internal.h"

namespace tavrolink::body::detail {
namespace {

// The first room is a multiple of the compressed size (text bodies such as
// JSON typically shrink 5 to 20 times), within these bounds; later growth
// doubles it. A good first guess saves the copies and page faults of
// growing, which otherwise cost zstd a third of its speed.
constexpr std::size_t kMinFirstRoom = 16 * 1024;
constexpr std::size_t kMaxFirstRoom = 4 * 1024 * 1024;
constexpr std::size_t kFirstRoomPerInputByte = 16;
// A result using less than this fraction (1/N) of its buffer is copied
// into an exact one; the copy is then small next to the room it frees.
constexpr std::size_t kShrinkWhenUsedBelow = 2;
// Stated sizes beyond this ratio to the compressed size are not trusted as
// a first room; real bodies rarely shrink more than a few hundred times.
constexpr std::uint64_t kMaxTrustedRatio = 1024;

}  // namespace

OutputSink::OutputSink(std::uint64_t limit, std::size_t input_size)
    : limit_(limit),
      bound_(limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1),
      input_size_(input_size) {
  std::size_t hint = input_size > kMaxFirstRoom / kFirstRoomPerInputByte
                         ? kMaxFirstRoom
                         : input_size * kFirstRoomPerInputByte;
  first_room_ = std::clamp(hint, kMinFirstRoom, kMaxFirstRoom);
}

void OutputSink::expect_total(std::uint64_t total) {
  if (!buf_.empty() || total == 0 || total > limit_) return;
  if (total / kMaxTrustedRatio > input_size_) return;
  // One byte beyond the stated size lets the decoder read what follows the
  // data (a checksum, the end of the frame) without another room.
  const std::uint64_t room = total + 1;
  if (room > buf_.max_size()) return;
  first_room_ = static_cast<std::size_t>(room);
}

bool OutputSink::room(char** data, std::size_t* length) {
  assert(!at_bound());
  if (size_ == limit_) {
    // Only the byte that passes the limit is left to read.
    *data = past_limit_;
    *length = 1;
    return true;
  }
  if (size_ == buf_.size()) {
    const std::uint64_t cap = buf_.size();
    std::uint64_t want = std::max<std::uint64_t>(cap * 2, first_room_);
    if (want > limit_) want = limit_;
    if (want > buf_.max_size()) want = buf_.max_size();
    if (want <= cap) return false;  // the string cannot hold more
    // A fresh string takes exactly the size asked for (growing one in place
    // may round the allocation up to twice its old capacity).
    try {
      std::string next;
      next.reserve(static_cast<std::size_t>(want));
      next.append(buf_.data(), size_);
      next.resize(static_cast<std::size_t>(want));
      buf_.swap(next);
    } catch (const std::bad_alloc&) {
      return false;
    } catch (const std::length_error&) {
      return false;
    }
  }
  *data = buf_.data() + size_;
  *length = buf_.size() - size_;
  return true;
}

std::string OutputSink::take() {
  assert(!over_limit());
  if (size_ < buf_.size() / kShrinkWhenUsedBelow && buf_.size() > kMinFirstRoom) {
    // The first guess was far too large (an incompressible body): keep only
    // what was decoded rather than carry the spare room in the result.
    std::string exact(buf_.data(), size_);
    buf_.clear();
    size_ = 0;
    return exact;
  }
  buf_.resize(size_);  // shrinking keeps the allocation: no copy
  size_ = 0;
  return std::move(buf_);
}

}  // namespace tavrolink::body::detail
