// NFKC normalisation in pieces: the work behind normalize_nfkc, with the
// piece size as a parameter so that the cutting can be tested on small
// texts. Private to src/body (the tests include it too).
#ifndef TAVROLINK_BODY_NFKC_INTERNAL_H_
#define TAVROLINK_BODY_NFKC_INTERNAL_H_

#include <cstddef>
#include <string>

namespace tavrolink::body::detail {

// ICU takes lengths as int32_t: longer texts are normalised in pieces of at
// most this many bytes.
inline constexpr std::size_t kMaxNfkcPiece = std::size_t{1} << 30;

// `text` in NFKC, handed to ICU in pieces of at most `max_piece` bytes
// (max_piece >= 4). Each cut is placed before a character that has a
// normalisation boundary before it, so the pieces normalise independently
// and the result equals normalising the whole text; only a run of more
// than max_piece bytes without any such boundary (a gigabyte of combining
// marks) is cut at a plain character start. Text that is already in
// NFKC comes back as it came, without a copy. Throws std::runtime_error
// when ICU fails, as normalize_nfkc does.
// Precondition: `text` is valid UTF-8.
std::string normalize_nfkc_in_pieces(std::string text, std::size_t max_piece);

}  // namespace tavrolink::body::detail

#endif  // TAVROLINK_BODY_NFKC_INTERNAL_H_
