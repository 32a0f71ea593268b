// The operating-system side of the load/save frame: directories, the
// umask, the temporary file of a save, writing, renaming and reading.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "cassette/frame.h"
#include "cassette/frame_os_internal.h"

namespace tavrolink::cassette::detail {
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

std::atomic<TemporaryCreatedHook> temporary_created_hook{nullptr};

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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

}  // namespace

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

protocol::Result<void> replace_file(const std::string& tmp, const std::string& target,
                                    std::string_view text, std::optional<std::uint32_t> mode) {
  PathLockGuard lock(tmp);
  struct stat st;
  // A stale temporary file from an earlier failed save is removed; anything
  // else (a link, a directory) is left for the exclusive create to refuse.
  if (::lstat(tmp.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)::unlink(tmp.c_str());
  const int fd =
      ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kTemporaryCreateMode);
  if (fd < 0) return io_error(kWriteErrorPrefix, errno);
  if (TemporaryCreatedHook hook = temporary_created_hook.load()) hook(tmp);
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

bool has_file_status(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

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

void set_temporary_created_hook(TemporaryCreatedHook hook) { temporary_created_hook.store(hook); }

}  // namespace tavrolink::cassette::detail
