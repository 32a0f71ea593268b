#include "cassette/frame.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "cassette/format/yaml_cassette.h"
#include "cassette/format/yaml_read.h"
#include "cassette/format_toml/toml_reader.h"
#include "cassette/format_toml/toml_writer.h"
#include "protocol/unicode.h"

namespace tavrolink::cassette {
namespace {

using protocol::ErrorKind;
using protocol::make_error;

// Mode of a temporary file while it is created; the final mode is set
// before any data is written.
constexpr mode_t kTemporaryCreateMode = 0600;
constexpr mode_t kNewDirectoryMode = 0777;
// Mode of a new file before the umask, as an ordinary create would give it.
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kPermissionBits = 07777;
// The most bytes handed to one write call.
constexpr std::size_t kMaxWriteChunk = std::size_t{1} << 30;

struct NameRange {
  std::size_t start;
  std::size_t end;
};

// The byte range of the file name, skipping trailing separators and "."
// components; nothing for "..", the root or an empty path.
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

std::string os_cause(int err) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  std::string cause = text;
  cause += " (os error ";
  cause += std::to_string(err);
  cause += ')';
  return cause;
}

protocol::CoreError io_error(std::string_view prefix, int err) {
  return make_error(ErrorKind::Io, std::string(prefix) + os_cause(err));
}

protocol::CoreError nul_error(std::string_view prefix) {
  return make_error(ErrorKind::Io, std::string(prefix) + std::string(kNulInPathCause));
}

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates `dir` and every missing ancestor; existing directories are fine.
protocol::Result<void> create_directories(const std::string& dir) {
  for (std::size_t pos = 0; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    if (pos == 0 || dir[pos - 1] == '/') continue;  // root or repeated separator
    const std::string prefix = dir.substr(0, pos);
    if (::mkdir(prefix.c_str(), kNewDirectoryMode) == 0) continue;
    const int err = errno;
    if (is_directory(prefix)) continue;
    return io_error(kMkdirErrorPrefix, err);
  }
  return {};
}

// The process's file-creation mask, read without changing it where the
// system allows (changing it, even briefly, races with other threads that
// create files).
mode_t current_umask() {
  if (FILE* f = ::fopen("/proc/self/status", "re")) {
    char line[256];
    while (::fgets(line, sizeof line, f)) {
      unsigned value = 0;
      if (::sscanf(line, "Umask: %o", &value) == 1) {
        ::fclose(f);
        return static_cast<mode_t>(value);
      }
    }
    ::fclose(f);
  }
  static std::mutex umask_mutex;
  std::lock_guard<std::mutex> lock(umask_mutex);
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// One mutex per temporary path, alive while any save of that path runs.
class PathLocks {
 public:
  struct Entry {
    std::mutex mutex;
    std::size_t users = 0;
  };

  Entry* acquire(const std::string& key) {
    Entry* entry;
    {
      std::lock_guard<std::mutex> lock(map_mutex_);
      std::unique_ptr<Entry>& slot = entries_[key];
      if (!slot) slot = std::make_unique<Entry>();
      ++slot->users;
      entry = slot.get();
    }
    entry->mutex.lock();
    return entry;
  }

  void release(const std::string& key, Entry* entry) {
    entry->mutex.unlock();
    std::lock_guard<std::mutex> lock(map_mutex_);
    if (--entry->users == 0) entries_.erase(key);
  }

 private:
  std::mutex map_mutex_;
  std::map<std::string, std::unique_ptr<Entry>> entries_;
};

PathLocks& path_locks() {
  static PathLocks* locks = new PathLocks();  // never destroyed: safe at exit
  return *locks;
}

class PathLockGuard {
 public:
  explicit PathLockGuard(std::string key) : key_(std::move(key)) {
    entry_ = path_locks().acquire(key_);
  }
  ~PathLockGuard() { path_locks().release(key_, entry_); }
  PathLockGuard(const PathLockGuard&) = delete;
  PathLockGuard& operator=(const PathLockGuard&) = delete;

 private:
  std::string key_;
  PathLocks::Entry* entry_;
};

protocol::Result<void> write_all(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const std::size_t chunk = std::min(text.size() - done, kMaxWriteChunk);
    const ssize_t n = ::write(fd, text.data() + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return io_error(kWriteErrorPrefix, errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Writes `text` to a fresh file at `tmp` with `final_mode` (when known) and
// renames it over `target`.
protocol::Result<void> replace_file(const std::string& tmp, const std::string& target,
                                    std::string_view text, std::optional<std::uint32_t> mode) {
  struct stat st;
  // A stale temporary file from an earlier failed save is removed; anything
  // else (a link, a directory) is left for the exclusive create to refuse.
  if (::lstat(tmp.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)::unlink(tmp.c_str());
  const int fd =
      ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kTemporaryCreateMode);
  if (fd < 0) return io_error(kWriteErrorPrefix, errno);
  mode_t final_mode;
  if (mode) {
    final_mode = static_cast<mode_t>(*mode) & kPermissionBits;
  } else if (::stat(target.c_str(), &st) == 0) {
    final_mode = st.st_mode & kPermissionBits;
  } else {
    final_mode = kNewFileMode & ~current_umask();
  }
  (void)::fchmod(fd, final_mode);  // failures of this step are ignored
  protocol::Result<void> written = write_all(fd, text);
  if (::close(fd) != 0 && written.ok()) written = io_error(kWriteErrorPrefix, errno);
  if (!written.ok()) return written;
  if (::rename(tmp.c_str(), target.c_str()) != 0) return io_error(kRenameErrorPrefix, errno);
  return {};
}

// Reads the whole file at `path` into *out. Fails with the errno of the
// failing call.
int read_whole_file(const std::string& path, std::string* out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    out->reserve(static_cast<std::size_t>(st.st_size));
  }
  char buf[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return err;
    }
    if (got == 0) break;
    out->append(buf, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return 0;
}

}  // namespace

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
  if (!ext || ext->size() != 4) return false;
  constexpr std::string_view kToml = "toml";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = (*ext)[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != kToml[i]) return false;
  }
  return true;
}

std::optional<std::string> temporary_path(std::string_view path) {
  const std::optional<NameRange> r = locate_file_name(path);
  if (!r) return std::nullopt;
  const std::string_view name = path.substr(r->start, r->end - r->start);
  const std::size_t dot = name.rfind('.');
  std::string tmp(path.substr(0, r->start));
  if (dot == std::string_view::npos || dot == 0) {
    tmp += name;
    tmp += ".tmp";
  } else {
    tmp += name.substr(0, dot);
    tmp += ".tmp.";
    tmp += name.substr(dot + 1);
  }
  return tmp;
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
    protocol::Result<void> made = create_directories(parent);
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
  const std::string target(path);
  PathLockGuard lock(*tmp);
  return replace_file(*tmp, target, *text, mode);
}

protocol::Result<Cassette> load_cassette(std::string_view path) {
  const std::string target(path);
  struct stat st;
  if (has_nul(path) || ::stat(target.c_str(), &st) != 0) {
    return make_error(ErrorKind::NotFound, std::string(kNotFoundPrefix) + target);
  }
  std::string text;
  if (const int err = read_whole_file(target, &text); err != 0) {
    return io_error(kReadErrorPrefix, err);
  }
  if (!protocol::is_valid_utf8(text)) {
    return make_error(ErrorKind::Io, std::string(kReadErrorPrefix) + std::string(kNotUtf8Cause));
  }
  return is_toml_path(path) ? format_toml::read_toml_cassette(text)
                            : format::read_yaml_cassette(text);
}

}  // namespace tavrolink::cassette
