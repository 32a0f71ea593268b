// Path handling of the load/save frame: file name, extension, the TOML
// extension test, the temporary path of a save and the parent directory.
#include <string>

#include "cassette/frame.h"
#include "cassette/frame_path_internal.h"
#include "protocol/ascii.h"

namespace tavrolink::cassette {
namespace detail {

std::optional<NameRange> locate_file_name(std::string_view path) {
  std::size_t end = path.size();
  while (true) {
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return std::nullopt;
    const std::size_t slash = path.rfind('/', end - 1);
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view comp = path.substr(start, end - start);
    if (comp == ".") {
      end = start;
      continue;
    }
    if (comp == "..") return std::nullopt;
    return NameRange{start, end};
  }
}

std::optional<std::string> tagged_temporary_path(std::string_view path, std::string_view tag) {
  const std::optional<NameRange> r = locate_file_name(path);
  if (!r) return std::nullopt;
  const std::string_view name = path.substr(r->start, r->end - r->start);
  const std::size_t dot = name.rfind('.');
  const bool has_extension = dot != std::string_view::npos && dot != 0;
  std::string tmp(path.substr(0, r->start));
  tmp += has_extension ? name.substr(0, dot) : name;
  tmp += ".tmp";
  if (!tag.empty()) {
    tmp += '.';
    tmp += tag;
  }
  if (has_extension) {
    tmp += '.';
    tmp += name.substr(dot + 1);
  }
  return tmp;
}

}  // namespace detail

using detail::locate_file_name;
using detail::NameRange;

std::optional<std::string_view> path_file_name(std::string_view path) {
  const std::optional<NameRange> r = locate_file_name(path);
  if (!r) return std::nullopt;
  return path.substr(r->start, r->end - r->start);
}

std::optional<std::string_view> path_extension(std::string_view path) {
  const std::optional<std::string_view> name = path_file_name(path);
  if (!name) return std::nullopt;
  const std::size_t dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

bool is_toml_path(std::string_view path) {
  const std::optional<std::string_view> ext = path_extension(path);
  return ext && protocol::equals_ignore_ascii_case(*ext, "toml");
}

std::optional<std::string> temporary_path(std::string_view path) {
  return detail::tagged_temporary_path(path, {});
}

std::string path_parent(std::string_view path) {
  std::size_t end = path.size();
  std::size_t start = 0;
  while (true) {
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return std::string();
    const std::size_t slash = path.rfind('/', end - 1);
    start = slash == std::string_view::npos ? 0 : slash + 1;
    if (path.substr(start, end - start) == "." && start > 0) {
      end = start;
      continue;
    }
    break;
  }
  std::size_t parent_end = start;
  while (parent_end > 1 && path[parent_end - 1] == '/') --parent_end;
  if (parent_end == 1 && path[0] == '/') return std::string("/");
  return std::string(path.substr(0, parent_end));
}

}  // namespace tavrolink::cassette
