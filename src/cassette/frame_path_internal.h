// Path handling of the load/save frame, private to src/cassette: where the
// file name of a path lies. The public path functions are in frame.h.
#ifndef TAVROLINK_CASSETTE_FRAME_PATH_INTERNAL_H_
#define TAVROLINK_CASSETTE_FRAME_PATH_INTERNAL_H_

#include <cstddef>
#include <optional>
#include <string_view>

namespace tavrolink::cassette::detail {

// The byte range [start, end) of a path's file name.
struct NameRange {
  std::size_t start;
  std::size_t end;
};

// The range of the file name, skipping trailing separators and "."
// components; nothing for "..", the root or an empty path.
std::optional<NameRange> locate_file_name(std::string_view path);

}  // namespace tavrolink::cassette::detail

#endif  // TAVROLINK_CASSETTE_FRAME_PATH_INTERNAL_H_
