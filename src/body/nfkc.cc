// NFKC normalisation of UTF-8 text through ICU, straight on UTF-8 (no
// UTF-16 round trip), with a quick check that leaves normal text untouched.
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/utf8.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "body/nfkc_internal.h"
#include "body/process_body.h"
#include "protocol/ascii.h"

namespace tavrolink::body {
namespace {

// Only a broken ICU installation (missing normalisation data) or an ICU
// fault gets here; the text is never handed back unnormalised as if the
// step had succeeded.
[[noreturn]] void icu_failure(const char* what, UErrorCode status) {
  throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Length of the first piece of `rest` (longer than max_piece): the latest
// character start at or before max_piece whose character has a
// normalisation boundary before it; failing that (a piece without any such
// boundary), the latest character start at or before max_piece.
std::size_t piece_length(const icu::Normalizer2& nfkc, std::string_view rest,
                         std::size_t max_piece) {
  std::size_t cut = max_piece;
  while (cut > 0 && is_continuation(rest[cut])) --cut;
  const std::size_t fallback = cut;
  while (cut > 0) {
    UChar32 c;
    int32_t i = 0;
    const int32_t length = static_cast<int32_t>(std::min<std::size_t>(rest.size() - cut, 4));
    U8_NEXT(reinterpret_cast<const uint8_t*>(rest.data() + cut), i, length, c);
    if (c >= 0 && nfkc.hasBoundaryBefore(c)) return cut;
    do {
      --cut;
    } while (cut > 0 && is_continuation(rest[cut]));
  }
  return fallback;
}

// Appends the NFKC form of `piece` (at most INT32_MAX bytes) to *out.
// Throws std::runtime_error when ICU fails.
void append_normalized(const icu::Normalizer2& nfkc, std::string_view piece, std::string* out) {
  const icu::StringPiece sp(piece.data(), static_cast<int32_t>(piece.size()));
  icu::StringByteSink<std::string> sink(out, static_cast<int32_t>(piece.size()));
  UErrorCode status = U_ZERO_ERROR;
  nfkc.normalizeUTF8(0, sp, sink, nullptr, status);
  if (U_FAILURE(status)) icu_failure("ICU NFKC normalisation failed", status);
}

}  // namespace

namespace detail {

std::string normalize_nfkc_in_pieces(std::string text, std::size_t max_piece) {
  // ASCII text is NFKC by definition; checking for it first costs one fast
  // scan and spares ICU the work on the common case.
  if (protocol::is_ascii(text)) return text;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status) || nfkc == nullptr) icu_failure("ICU NFKC data unavailable", status);
  // Pieces already in NFKC are copied over only once an earlier piece has
  // changed: text that is normal throughout is returned as it came. (The
  // quick check answers "yes" for such text; a "maybe" stretch is resolved
  // exactly.)
  std::string out;
  bool changed = false;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t length =
        rest.size() <= max_piece ? rest.size() : piece_length(*nfkc, rest, max_piece);
    const std::string_view piece = rest.substr(0, length);
    rest.remove_prefix(length);
    status = U_ZERO_ERROR;
    const icu::StringPiece sp(piece.data(), static_cast<int32_t>(piece.size()));
    const bool normal = nfkc->isNormalizedUTF8(sp, status);
    if (U_FAILURE(status)) icu_failure("ICU NFKC check failed", status);
    if (normal) {
      if (changed) out.append(piece);
      continue;
    }
    if (!changed) {
      changed = true;
      out.reserve(text.size());
      out.append(text.data(), static_cast<std::size_t>(piece.data() - text.data()));
    }
    append_normalized(*nfkc, piece, &out);
  }
  if (changed) return out;
  return text;
}

}  // namespace detail

std::string normalize_nfkc(std::string text) {
  return detail::normalize_nfkc_in_pieces(std::move(text), detail::kMaxNfkcPiece);
}

}  // namespace tavrolink::body
