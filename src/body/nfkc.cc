// NFKC normalisation of UTF-8 text through ICU, straight on UTF-8 (no
// UTF-16 round trip), with a quick check that leaves normal text untouched.
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>

#include <cstring>

#include "body/process_body.h"

namespace tavrolink::body {
namespace {

// ASCII text is NFKC by definition; checking for it first costs one fast
// scan and spares ICU the work on the common case.
bool is_ascii(std::string_view s) {
  const char* p = s.data();
  std::size_t n = s.size();
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  while (n >= 32) {
    std::uint64_t w[4];
    std::memcpy(w, p, sizeof w);
    if (((w[0] | w[1] | w[2] | w[3]) & kHighBits) != 0) return false;
    p += 32;
    n -= 32;
  }
  for (; n > 0; --n, ++p) {
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string normalize_nfkc(std::string text) {
  if (is_ascii(text)) return text;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status) || nfkc == nullptr) return text;  // no normalisation data
  const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
  // The quick check answers "yes" for text already in NFKC (a "maybe"
  // stretch is resolved exactly), so such text is returned as it is.
  const bool normal = nfkc->isNormalizedUTF8(piece, status);
  if (U_FAILURE(status) || normal) return text;
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
  status = U_ZERO_ERROR;
  nfkc->normalizeUTF8(0, piece, sink, nullptr, status);
  if (U_FAILURE(status)) return text;
  return out;
}

}  // namespace tavrolink::body
