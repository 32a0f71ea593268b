// The operating-system side of the load/save frame: directories, the
// umask, the temporary file of a save, writing, renaming and reading.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "cassette/frame.h"
#include "cassette/frame_os_internal.h"
#include "cassette/frame_path_internal.h"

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
// When nonzero, the errno every lock attempt reports (set by tests only).
std::atomic<int> forced_lock_error{0};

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

// How many times a save removes a leftover at its temporary path and tries
// again before it takes a temporary name of its own, and how many names of
// its own it tries. Each retry means that another save got in between.
constexpr int kMaxLeftoverRemovals = 4;
constexpr int kMaxTaggedNames = 64;

// Tags of the temporary names of this process's saves, with its process id.
std::atomic<std::uint64_t> next_tag{0};

// Takes the open-file-description write lock on the whole of fd's file,
// without waiting. Returns 0, EAGAIN when another open description holds a
// lock on it, or the errno of a lock the file system cannot give.
int try_lock(int fd) {
  if (const int forced = forced_lock_error.load()) return forced;
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end, however long the file grows
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  return errno == EACCES ? EAGAIN : errno;
}

// True for a lock that the file system cannot give at all (no lock support,
// as ENOLCK on a network file system without a lock service, or EINVAL and
// EOPNOTSUPP elsewhere): who owns such a file cannot be known.
bool lock_unsupported(int err) { return err != 0 && err != EAGAIN && err != EINTR; }

// True when `path` still names the file open as `fd` (no link followed).
bool names_file(const std::string& path, int fd) {
  struct stat at_path;
  struct stat open_file;
  return ::lstat(path.c_str(), &at_path) == 0 && ::fstat(fd, &open_file) == 0 &&
         at_path.st_dev == open_file.st_dev && at_path.st_ino == open_file.st_ino;
}

enum class Leftover {
  kRemoved,     // removed, or already gone: creating may be tried again
  kOwned,       // a running save holds it, or its owner cannot be known
  kNotRegular,  // a link, directory or other non-file, left alone
};

// Removes the regular file at `path` when no save owns it. The lock taken
// to find out keeps any other save from claiming or removing it meanwhile,
// and the file is removed only while `path` still names it. A file that
// cannot be locked at all is never removed: a save may still be writing it.
Leftover remove_if_unowned(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return Leftover::kRemoved;
  if (!S_ISREG(st.st_mode)) return Leftover::kNotRegular;
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Leftover::kRemoved;
    if (errno == ELOOP) return Leftover::kNotRegular;
    return Leftover::kOwned;  // not ours to write: its owner cannot be asked
  }
  if (try_lock(fd) != 0) {
    ::close(fd);
    return Leftover::kOwned;
  }
  if (names_file(path, fd)) (void)::unlink(path.c_str());
  ::close(fd);  // releases the lock
  return Leftover::kRemoved;
}

enum class Claim { kOwned, kUnlocked, kTaken, kFailed };

// Creates the file at `path` exclusively (never following a link) and
// takes its lock: kOwned with *fd set when the file is this save's and
// locked; kUnlocked with *fd set when it is this save's but the file system
// gives no locks; kTaken when another save has the name (or removed the new
// file before it was locked); kFailed with *err set otherwise. A leftover
// file at `path` is removed first when `remove_leftover` and nobody owns
// it; a link or directory there fails with EEXIST.
Claim claim(const std::string& path, bool remove_leftover, int* fd, int* err) {
  for (int attempt = 0; attempt <= kMaxLeftoverRemovals; ++attempt) {
    const int created = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               kTemporaryCreateMode);
    if (created >= 0) {
      const int locked = try_lock(created);
      if ((locked == 0 || lock_unsupported(locked)) && names_file(path, created)) {
        *fd = created;
        return locked == 0 ? Claim::kOwned : Claim::kUnlocked;
      }
      // Another save took it as a leftover between the create and the lock.
      ::close(created);
      return Claim::kTaken;
    }
    if (errno != EEXIST) {
      *err = errno;
      return Claim::kFailed;
    }
    if (!remove_leftover) return Claim::kTaken;
    switch (remove_if_unowned(path)) {
      case Leftover::kRemoved:
        continue;
      case Leftover::kOwned:
        return Claim::kTaken;
      case Leftover::kNotRegular:
        *err = EEXIST;
        return Claim::kFailed;
    }
  }
  return Claim::kTaken;
}

// The temporary file of one save, open and, where the file system gives
// locks, locked; `tagged` for a name of the save's own (removed again when
// the save fails, since no later save would remove it).
struct Temporary {
  std::string path;
  int fd = -1;
  bool tagged = false;
  bool locked = false;
};

// Claims the usual temporary path, else a tagged one beside it. Without
// lock support a file's owner cannot be known, so no save removes such a
// file and each writes under a tagged name, its own by exclusive creation.
// The file just created at the usual name is then removed again while it is
// still this save's: a save killed while writing there would leave a file
// in the way of every later save for good.
protocol::Result<Temporary> claim_temporary(const std::string& usual, const std::string& target) {
  Temporary t;
  int err = 0;
  switch (claim(usual, true, &t.fd, &err)) {
    case Claim::kOwned:
      t.path = usual;
      t.locked = true;
      return t;
    case Claim::kUnlocked:
      if (names_file(usual, t.fd)) (void)::unlink(usual.c_str());
      ::close(t.fd);
      t.fd = -1;
      break;
    case Claim::kFailed:
      return io_error(kWriteErrorPrefix, err);
    case Claim::kTaken:
      break;
  }
  const std::string pid = std::to_string(static_cast<long long>(::getpid()));
  for (int i = 0; i < kMaxTaggedNames; ++i) {
    const std::string tag = pid + "-" + std::to_string(next_tag.fetch_add(1) + 1);
    std::optional<std::string> path = tagged_temporary_path(target, tag);
    if (!path) return io_error(kWriteErrorPrefix, EISDIR);
    switch (const Claim c = claim(*path, false, &t.fd, &err)) {
      case Claim::kOwned:
      case Claim::kUnlocked:
        t.path = std::move(*path);
        t.tagged = true;
        t.locked = c == Claim::kOwned;
        return t;
      case Claim::kFailed:
        return io_error(kWriteErrorPrefix, err);
      case Claim::kTaken:
        break;
    }
  }
  return io_error(kWriteErrorPrefix, EEXIST);
}

// Removes the regular files beside `target` whose names are its tagged
// temporary names and that no save owns, `own` (this save's temporary path)
// excepted: leftovers of killed saves. Best effort: what cannot be listed
// or removed stays as it is, and the save goes on.
void remove_tagged_leftovers(const std::string& target, const std::string& own) {
  const std::optional<NameRange> r = locate_file_name(target);
  if (!r) return;
  const std::string directory = target.substr(0, r->start);  // empty or ending in '/'
  DIR* listing = ::opendir(directory.empty() ? "." : directory.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> leftovers;
  while (const struct dirent* entry = ::readdir(listing)) {
    if (is_tagged_temporary_name(target, entry->d_name)) {
      leftovers.push_back(directory + entry->d_name);
    }
  }
  ::closedir(listing);
  for (const std::string& path : leftovers) {
    if (path != own) (void)remove_if_unowned(path);
  }
}

// Ends a save that failed after claiming `t`: a tagged file is removed
// (while still locked, so the name is certainly its own), then closed.
void abandon(const Temporary& t) {
  if (t.tagged) (void)::unlink(t.path.c_str());
  ::close(t.fd);
}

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
  protocol::Result<Temporary> claimed = claim_temporary(tmp, target);
  if (!claimed.ok()) return std::move(claimed).error();
  const Temporary& t = claimed.value();
  // Only a save that holds a lock can tell which files nobody owns.
  if (t.locked) remove_tagged_leftovers(target, t.path);
  if (TemporaryCreatedHook hook = temporary_created_hook.load()) hook(t.path);
  struct stat st;
  mode_t final_mode;
  if (mode) {
    final_mode = static_cast<mode_t>(*mode) & kPermissionBits;
  } else if (::stat(target.c_str(), &st) == 0) {
    final_mode = st.st_mode & kPermissionBits;
  } else {
    final_mode = kNewFileMode & ~current_umask();
  }
  (void)::fchmod(t.fd, final_mode);  // failures of this step are ignored
  protocol::Result<void> written = write_all(t.fd, text);
  if (written.ok()) {
    // Closing a second descriptor reports what closing the file would
    // (delayed write errors) while this one keeps the lock until the rename.
    const int second = ::dup(t.fd);
    if (second < 0 || ::close(second) != 0) written = io_error(kWriteErrorPrefix, errno);
  }
  if (!written.ok()) {
    abandon(t);
    return written;
  }
  if (::rename(t.path.c_str(), target.c_str()) != 0) {
    const int err = errno;
    abandon(t);
    return io_error(kRenameErrorPrefix, err);
  }
  ::close(t.fd);
  return {};
}

bool has_file_status(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

int read_whole_file(const std::string& path, std::string* out, std::size_t max_bytes,
                    const InterruptCheck& interrupted) {
  const auto stop = [&] { return interrupted && interrupted(); };
  int fd;
  while ((fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
    const int err = errno;
    if (err != EINTR || stop()) return err;
  }
  const std::size_t most = max_bytes + 1;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    out->reserve(std::min(static_cast<std::size_t>(st.st_size), most));
  }
  char buf[65536];
  while (out->size() < most) {
    const ssize_t got = ::read(fd, buf, std::min(sizeof buf, most - out->size()));
    if (got < 0) {
      const int err = errno;
      if (err == EINTR && !stop()) continue;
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

void set_forced_lock_error(int err) { forced_lock_error.store(err); }

}  // namespace tavrolink::cassette::detail
