// Saves of one target that overlap in time: from two processes (with and
// without lock support), from one process under two spellings of the path,
// and from a child forked while a thread of its parent saves; and the
// leftovers of killed saves. Each save is held at a known point (after it
// has created its temporary file, before it writes) by the frame's test
// hook, so nothing here depends on timing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cassette/format/yaml_cassette.h"
#include "cassette/frame_files_util.h"
#include "cassette/frame.h"
#include "cassette/frame_os_internal.h"
#include "cassette/frame_path_internal.h"

namespace tavrolink::cassette {
namespace {

using testing::read_file;
using testing::TempDir;

// The names in `dir`, sorted.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  const std::string cmd = "ls -A '" + dir + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  char line[4096];
  while (p != nullptr && ::fgets(line, sizeof line, p)) {
    std::string name(line);
    if (!name.empty() && name.back() == '\n') name.pop_back();
    names.push_back(name);
  }
  if (p != nullptr) ::pclose(p);
  return names;
}

// A cassette whose one interaction carries `bytes` bytes of `fill`.
Cassette cassette_of(std::size_t bytes, char fill) {
  Cassette c;
  protocol::HttpInteraction h;
  h.request.method = "GET";
  h.request.uri = "/";
  h.response.status = 200;
  h.response.body = protocol::Body::from_text(std::string(bytes, fill));
  c.interactions.push_back(h);
  c.played = {false};
  return c;
}

std::string text_of(const Cassette& c) { return *format::write_yaml_cassette(c, {0}); }

// Whether the file at `path` holds exactly `expected` (texts too long to
// print: the failure gives the sizes).
::testing::AssertionResult holds(const std::string& path, const std::string& expected) {
  const std::string actual = read_file(path);
  if (actual == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << path << " holds " << actual.size() << " bytes starting "
                                       << actual.substr(0, 60) << ", not the expected "
                                       << expected.size();
}

// Restores the default (no hook) when a test ends.
struct HookGuard {
  explicit HookGuard(detail::TemporaryCreatedHook hook) { detail::set_temporary_created_hook(hook); }
  ~HookGuard() { detail::set_temporary_created_hook(nullptr); }
};

void stop_self(const std::string&) { ::raise(SIGSTOP); }

// Waits for `pid` to exit and returns its exit status (-1 when it was killed).
int exit_status(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Makes every lock of the frame fail with `err` in this process until the
// test ends.
struct ForcedLockError {
  explicit ForcedLockError(int err) { detail::set_forced_lock_error(err); }
  ~ForcedLockError() { detail::set_forced_lock_error(0); }
};

// Child processes of one test, each saving `c` to `target` with every lock
// failing as `lock_error` (0: the file system's own locks) and `hook` at
// its temporary file, exiting 0 when the save succeeded. Children still
// there when the test ends (after a failed assertion) are killed.
class SavingChildren {
 public:
  SavingChildren() = default;
  SavingChildren(const SavingChildren&) = delete;
  SavingChildren& operator=(const SavingChildren&) = delete;
  ~SavingChildren() {
    for (pid_t pid : running_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  // Starts a child; with `stops`, returns once it has stopped itself.
  pid_t start(const Cassette& c, const std::string& target, int lock_error,
              detail::TemporaryCreatedHook hook, bool stops) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      detail::set_forced_lock_error(lock_error);
      detail::set_temporary_created_hook(hook);
      ::_exit(save_cassette(c, target, std::nullopt, std::nullopt).ok() ? 0 : 1);
    }
    EXPECT_GT(pid, 0);
    running_.push_back(pid);
    if (stops) {
      int status = 0;
      EXPECT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
      EXPECT_TRUE(WIFSTOPPED(status));
    }
    return pid;
  }

  // Lets a stopped child go on and returns its exit status (-1: killed).
  int finish(pid_t pid) {
    if (::kill(pid, SIGCONT) != 0) return -2;
    const int status = exit_status(pid);
    running_.erase(std::find(running_.begin(), running_.end(), pid));
    return status;
  }

 private:
  std::vector<pid_t> running_;
};

// Writes a few bytes into the temporary file, then dies at once.
void write_part_and_die(const std::string& temporary) {
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd >= 0) (void)!::write(fd, "partial", 7);
  ::raise(SIGKILL);
}

// Whether `name` is "{stem}.tmp.{pid}-{n}{suffix}" for some n.
::testing::AssertionResult tagged_by(const std::string& name, const std::string& stem, pid_t pid,
                                     const std::string& suffix) {
  const std::string head = stem + ".tmp." + std::to_string(pid) + "-";
  if (name.size() > head.size() + suffix.size() && name.rfind(head, 0) == 0 &&
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << name << " is not a tagged name of process " << pid;
}

TEST(FrameOverlap, TaggedTemporaryPaths) {
  const struct {
    const char* path;
    const char* expected;  // nullptr: none
  } rows[] = {
      {"a/c.yaml", "a/c.tmp.7-1.yaml"}, {"a/c.TOML", "a/c.tmp.7-1.TOML"},
      {"a/c.tar.gz", "a/c.tar.tmp.7-1.gz"}, {"a/c", "a/c.tmp.7-1"},
      {"a/.hidden", "a/.hidden.tmp.7-1"}, {"a/c.yaml/.", "a/c.tmp.7-1.yaml"},
      {"..", nullptr}, {"", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const std::optional<std::string> got = detail::tagged_temporary_path(row.path, "7-1");
    if (row.expected == nullptr) {
      EXPECT_FALSE(got.has_value());
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, row.expected);
      EXPECT_EQ(is_toml_path(*got), is_toml_path(row.path));
    }
  }
}

TEST(FrameOverlap, TaggedTemporaryNamesOfATarget) {
  const struct {
    const char* path;
    const char* name;
    bool tagged;
  } rows[] = {
      {"a/c.yaml", "c.tmp.1-2.yaml", true},
      {"a/c.yaml", "c.tmp.4194304-18446744073709551615.yaml", true},
      {"a/c.yaml", "c.tmp.yaml", false},
      {"a/c.yaml", "c.tmp.0-2.yaml", false},
      {"a/c.yaml", "c.tmp.1-02.yaml", false},
      {"a/c.yaml", "c.tmp.1-.yaml", false},
      {"a/c.yaml", "c.tmp.-2.yaml", false},
      {"a/c.yaml", "c.tmp.1-2-3.yaml", false},
      {"a/c.yaml", "c.tmp.12.yaml", false},
      {"a/c.yaml", "c.tmp.1a-2.yaml", false},
      {"a/c.yaml", "c.tmp.1-2.yml", false},
      {"a/c.yaml", "c.tmp.1-2.YAML", false},
      {"a/c.yaml", "c.TMP.1-2.yaml", false},
      {"a/c.yaml", "c.tmp.1-2.yaml~", false},
      {"a/c.yaml", "c.tmp.1-2.tmp.yaml", false},
      {"a/c.yaml", "xc.tmp.1-2.yaml", false},
      {"a/c.yaml", "d.tmp.1-2.yaml", false},
      {"a/c.yaml", "c.tmp.1-2", false},
      {"a/c.yaml", "c.yaml", false},
      {"a/c.yaml/.", "c.tmp.1-2.yaml", true},
      {"a/c.tar.gz", "c.tar.tmp.1-2.gz", true},
      {"a/c.tar.gz", "c.tmp.1-2.gz", false},
      {"a/c", "c.tmp.1-2", true},
      {"a/c", "c.tmp.1-2.yaml", false},
      {"a/c", "c.tmp.1-2.", false},
      {"a/c.", "c.tmp.1-2.", true},
      {"a/c.", "c.tmp.1-2", false},
      {"a/.hidden", ".hidden.tmp.1-2", true},
      {"a/.hidden", ".tmp.1-2.hidden", false},
      {"..", "..tmp.1-2", false},
      {"", ".tmp.1-2", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.path) + " / " + row.name);
    EXPECT_EQ(detail::is_tagged_temporary_name(row.path, row.name), row.tagged);
    if (row.tagged) {
      // Exactly the names the saves of this target give their files.
      const std::string name(row.name);
      const std::size_t tag_start = name.find(".tmp.") + 5;
      const std::size_t tag_end = name.find_first_not_of("0123456789-", tag_start);
      const std::string tag = name.substr(tag_start, tag_end - tag_start);
      const std::optional<std::string> path = detail::tagged_temporary_path(row.path, tag);
      ASSERT_TRUE(path.has_value());
      EXPECT_EQ(path->substr(path->rfind('/') + 1), name);
    }
  }
}

TEST(FrameOverlap, SaveOfAnotherProcessCannotTakeOverAnOwnedTemporaryFile) {
  // A stops as soon as its temporary file exists; B saves the same target
  // under another spelling of the path and fails half-way (file-size limit);
  // then A goes on. A must succeed with its own complete text.
  TempDir dir;
  const std::string target = dir / "c.yaml";
  const Cassette a = cassette_of(3 << 20, 'a');
  const Cassette b = cassette_of(3 << 20, 'b');
  const pid_t pid_a = ::fork();
  ASSERT_GE(pid_a, 0);
  if (pid_a == 0) {
    detail::set_temporary_created_hook(stop_self);
    ::_exit(save_cassette(a, target, std::nullopt, std::nullopt).ok() ? 0 : 1);
  }
  // A stopped child left behind by a failed assertion is killed.
  struct KillIfLeft {
    pid_t pid;
    bool reaped = false;
    ~KillIfLeft() {
      if (reaped) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } a_guard{pid_a};
  int status = 0;
  ASSERT_EQ(::waitpid(pid_a, &status, WUNTRACED), pid_a);
  ASSERT_TRUE(WIFSTOPPED(status));

  const pid_t pid_b = ::fork();
  ASSERT_GE(pid_b, 0);
  if (pid_b == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    protocol::Result<void> r = save_cassette(b, dir / "./c.yaml", std::nullopt, std::nullopt);
    ::_exit(r.ok() ? 0 : r.error().message.rfind("write error: ", 0) == 0 ? 3 : 4);
  }
  EXPECT_EQ(exit_status(pid_b), 3);  // B failed writing
  // B wrote under a name of its own and removed it again; A's file stays.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"c.tmp.yaml"});
  ASSERT_EQ(::kill(pid_a, SIGCONT), 0);
  EXPECT_EQ(exit_status(pid_a), 0);
  a_guard.reaped = true;
  EXPECT_TRUE(holds(target, text_of(a)));
}

// The save that run_second_save runs, and the cassette it saves.
std::string g_second_target;
const Cassette* g_second = nullptr;
std::atomic<int> g_second_saves{0};
bool g_second_ok = false;
std::vector<std::string> g_temporaries;

void run_second_save(const std::string& temporary) {
  g_temporaries.push_back(temporary);
  if (g_second_saves.fetch_add(1) != 0) return;  // only the outer save
  g_second_ok = save_cassette(*g_second, g_second_target, std::nullopt, std::nullopt).ok();
}

TEST(FrameOverlap, SecondSpellingInOneProcessGetsItsOwnTemporaryFile) {
  // While save A holds d/c.tmp.yaml, save B of d/./c.yaml runs to its end;
  // then A goes on. Both succeed, and the target holds the text renamed last
  // (A's), complete; no temporary file is left.
  TempDir dir;
  const Cassette a = cassette_of(100000, 'a');
  const Cassette b = cassette_of(200000, 'b');
  g_second_target = dir / "./c.yaml";
  g_second = &b;
  g_second_saves = 0;
  g_second_ok = false;
  g_temporaries.clear();
  HookGuard hook(run_second_save);
  protocol::Result<void> r = save_cassette(a, dir / "c.yaml", std::nullopt, std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_TRUE(g_second_ok);
  ASSERT_EQ(g_temporaries.size(), 2u);
  EXPECT_EQ(g_temporaries[0], dir / "c.tmp.yaml");
  const std::string own_prefix = dir / "./c.tmp." + std::to_string(::getpid()) + "-";
  EXPECT_EQ(g_temporaries[1].rfind(own_prefix, 0), 0u) << g_temporaries[1];
  EXPECT_EQ(g_temporaries[1].substr(g_temporaries[1].size() - 5), ".yaml") << g_temporaries[1];
  EXPECT_TRUE(holds(dir / "c.yaml", text_of(a)));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"c.yaml"});
}

std::atomic<bool> g_held{false};
std::atomic<bool> g_release{false};

void hold_until_released(const std::string&) {
  g_held = true;
  while (!g_release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(FrameOverlap, ChildForkedDuringASaveSavesTheSamePath) {
  // A thread is inside a save of the target when the process forks; the
  // child saves the same target and must finish. A child still running
  // after a minute is taken to hang.
  TempDir dir;
  const std::string target = dir / "c.yaml";
  const Cassette parent = cassette_of(100000, 'p');
  const Cassette child = cassette_of(100000, 'c');
  g_held = false;
  g_release = false;
  HookGuard hook(hold_until_released);
  bool parent_ok = false;
  std::thread saver([&] {
    parent_ok = save_cassette(parent, target, std::nullopt, std::nullopt).ok();
  });
  while (!g_held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const pid_t pid = ::fork();
  if (pid == 0) {
    detail::set_temporary_created_hook(nullptr);
    protocol::Result<void> r = save_cassette(child, target, std::nullopt, std::nullopt);
    ::_exit(r.ok() && read_file(target) == text_of(child) ? 0 : 1);
  }
  ASSERT_GE(pid, 0);
  int status = 0;
  pid_t done = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  g_release = true;
  saver.join();
  ASSERT_EQ(done, pid) << "the child's save hung";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(parent_ok);
  EXPECT_TRUE(holds(target, text_of(parent)));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"c.yaml"});
}

TEST(FrameOverlap, WithoutLockSupportOverlappingSavesEachWriteANameOfTheirOwn) {
  // Every lock fails as on a file system without lock support. A and B
  // each stop once their temporary file exists; A goes on and ends, then
  // B. Each save must put its own complete text at the target.
  TempDir dir;
  const std::string target = dir / "c.yaml";
  const Cassette a = cassette_of(3 << 20, 'a');
  const Cassette b = cassette_of(2 << 20, 'b');
  SavingChildren children;
  const pid_t pid_a = children.start(a, target, ENOLCK, stop_self, true);
  const pid_t pid_b = children.start(b, dir / "./c.yaml", ENOLCK, stop_self, true);
  // Neither uses the usual name, which nobody could tell from a leftover.
  const std::vector<std::string> held = names_in(dir.path());
  EXPECT_EQ(held.size(), 2u);
  for (pid_t pid : {pid_a, pid_b}) {
    EXPECT_EQ(std::count_if(held.begin(), held.end(),
                            [&](const std::string& n) { return tagged_by(n, "c", pid, ".yaml"); }),
              1)
        << pid;
  }
  ASSERT_EQ(children.finish(pid_a), 0);
  EXPECT_TRUE(holds(target, text_of(a)));
  ASSERT_EQ(children.finish(pid_b), 0);
  EXPECT_TRUE(holds(target, text_of(b)));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"c.yaml"});
}

TEST(FrameOverlap, LeftoverOfAKilledSaveUnderANameOfItsOwn) {
  // A holds the usual temporary name; B writes a tagged one and is killed
  // half-way; A ends; then one more save. With locks, that save removes
  // B's file, which nobody owns; without, nobody can tell that, so it stays.
  const struct {
    int lock_error;
    bool leftover_stays;
  } rows[] = {{0, false}, {ENOLCK, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lock_error);
    TempDir dir;
    const std::string target = dir / "c.yaml";
    const Cassette a = cassette_of(100000, 'a');
    const Cassette b = cassette_of(100000, 'b');
    const Cassette later = cassette_of(1000, 'l');
    SavingChildren children;
    const pid_t pid_a = children.start(a, target, row.lock_error, stop_self, true);
    const pid_t pid_b = children.start(b, target, row.lock_error, write_part_and_die, false);
    EXPECT_EQ(children.finish(pid_b), -1);
    ASSERT_EQ(children.finish(pid_a), 0);
    ForcedLockError forced(row.lock_error);
    protocol::Result<void> r = save_cassette(later, target, std::nullopt, std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_TRUE(holds(target, text_of(later)));
    const std::vector<std::string> names = names_in(dir.path());
    if (!row.leftover_stays) {
      EXPECT_EQ(names, std::vector<std::string>{"c.yaml"});
    } else {
      ASSERT_EQ(names.size(), 2u);
      EXPECT_TRUE(tagged_by(names[0], "c", pid_b, ".yaml"));
      EXPECT_EQ(read_file(dir / names[0]), "partial");
      EXPECT_EQ(names[1], "c.yaml");
    }
  }
}

TEST(FrameOverlap, LeftoverRemovalTakesOnlyUnownedTaggedFilesOfTheTarget) {
  TempDir dir;
  const char* removed[] = {"c.tmp.1-2.yaml", "c.tmp.123456-789.yaml"};
  const char* kept[] = {"c.tmp.0-2.yaml",    "c.tmp.1-02.yaml", "c.tmp.1-2-3.yaml",
                        "c.tmp.12.yaml",     "c.tmp.1-2.yml",   "c.tmp.1-2.YAML",
                        "c.tmp.1-2.yaml~",   "xc.tmp.1-2.yaml", "d.tmp.1-2.yaml",
                        "c.tmp.1-2",         "victim"};
  for (const char* name : removed) std::ofstream(dir / name) << "leftover";
  for (const char* name : kept) std::ofstream(dir / name) << "other";
  // A link and a directory of the tagged form, and a tagged file whose lock
  // is held (a running save's), are left alone.
  ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "c.tmp.5-6.yaml").c_str()), 0);
  ASSERT_EQ(::mkdir((dir / "c.tmp.7-8.yaml").c_str(), 0700), 0);
  std::ofstream(dir / "c.tmp.9-10.yaml") << "running";
  const int held = ::open((dir / "c.tmp.9-10.yaml").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &lock), 0);

  protocol::Result<void> r =
      save_cassette(cassette_of(10, 's'), dir / "c.yaml", std::nullopt, std::nullopt);
  ::close(held);
  ASSERT_TRUE(r.ok()) << r.error().message;
  std::vector<std::string> expected(std::begin(kept), std::end(kept));
  for (const char* name : {"c.tmp.5-6.yaml", "c.tmp.7-8.yaml", "c.tmp.9-10.yaml", "c.yaml"}) {
    expected.push_back(name);
  }
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> names = names_in(dir.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(read_file(dir / "victim"), "other");
  EXPECT_EQ(read_file(dir / "c.tmp.9-10.yaml"), "running");
}

}  // namespace
}  // namespace tavrolink::cassette
