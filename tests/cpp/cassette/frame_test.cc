/*
 * Tests the cassette save and load path: temporary-path naming, extension and parent parsing,
 * interaction-order validation, and save_cassette, which validates the order, creates parent
 * directories, writes a sibling temporary file and renames it over the target. The helpers build a
 * two-interaction cassette and inspect files with lstat and stat. With them, the tests check what
 * a failure at each stage leaves behind in the target, the temporary file and the parent
 * directories. Further tests cover file modes, symbolic links at the target and temporary paths,
 * OS error texts, a lowered TOML input limit and concurrent saves to one path.
 */
#include "cassette/frame.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "cassette/format/yaml_cassette.h"
#include "cassette/format_toml/toml_reader.h"
#include "cassette/frame_files_util.h"
#include "cassette/frame_os_internal.h"

namespace tavrolink::cassette {
namespace {

using protocol::Body;
using protocol::ErrorKind;

using testing::read_file;
using testing::TempDir;

// Uses lstat, so a symbolic link counts as present by itself, whether or not the file it points to
// exists.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Follows links through stat and masks off the file-type bits, so a regular file created with 0640
// compares equal to 0640u.
mode_t mode_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Both requests are plain GETs with the same 200 "ok" response, so only the uri tells them apart
// in written output; played holds one flag per interaction.
Cassette two_interactions() {
  Cassette c;
  for (const char* uri : {"/first", "/second"}) {
    protocol::HttpInteraction h;
    h.request.method = "GET";
    h.request.uri = uri;
    h.response.status = 200;
    h.response.body = Body::from_text("ok");
    c.interactions.push_back(h);
  }
  c.played = {false, false};
  return c;
}

// Builds the text the save errors carry for an errno value: the strerror message, then " (os error
// N)".
std::string os_text(int err) { return std::string(strerror(err)) + " (os error " + std::to_string(err) + ")"; }

struct PathRow {
  const char* path;
  const char* expected;  // nullptr: none
};

// The rows show that ".tmp" goes before the last extension of the final component, as in
// "a/c.tar.gz" giving "a/c.tar.tmp.gz". A name with no extension gets ".tmp" appended, and
// trailing "/" or "/." is dropped first. Paths with no usable file name ("", ".", "..", "/",
// "a/..") give no temporary path.
TEST(Frame, TemporaryPath) {
  const PathRow rows[] = {
      {"a/c.yaml", "a/c.tmp.yaml"},   {"a/c.TOML", "a/c.tmp.TOML"}, {"a/c.tar.gz", "a/c.tar.tmp.gz"},
      {"a/c", "a/c.tmp"},             {"a/.hidden", "a/.hidden.tmp"}, {"..toml", "..tmp.toml"},
      {"c.", "c.tmp."},               {"c.yaml", "c.tmp.yaml"},     {"a/c.yaml/", "a/c.tmp.yaml"},
      {"a/c.yaml/.", "a/c.tmp.yaml"}, {"/x/y.toml", "/x/y.tmp.toml"}, {"", nullptr},
      {"..", nullptr},                {"/", nullptr},               {"a/..", nullptr},
      {".", nullptr},
  };
  for (const PathRow& row : rows) {
    SCOPED_TRACE(row.path);
    const std::optional<std::string> tmp = temporary_path(row.path);
    if (row.expected == nullptr) {
      EXPECT_FALSE(tmp.has_value());
    } else {
      ASSERT_TRUE(tmp.has_value());
      EXPECT_EQ(*tmp, row.expected);
      // The temporary name keeps the TOML-or-not judgement of the target, so the same format is
      // chosen for both.
      EXPECT_EQ(is_toml_path(*tmp), is_toml_path(row.path));
    }
  }
}

// Matching ignores case and looks only at the final component. ".toml" alone is a hidden name with
// no extension, while "..toml" has the stem "." and counts as TOML.
TEST(Frame, TomlExtensionTest) {
  for (const char* p : {"x.toml", "x.TOML", "x.ToMl", "..toml", "d/x.toml", "x.toml/"}) {
    EXPECT_TRUE(is_toml_path(p)) << p;
  }
  for (const char* p : {"x.tom", "x.tomls", "x.toml.bak", ".toml", "x", "d.toml/x", ""}) {
    EXPECT_FALSE(is_toml_path(p)) << p;
  }
  // A trailing dot gives an empty extension rather than none, which is why "c." becomes "c.tmp."
  // above.
  EXPECT_EQ(path_extension("c."), std::string_view(""));
  EXPECT_EQ(path_extension(".hidden"), std::nullopt);
}

// Repeated separators collapse ("a//c" gives "a"), and a trailing "/" or "." is dropped before the
// parent is taken. A bare name or "/" gives "", while "/c.yaml" gives "/".
TEST(Frame, Parent) {
  const PathRow rows[] = {{"a/b/c.yaml", "a/b"}, {"c.yaml", ""},  {"/c.yaml", "/"},
                          {"a//c", "a"},         {"a/b/", "a"},   {"./c", "."},
                          {"/", ""},             {"a/b/.", "a"}, {"", ""}};
  for (const PathRow& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(path_parent(row.path), row.expected);
  }
}

struct OrderRow {
  std::vector<std::uint64_t> order;
  std::size_t n;
  const char* message;  // nullptr: accepted
};

// An order is accepted only as a permutation of 0..n-1. Entries are checked left to right and the
// first bad one is reported, so {5,0,0} fails on range before the duplicate, and {1,1,7} fails on
// the duplicate before the 7. The coverage count is checked only when every entry passes, as {0}
// with n = 2 shows.
TEST(Frame, OrderValidation) {
  const OrderRow rows[] = {
      {{1, 0}, 2, nullptr},
      {{}, 0, nullptr},
      {{0, 0}, 2, "interaction index 0 appears more than once"},
      {{0, 5}, 2, "interaction index 5 out of range for 2 interactions"},
      {{0}, 2, "order covers 1 of 2 interactions"},
      {{0}, 0, "interaction index 0 out of range for 0 interactions"},
      {{5, 0, 0}, 2, "interaction index 5 out of range for 2 interactions"},
      {{1, 1, 7}, 2, "interaction index 1 appears more than once"},
  };
  for (const OrderRow& row : rows) {
    SCOPED_TRACE(row.message ? row.message : "accepted");
    protocol::Result<void> r = validate_order(row.order, row.n);
    if (row.message == nullptr) {
      EXPECT_TRUE(r.ok());
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().kind, ErrorKind::InvalidValue);
      EXPECT_EQ(r.error().message, row.message);
    }
  }
}

TEST(Frame, SaveCreatesParentsAndRenames) {
  TempDir dir;
  const Cassette c = two_interactions();
  const std::string target = dir / "a/b/c.yaml";
  // Order {1,0} writes the second interaction first, so "/second" precedes "/first" in the file,
  // and the bytes match the YAML writer given that order.
  protocol::Result<void> r = save_cassette(c, target, std::vector<std::uint64_t>{1, 0}, std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(read_file(target), *format::write_yaml_cassette(c, {1, 0}));
  EXPECT_FALSE(exists(dir / "a/b/c.tmp.yaml"));
  EXPECT_LT(read_file(target).find("/second"), read_file(target).find("/first"));
}

TEST(Frame, SaveTomlByExtension) {
  TempDir dir;
  const Cassette c = two_interactions();
  // The extension test ignores case, so "c.ToMl" is written as TOML, whose text opens with the
  // version line and a blank line.
  ASSERT_TRUE(save_cassette(c, dir / "c.ToMl", std::nullopt, std::nullopt).ok());
  EXPECT_EQ(read_file(dir / "c.ToMl").substr(0, 13), "version = 1\n\n");
}

// A loaded cassette holds its JSON bodies packed, in both formats; a save
// of a packed cassette writes the same bytes as one of unpacked records and
// leaves the bodies packed with no tree built.
TEST(Frame, LoadPacksJsonBodiesAndSaveKeepsThem) {
  TempDir dir;
  Cassette c = two_interactions();
  // A one-element array holding 0.5 turns the first body into a JSON body, so packing has
  // something to act on.
  c.interactions.mutate()[0].response.body =
      Body::from_json(protocol::JsonValue::array({protocol::JsonValue::floating(0.5)}));
  for (const char* name : {"c.yaml", "c.toml"}) {
    const std::string path = dir / name;
    ASSERT_TRUE(save_cassette(c, path, std::nullopt, std::nullopt).ok()) << name;
    protocol::Result<Cassette> loaded = load_cassette(path);
    ASSERT_TRUE(loaded.ok()) << name;
    const Body& body = loaded.value().interactions[0].response.body;
    EXPECT_TRUE(body.json_is_packed()) << name;
    // The packed body loaded back compares equal to the unpacked body it was saved from.
    EXPECT_EQ(body, c.interactions[0].response.body) << name;
    const std::string again = dir / (std::string("again.") + name);
    ASSERT_TRUE(save_cassette(loaded.value(), again, std::nullopt, std::nullopt).ok()) << name;
    // Saving the loaded cassette again reproduces the first file byte for byte, in each format.
    EXPECT_EQ(read_file(again), read_file(path)) << name;
  }
  Cassette packed = c;
  packed.pack_bodies();
  EXPECT_EQ(*format::write_yaml_cassette(packed, {0, 1}), *format::write_yaml_cassette(c, {0, 1}));
  protocol::JsonValue scratch;
  // For a packed body, json_transient hands back the caller's scratch value.
  EXPECT_EQ(&packed.interactions[0].response.body.json_transient(&scratch), &scratch);
}

// A duplicate index fails the save before any directory work, so the missing parent "new" is never
// created.
TEST(Frame, OrderCheckedBeforeAnything) {
  TempDir dir;
  protocol::Result<void> r =
      save_cassette(two_interactions(), dir / "new/c.yaml", std::vector<std::uint64_t>{0, 0}, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "interaction index 0 appears more than once");
  EXPECT_FALSE(exists(dir / "new"));
}

TEST(Frame, Modes) {
  TempDir dir;
  const Cassette c = two_interactions();
  ASSERT_TRUE(save_cassette(c, dir / "given.yaml", std::nullopt, 0600).ok());
  EXPECT_EQ(mode_of(dir / "given.yaml"), 0600u);
  // The mode argument may carry file-type bits (0100640); only the permission bits reach the file.
  ASSERT_TRUE(save_cassette(c, dir / "given.yaml", std::nullopt, 0100640).ok());
  EXPECT_EQ(mode_of(dir / "given.yaml"), 0640u);

  // Without a mode, the replaced file's bits are kept.
  ASSERT_TRUE(save_cassette(c, dir / "kept.yaml", std::nullopt, std::nullopt).ok());
  ASSERT_EQ(::chmod((dir / "kept.yaml").c_str(), 0640), 0);
  ASSERT_TRUE(save_cassette(c, dir / "kept.yaml", std::nullopt, std::nullopt).ok());
  EXPECT_EQ(mode_of(dir / "kept.yaml"), 0640u);

  // A new file gets the ordinary mode of a created file: 0666 less the umask.
  const mode_t old_mask = ::umask(027);
  ASSERT_TRUE(save_cassette(c, dir / "new027.yaml", std::nullopt, std::nullopt).ok());
  ::umask(022);
  ASSERT_TRUE(save_cassette(c, dir / "new022.yaml", std::nullopt, std::nullopt).ok());
  ::umask(old_mask);
  // 0666 masked by 027 leaves 0640, and masked by 022 leaves 0644.
  EXPECT_EQ(mode_of(dir / "new027.yaml"), 0640u);
  EXPECT_EQ(mode_of(dir / "new022.yaml"), 0644u);

  // A symbolic link as target: the mode of the file it points to is used,
  // and the link itself is replaced.
  ASSERT_TRUE(save_cassette(c, dir / "pointed.yaml", std::nullopt, 0604).ok());
  ASSERT_EQ(::symlink((dir / "pointed.yaml").c_str(), (dir / "link.yaml").c_str()), 0);
  // An empty cassette is saved through the link, so the target file's content shows whether the
  // link was followed.
  ASSERT_TRUE(save_cassette(Cassette{}, dir / "link.yaml", std::nullopt, std::nullopt).ok());
  struct stat st;
  ASSERT_EQ(::lstat((dir / "link.yaml").c_str(), &st), 0);
  // The link is gone and a regular file stands in its place, carrying the 0604 mode read from the
  // file the link pointed to.
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  // The file the link pointed to still holds the earlier cassette.
  EXPECT_NE(read_file(dir / "pointed.yaml").find("/first"), std::string::npos);
}

// The parent "d" is created before the TOML writer refuses gRPC interactions, so it remains, but
// neither the target nor the temporary file is written.
TEST(Frame, TomlRefusalAfterDirectoriesWritesNothing) {
  TempDir dir;
  Cassette c;
  c.grpc_interactions.emplace_back();
  c.grpc_played.push_back(false);
  protocol::Result<void> r = save_cassette(c, dir / "d/c.toml", std::nullopt, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::InvalidValue);
  EXPECT_EQ(r.error().message, "TOML cassettes cannot store gRPC or WebSocket interactions; use YAML");
  EXPECT_TRUE(exists(dir / "d"));
  EXPECT_FALSE(exists(dir / "d/c.toml"));
  EXPECT_FALSE(exists(dir / "d/c.tmp.toml"));
}

TEST(Frame, SerializeLimitLeavesTargetUntouched) {
  TempDir dir;
  const std::string target = dir / "c.yaml";
  ASSERT_TRUE(save_cassette(two_interactions(), target, std::nullopt, std::nullopt).ok());
  const std::string before = read_file(target);
  Cassette deep;
  protocol::JsonValue v = protocol::JsonValue::array();
  // Wraps an empty array 100 more times, nesting deep enough that the YAML writer refuses it with
  // a Parse error.
  for (int i = 0; i < 100; ++i) v = protocol::JsonValue::array({v});
  protocol::HttpInteraction h;
  h.response.body = Body::from_json(v);
  deep.interactions.push_back(h);
  protocol::Result<void> r = save_cassette(deep, target, std::nullopt, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::Parse);
  EXPECT_EQ(r.error().message.rfind("YAML serialize error: ", 0), 0u);
  // Serializing fails before anything replaces the target, so the earlier bytes survive and no
  // temporary file is left.
  EXPECT_EQ(read_file(target), before);
  EXPECT_FALSE(exists(dir / "c.tmp.yaml"));
}

TEST(Frame, FailedRenameLeavesCompleteTemporaryFile) {
  TempDir dir;
  const std::string target = dir / "c.yaml";
  // The target is made a non-empty directory so the final rename fails with EISDIR after the
  // temporary file is fully written.
  ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((target + "/inner").c_str(), 0755), 0);
  const Cassette c = two_interactions();
  protocol::Result<void> r = save_cassette(c, target, std::nullopt, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::Io);
  EXPECT_EQ(r.error().message.rfind("rename error: ", 0), 0u) << r.error().message;
  EXPECT_EQ(r.error().message, "rename error: " + os_text(EISDIR));
  // The temporary file left behind holds the complete serialized cassette, not a partial one.
  EXPECT_EQ(read_file(dir / "c.tmp.yaml"), *format::write_yaml_cassette(c, {0, 1}));
  // The next save of the same target overwrites the stale temporary file.
  ASSERT_EQ(::rmdir((target + "/inner").c_str()), 0);
  ASSERT_EQ(::rmdir(target.c_str()), 0);
  ASSERT_TRUE(save_cassette(Cassette{}, target, std::nullopt, std::nullopt).ok());
  // This is the full YAML text of an empty cassette.
  EXPECT_EQ(read_file(target), "version: 1\ninteractions: []\n");
  EXPECT_FALSE(exists(dir / "c.tmp.yaml"));
}

// A symbolic link planted at the temporary path makes the write fail with EEXIST instead of
// writing through the link. The file it points to and the link are left as they were, and no
// target is created.
TEST(Frame, PlantedLinkAtTemporaryPathIsNotFollowed) {
  TempDir dir;
  const std::string victim = dir / "victim";
  { std::ofstream(victim) << "precious"; }
  ASSERT_EQ(::symlink(victim.c_str(), (dir / "c.tmp.yaml").c_str()), 0);
  protocol::Result<void> r = save_cassette(two_interactions(), dir / "c.yaml", std::nullopt, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "write error: " + os_text(EEXIST));
  EXPECT_EQ(read_file(victim), "precious");
  char buf[512] = {};
  ASSERT_GT(::readlink((dir / "c.tmp.yaml").c_str(), buf, sizeof buf - 1), 0);
  EXPECT_EQ(std::string(buf), victim);
  EXPECT_FALSE(exists(dir / "c.yaml"));
}

TEST(Frame, IoErrorTexts) {
  TempDir dir;
  { std::ofstream(dir / "file") << "x"; }
  // A regular file where a directory is needed makes parent creation fail with EEXIST.
  protocol::Result<void> r = save_cassette(Cassette{}, dir / "file/sub/c.yaml", std::nullopt, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::Io);
  EXPECT_EQ(r.error().message, "mkdir error: " + os_text(EEXIST));

  // The explicit length 11 keeps the embedded NUL inside the string; the NUL in a directory
  // component is reported at the mkdir stage, and nothing is created.
  const std::string nul_parent = dir.path() + std::string("/a\0b/c.yaml", 11);
  r = save_cassette(Cassette{}, nul_parent, std::nullopt, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "mkdir error: file name contained an unexpected NUL byte");
  EXPECT_FALSE(exists(dir / "a"));

  // A NUL in the final component passes parent creation and is reported at the write stage
  // instead.
  const std::string nul_name = dir.path() + std::string("/c\0.yaml", 8);
  r = save_cassette(Cassette{}, nul_name, std::nullopt, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::Io);
  EXPECT_EQ(r.error().message, "write error: file name contained an unexpected NUL byte");
  EXPECT_FALSE(exists(dir / "c"));

  // ".." has no temporary path, and the save reports a write error.
  r = save_cassette(Cassette{}, dir / "..", std::nullopt, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message.rfind("write error: ", 0), 0u);
}

TEST(Frame, TomlInputLimit) {
  // With the limit lowered to 64 bytes: at most one byte past it is read,
  // so an endless device ends; the limit is tested before the encoding;
  // a text at the limit is read whole. YAML texts keep their own limit.
  constexpr std::size_t kLimit = 64;
  // The guard restores the default limit even when an ASSERT returns early from the test.
  struct LimitGuard {
    LimitGuard() { detail::set_toml_input_limit(kLimit); }
    ~LimitGuard() { detail::set_toml_input_limit(format_toml::kTomlMaxInputBytes); }
  } guard;
  TempDir dir;
  // zero.toml is a link to an endless device, so the load must stop after reading one byte past
  // the limit.
  ASSERT_EQ(::symlink("/dev/zero", (dir / "zero.toml").c_str()), 0);
  // "version = 3\n#" is 13 bytes, plus 50 x's and a newline, giving exactly 64.
  const std::string at_limit = "version = 3\n#" + std::string(kLimit - 14, 'x') + "\n";
  ASSERT_EQ(at_limit.size(), kLimit);
  const struct {
    const char* name;
    std::string bytes;  // written unless the file is there already
    const char* message;  // nullptr: loads
  } rows[] = {
      {"zero.toml", "", "TOML parse error: input size limit of 64 bytes exceeded"},
      {"past.toml", std::string(kLimit + 1, '\xff'),
       "TOML parse error: input size limit of 64 bytes exceeded"},
      {"at.toml", at_limit, nullptr},
      {"bad.toml", std::string(kLimit, '\xff'), "read error: stream did not contain valid UTF-8"},
      {"long.yaml", "version: 3\n#" + std::string(2 * kLimit, 'x') + "\n", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir / row.name;
    // zero.toml already exists as the link, so it is not overwritten with the row's empty bytes.
    if (!exists(path)) std::ofstream(path, std::ios::binary) << row.bytes;
    protocol::Result<Cassette> r = load_cassette(path);
    if (row.message == nullptr) {
      ASSERT_TRUE(r.ok()) << r.error().message;
      EXPECT_EQ(r.value().version, 3u);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message, row.message);
      // Messages starting with 'T' are TOML parse errors with kind Parse; the invalid-UTF-8 case
      // is a read error with kind Io. The 65 bytes of 0xff hit the limit first, while 64 of them
      // pass the limit and fail the encoding check.
      EXPECT_EQ(r.error().kind, row.message[0] == 'T' ? ErrorKind::Parse : ErrorKind::Io);
    }
  }
}

// A bare relative name has an empty parent, so no directory creation is attempted. The working
// directory is restored before any assertion can end the test.
TEST(Frame, BareFileNameCreatesNoDirectory) {
  TempDir dir;
  char old_cwd[4096];
  ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  protocol::Result<void> r = save_cassette(two_interactions(), "bare.yaml", std::nullopt, std::nullopt);
  ASSERT_EQ(::chdir(old_cwd), 0);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_TRUE(exists(dir / "bare.yaml"));
}

TEST(Frame, ConcurrentSavesToOnePathAllSucceed) {
  TempDir dir;
  Cassette c = two_interactions();
  // A 200000-byte body makes each write slow enough for saves from different threads to overlap.
  c.interactions.mutate()[0].response.body = Body::from_text(std::string(200000, 'z'));
  const std::string target = dir / "c.yaml";
  const std::string expected = *format::write_yaml_cassette(c, {0, 1});
  constexpr int kThreads = 4;
  constexpr int kRounds = 25;
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread writes only its own failures slot, and a reader must always see either the
    // complete expected text or a failure.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        protocol::Result<void> r = save_cassette(c, target, std::nullopt, std::nullopt);
        if (!r.ok()) {
          failures[t] = r.error().message;
          return;
        }
        if (read_file(target) != expected) {
          failures[t] = "incomplete file";
          return;
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (const std::string& f : failures) EXPECT_EQ(f, "");
  EXPECT_EQ(read_file(target), expected);
  // Once all saves finish, no temporary file remains.
  EXPECT_FALSE(exists(dir / "c.tmp.yaml"));
}

}  // namespace
}  // namespace tavrolink::cassette
