// Path handling of the load/save frame, private to src/cassette: where the
// file name of a path lies, the temporary path of a save that finds the
// usual one in use, and the test of a file name for such a path. The public
// path functions are in frame.h.
#ifndef TAVROLINK_CASSETTE_FRAME_PATH_INTERNAL_H_
#define TAVROLINK_CASSETTE_FRAME_PATH_INTERNAL_H_

#include <cstddef>
#include <optional>
#include <string>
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

// temporary_path(path) with ".{tag}" after its "tmp": a/c.yaml ->
// a/c.tmp.{tag}.yaml, a/c -> a/c.tmp.{tag}, a/.hidden -> a/.hidden.tmp.{tag}.
// It lies in the same directory and, for a tag of digits and '-', passes the
// same extension test as `path`. Nothing when the path has no file name.
std::optional<std::string> tagged_temporary_path(std::string_view path, std::string_view tag);

// True when `name`, a bare file name, is the file name of
// tagged_temporary_path(path, "{p}-{n}") for some decimal numbers p and n
// written without leading zeros (the tags saves give their names); false
// for every other name and when the path has no file name.
bool is_tagged_temporary_name(std::string_view path, std::string_view name);

}  // namespace tavrolink::cassette::detail

#endif  // TAVROLINK_CASSETTE_FRAME_PATH_INTERNAL_H_
