// Path handling of the load/save frame: file name, extension, the TOML
// extension test, the temporary paths of a save and the parent directory.
#include <string>

#include "cassette/frame.h"
#include "cassette/frame_path_internal.h"
#include "protocol/ascii.h"

namespace tavrolink::cassette {
namespace detail {

// Walks back from the end: trailing '/' are dropped, the last component is cut out, and a "."
// component moves `end` to its start so the walk repeats on what precedes it. Example: "a/b/./"
// strips to "a/b/.", finds "." at 4, sets end 4, strips to "a/b" and returns [2,3), the name "b".
// A ".." is not resolved, so nothing is returned.
std::optional<NameRange> locate_file_name(std::string_view path) {
  std::size_t end = path.size();
  while (true) {
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return std::nullopt;
    // `end` is above zero here, so `end - 1` cannot wrap; the search starts at the component's
    // last byte.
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

namespace {

// A file name cut at its extension's dot: "c.tar.gz" -> "c.tar" and "gz";
// "c", ".hidden" -> the whole name and no extension.
struct NameParts {
  std::string_view stem;
  std::optional<std::string_view> extension;
};

// A dot at position 0 is the leading dot of a hidden name, not an extension's dot: ".hidden" has
// none, while "..toml" splits at 1 into stem "." and "toml".
NameParts split_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// True for one or more decimal digits, the first of them not '0'.
bool is_number_without_leading_zero(std::string_view s) {
  // The leading-zero rule means "0" and "01" are refused, so only the tags saves write are
  // matched.
  if (s.empty() || s[0] == '0') return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

// Only the bytes before the file name are kept, so trailing separators and "." components vanish.
// Example: "a/c.yaml/" with tag "7-1" gives "a/" + "c" + ".tmp" + ".7-1" + ".yaml" =
// "a/c.tmp.7-1.yaml". An empty tag adds nothing, which is how temporary_path is built.
std::optional<std::string> tagged_temporary_path(std::string_view path, std::string_view tag) {
  const std::optional<NameRange> r = locate_file_name(path);
  if (!r) return std::nullopt;
  const NameParts parts = split_name(path.substr(r->start, r->end - r->start));
  std::string tmp(path.substr(0, r->start));
  tmp += parts.stem;
  tmp += ".tmp";
  if (!tag.empty()) {
    tmp += '.';
    tmp += tag;
  }
  if (parts.extension) {
    tmp += '.';
    tmp += *parts.extension;
  }
  return tmp;
}

bool is_tagged_temporary_name(std::string_view path, std::string_view name) {
  const std::optional<NameRange> r = locate_file_name(path);
  if (!r) return false;
  const NameParts parts = split_name(path.substr(r->start, r->end - r->start));
  // "{stem}.tmp." + tag + ("." + extension, when there is one)
  std::string prefix(parts.stem);
  prefix += ".tmp.";
  std::string suffix;
  if (parts.extension) {
    suffix += '.';
    suffix += *parts.extension;
  }
  // The name must be strictly longer than prefix and suffix together, so the tag between them is
  // never empty. For target "a/c.yaml" the prefix is "c.tmp." and the suffix ".yaml", and
  // "c.tmp.12-3.yaml" leaves the tag "12-3".
  if (name.size() <= prefix.size() + suffix.size()) return false;
  if (name.substr(0, prefix.size()) != prefix) return false;
  if (name.substr(name.size() - suffix.size()) != suffix) return false;
  const std::string_view tag =
      name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  // The first dash splits the tag; "1-2-3" fails because "2-3" is not all digits.
  const std::size_t dash = tag.find('-');
  return dash != std::string_view::npos && is_number_without_leading_zero(tag.substr(0, dash)) &&
         is_number_without_leading_zero(tag.substr(dash + 1));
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
  // The same dot rule as split_name, applied to the file name found by path_file_name.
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

// Walks back to the last component as locate_file_name does, but ".." gets no special case, so
// "a/.." gives "a". Examples: "a//b/" gives "a", "/c" and "//c" give "/", and "c" or "/" gives "".
std::string path_parent(std::string_view path) {
  std::size_t end = path.size();
  std::size_t start = 0;
  while (true) {
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return std::string();
    const std::size_t slash = path.rfind('/', end - 1);
    start = slash == std::string_view::npos ? 0 : slash + 1;
    // A "." is skipped only when something precedes it; "." or "./" stays as the file name, so its
    // parent is "".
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
