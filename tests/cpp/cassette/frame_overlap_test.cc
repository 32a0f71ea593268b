// Saves of one target that overlap in time: from two processes, from one
// process under two spellings of the path, and from a child forked while a
// thread of its parent saves. Each save is held at a known point (after it
// has created its temporary file, before it writes) by the frame's test
// hook, so nothing here depends on timing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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

}  // namespace
}  // namespace tavrolink::cassette
