// UTF-8 validation and lossy decoding.
#include "protocol/utf8.h"

#include <cstdint>
#include <cstring>

namespace tavrolink::protocol {
namespace {

// Length of the well-formed multi-byte character at p (whose first byte is
// not ASCII), or 0 when it is not one; four bytes at p must be readable.
// Follows the well-formed byte table of UTF-8 without decoding the value:
// no overlong forms (C0, C1, E0 80..9F, F0 80..8F), no surrogates
// (ED A0..BF), nothing above U+10FFFF (F4 90.., F5..FF).
inline std::size_t multibyte_length(const unsigned char* p) {
  const unsigned b0 = p[0];
  const unsigned b1 = p[1];
  if ((b0 & 0xF0) == 0xE0) {  // three bytes: most CJK text, tested first
    if ((p[2] & 0xC0) != 0x80) return 0;
    const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
    return b1 - lo <= hi - lo ? 3 : 0;
  }
  if ((b0 & 0xE0) == 0xC0) return b0 >= 0xC2 && (b1 & 0xC0) == 0x80 ? 2 : 0;
  if (b0 - 0xF0u <= 4u) {
    if ((p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return 0;
    const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
    return b1 - lo <= hi - lo ? 4 : 0;
  }
  return 0;  // a continuation byte or F5..FF
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const end = p + bytes.size();
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  for (;;) {
    // ASCII runs: thirty-two, then eight bytes at a time.
    while (end - p >= 32) {
      std::uint64_t w[4];
      std::memcpy(w, p, sizeof w);
      if (((w[0] | w[1] | w[2] | w[3]) & kHighBits) != 0) break;
      p += 32;
    }
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, sizeof w);
      if ((w & kHighBits) != 0) break;
      p += 8;
    }
    while (p < end && *p < 0x80) ++p;
    // Runs of multi-byte characters, while four bytes can be read.
    while (end - p >= 4 && *p >= 0x80) {
      const std::size_t n = multibyte_length(p);
      if (n == 0) return false;
      p += n;
    }
    if (end - p < 4) break;
  }
  // Fewer than four bytes are left: check them from a zero-padded copy, in
  // which a truncated sequence meets a zero byte, never a continuation byte.
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    unsigned char tail[4] = {0, 0, 0, 0};
    std::memcpy(tail, p, static_cast<std::size_t>(end - p));
    const std::size_t n = multibyte_length(tail);
    if (n == 0 || n > static_cast<std::size_t>(end - p)) return false;
    p += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::string out;
  out.reserve(n);
  std::size_t run = 0;  // start of the pending valid stretch
  std::size_t i = 0;
  for (;;) {
    i = detail::skip_ascii(p, n, i);
    if (i == n) break;
    char32_t cp;
    const int len = detail::decode_utf8(p + i, n - i, &cp);
    if (len > 0) {
      i += static_cast<std::size_t>(len);
      continue;
    }
    out.append(bytes.data() + run, i - run);
    out.append(detail::kReplacementUtf8);
    i += static_cast<std::size_t>(-len);
    run = i;
  }
  out.append(bytes.data() + run, n - run);
  return out;
}

}  // namespace tavrolink::protocol
