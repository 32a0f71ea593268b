// The load/save frame's coordinator: the order check, then the steps of a
// save and of a load in their order (see frame.h). Path handling lives in
// frame_path.cc, the system calls in frame_os.cc.
#include "cassette/frame.h"

#include <atomic>
#include <cerrno>

#include "cassette/format/yaml_cassette.h"
#include "cassette/format/yaml_limits.h"
#include "cassette/format/yaml_read.h"
#include "cassette/format_toml/toml_reader.h"
#include "cassette/format_toml/toml_writer.h"
#include "cassette/frame_os_internal.h"
#include "protocol/unicode.h"

namespace tavrolink::cassette {

using detail::has_nul;
using detail::io_error;
using detail::nul_error;
using protocol::ErrorKind;
using protocol::make_error;

namespace {

// The TOML input limit in force: format_toml::kTomlMaxInputBytes, lowered
// only by tests.
std::atomic<std::size_t> toml_input_limit{format_toml::kTomlMaxInputBytes};

}  // namespace

namespace detail {

void set_toml_input_limit(std::size_t bytes) { toml_input_limit.store(bytes); }

}  // namespace detail

protocol::Result<void> validate_order(const std::vector<std::uint64_t>& order, std::size_t n) {
  std::vector<bool> seen(n, false);
  for (std::uint64_t entry : order) {
    if (entry >= n) {
      return make_error(ErrorKind::InvalidValue, "interaction index " + std::to_string(entry) +
                                                     " out of range for " + std::to_string(n) +
                                                     " interactions");
    }
    if (seen[static_cast<std::size_t>(entry)]) {
      return make_error(ErrorKind::InvalidValue,
                        "interaction index " + std::to_string(entry) + " appears more than once");
    }
    seen[static_cast<std::size_t>(entry)] = true;
  }
  if (order.size() != n) {
    return make_error(ErrorKind::InvalidValue, "order covers " + std::to_string(order.size()) +
                                                   " of " + std::to_string(n) + " interactions");
  }
  return {};
}

protocol::Result<void> save_cassette(const Cassette& cassette, std::string_view path,
                                     const std::optional<std::vector<std::uint64_t>>& order,
                                     std::optional<std::uint32_t> mode) {
  const std::size_t n = cassette.interactions.size();
  std::vector<std::uint64_t> identity;
  if (order) {
    protocol::Result<void> valid = validate_order(*order, n);
    if (!valid.ok()) return valid;
  } else {
    identity.resize(n);
    for (std::size_t i = 0; i < n; ++i) identity[i] = i;
  }
  const std::vector<std::uint64_t>& write_order = order ? *order : identity;

  const std::string parent = path_parent(path);
  if (!parent.empty()) {
    if (has_nul(parent)) return nul_error(kMkdirErrorPrefix);
    protocol::Result<void> made = detail::create_directories(parent);
    if (!made.ok()) return made;
  }

  protocol::Result<std::string> text = is_toml_path(path)
                                           ? format_toml::write_toml_cassette(cassette, write_order)
                                           : format::write_yaml_cassette(cassette, write_order);
  if (!text.ok()) return std::move(text).error();

  const std::optional<std::string> tmp = temporary_path(path);
  if (has_nul(path) || (tmp && has_nul(*tmp))) return nul_error(kWriteErrorPrefix);
  if (!tmp) {
    // No file name (empty path, the root, ".."): nothing can be written.
    const std::string target(path);
    const int err = target.empty() ? ENOENT : EISDIR;
    return io_error(kWriteErrorPrefix, err);
  }
  return detail::replace_file(*tmp, std::string(path), *text, mode);
}

protocol::Result<Cassette> load_cassette(std::string_view path, const InterruptCheck& interrupted) {
  const std::string target(path);
  if (has_nul(path) || !detail::has_file_status(target)) {
    return make_error(ErrorKind::NotFound, std::string(kNotFoundPrefix) + target);
  }
  const bool toml = is_toml_path(path);
  // A text past the reader's input limit is refused whatever follows, so no
  // more than one byte beyond it is read: a huge file, or a path to an
  // endless device, costs bounded memory.
  const std::size_t limit = toml ? toml_input_limit.load() : format::kYamlMaxInputBytes;
  std::string text;
  const int err = detail::read_whole_file(target, &text, limit, interrupted);
  if (err != 0) return io_error(kReadErrorPrefix, err);
  if (text.size() > limit) {
    if (toml) {
      return make_error(ErrorKind::Parse, std::string(format_toml::kTomlParseErrorPrefix) +
                                              "input size limit of " + std::to_string(limit) +
                                              " bytes exceeded");
    }
    // The YAML reader refuses the text by its size.
  } else if (!protocol::is_valid_utf8(text)) {
    return make_error(ErrorKind::Io, std::string(kReadErrorPrefix) + std::string(kNotUtf8Cause));
  }
  protocol::Result<Cassette> loaded = toml ? format_toml::read_toml_cassette(text)
                                           : format::read_yaml_cassette(text);
  if (loaded) loaded.value().pack_bodies();
  return loaded;
}

}  // namespace tavrolink::cassette
