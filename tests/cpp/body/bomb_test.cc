// Decompression bombs: a few KB that expand to a GiB must fail with the
// limit message while the output buffer stays near the limit. Allocations
// made through operator new (which is where the output buffer lives) are
// counted for the whole test binary.
#include <malloc.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>

#include "body/content_decoding.h"
#include "body/encoders.h"
#include "body/process_body.h"

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};
// Allocations through operator new larger than this fail (out-of-memory
// tests); the default never fails.
std::atomic<std::size_t> g_fail_above{~std::size_t{0}};

void note_alloc(void* p) {
  if (p == nullptr) return;
  const std::size_t now = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

void* operator new(std::size_t n) {
  if (n > g_fail_above.load()) throw std::bad_alloc();
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  note_alloc(p);
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  g_live.fetch_sub(malloc_usable_size(p));
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace tavrolink::body {
namespace {

constexpr std::uint64_t kBombSize = std::uint64_t{1} << 30;  // 1 GiB of zeros
constexpr std::uint64_t kLimit = 8 * 1024 * 1024;

struct Bomb {
  std::string name;
  std::string label;
  std::string body;
};

const std::vector<Bomb>& bombs() {
  static const std::vector<Bomb> all = [] {
    std::vector<Bomb> v;
    // One raw DEFLATE stream in three framings. The checksums in the
    // trailers are never reached: decoding stops at the limit.
    const std::string raw = testing::zero_bomb_deflate(kBombSize, -15);
    std::string gz = testing::gzip_encode("");
    gz.replace(10, gz.size() - 10 - 8, raw);
    const std::string zlib = "\x78\x9c" + raw + "\0\0\0\0";
    v.push_back({"gzip", "gzip", gz});
    v.push_back({"gzip", "gzip", gz + gz});  // a second member never matters
    v.push_back({"deflate", "deflate", zlib});
    v.push_back({"deflate", "deflate", raw});
    v.push_back({"br", "brotli", testing::zero_bomb_brotli(kBombSize)});
    v.push_back({"zstd", "zstd", testing::zero_bomb_zstd(kBombSize)});
    return v;
  }();
  return all;
}

TEST(DecompressionBomb, StopsAtTheLimitWithBoundedMemory) {
  for (const Bomb& b : bombs()) {
    SCOPED_TRACE(b.name + " bomb of " + std::to_string(b.body.size()) + " bytes");
    const std::size_t base = g_live.load();
    g_peak.store(base);
    const auto start = std::chrono::steady_clock::now();
    {
      const BytesResult r = decode_content_encoding(b.body, b.name, kLimit);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.message(), b.label + " body exceeds the 8388608 byte decompression limit");
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::size_t held = g_peak.load() - base;
    // The buffer never grows past the limit; the last growth briefly holds
    // the smaller buffer it copies from as well.
    EXPECT_LE(held, 2 * kLimit) << "peak bytes " << held;
    EXPECT_LT(seconds, 5.0) << "decoding past the limit";
    // The same through the body pipeline.
    protocol::Result<protocol::Body> body = process_body(b.body, std::nullopt, b.name, kLimit);
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error().message,
              "decompression failed: " + b.label + " body exceeds the 8388608 byte decompression limit");
  }
}

TEST(DecompressionBomb, SmallLimitsHoldSmallBuffers) {
  for (const Bomb& b : bombs()) {
    for (std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1000}}) {
      SCOPED_TRACE(b.name + ", limit " + std::to_string(limit));
      const std::size_t base = g_live.load();
      g_peak.store(base);
      const BytesResult r = decode_content_encoding(b.body, b.name, limit);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.message(),
                b.label + " body exceeds the " + std::to_string(limit) + " byte decompression limit");
      // Beyond the output, only the message text is allocated.
      EXPECT_LE(g_peak.load() - base, 2 * limit + 256);
    }
  }
}

TEST(DecompressionBomb, FailingToGrowIsOutOfMemory) {
  const std::string text = testing::sample_text(4 << 20);
  const struct {
    std::string name;
    std::string label;
    std::string body;
  } rows[] = {
      {"gzip", "gzip", testing::gzip_encode(text)},
      {"deflate", "deflate", testing::zlib_encode(text)},
      {"br", "brotli", testing::brotli_encode(text)},
      {"zstd", "zstd", testing::zstd_encode(text)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    g_fail_above.store(std::size_t{2} << 20);  // the output may not pass 2 MiB
    BytesResult r = decode_content_encoding(row.body, row.name, 64 << 20);
    g_fail_above.store(~std::size_t{0});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), row.label + " decompression error: out of memory");
  }
}

// Running out of memory inside the zlib-framed attempt is reported as such:
// the raw retry, which fails for other reasons on a zlib header, must not
// replace it. The output may reach the first room (4 MiB) but not grow past
// it, so the raw retry would get far enough to report a corrupt stream.
TEST(DecompressionBomb, ZlibFramedOutOfMemoryIsNotRetriedAsRaw) {
  const std::string text = testing::sample_text(16 << 20);
  const std::string body = testing::zlib_encode(text);
  g_fail_above.store(std::size_t{6} << 20);
  BytesResult r = decode_content_encoding(body, "deflate", 64 << 20);
  g_fail_above.store(~std::size_t{0});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "deflate decompression error: out of memory");
}

}  // namespace
}  // namespace tavrolink::body
