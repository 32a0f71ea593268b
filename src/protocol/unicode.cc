// Full Unicode case mapping over UTF-8 through ICU's root locale.
#include "protocol/unicode.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>
#include <unicode/utf8.h>

#include "protocol/utf8.h"

namespace tavrolink::protocol {
namespace {

// The root locale: case mapping never depends on the process locale.
constexpr char kRootLocale[] = "";

// ICU takes lengths as int32_t; longer texts are mapped in pieces of at most
// this many bytes, cut before a character start. (A final sigma at a cut
// sees no following context; only texts over 256 MiB are cut at all.)
constexpr std::size_t kMaxCaseMapChunk = std::size_t{1} << 28;

[[noreturn]] void icu_failure(const char* what, UErrorCode status) {
  // Only a broken ICU installation (missing data) gets here.
  throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
}

// One case map for the process; ICU allows concurrent use of a const map.
const UCaseMap* root_case_map() {
  static const UCaseMap* const map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* m = ucasemap_open(kRootLocale, 0, &status);
    if (U_FAILURE(status) || m == nullptr) icu_failure("ICU case map unavailable", status);
    return m;
  }();
  return map;
}

using CaseFunction = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t,
                                 UErrorCode*);

// Appends the mapping of valid UTF-8 `piece` (at most kMaxCaseMapChunk bytes).
void map_piece(std::string_view piece, CaseFunction fn, std::string* out) {
  // Full mappings rarely grow text much (U+0390 upper-cases to three
  // characters); start with some room and retry once with the exact size.
  const std::size_t base = out->size();
  out->resize(base + piece.size() + piece.size() / 2 + 16);
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = fn(root_case_map(), out->data() + base, static_cast<int32_t>(out->size() - base),
                 piece.data(), static_cast<int32_t>(piece.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out->resize(base + static_cast<std::size_t>(n));
    status = U_ZERO_ERROR;
    n = fn(root_case_map(), out->data() + base, n, piece.data(),
           static_cast<int32_t>(piece.size()), &status);
  }
  if (U_FAILURE(status)) icu_failure("ICU case mapping failed", status);
  out->resize(base + static_cast<std::size_t>(n));
}

std::string map_case(std::string_view text, CaseFunction fn) {
  std::string repaired;
  if (!is_valid_utf8(text)) {
    repaired = utf8_lossy(text);
    text = repaired;
  }
  std::string out;
  while (!text.empty()) {
    std::size_t len = text.size();
    if (len > kMaxCaseMapChunk) {
      len = kMaxCaseMapChunk;
      while ((static_cast<unsigned char>(text[len]) & 0xC0) == 0x80) --len;
    }
    map_piece(text.substr(0, len), fn, &out);
    text.remove_prefix(len);
  }
  return out;
}

}  // namespace

std::string to_upper_full(std::string_view text) { return map_case(text, ucasemap_utf8ToUpper); }

std::string to_lower_full(std::string_view text) { return map_case(text, ucasemap_utf8ToLower); }

}  // namespace tavrolink::protocol
