// Files for the frame tests: a fresh directory removed with all it holds,
// and the whole content of a file.
#ifndef TAVROLINK_TESTS_CASSETTE_FRAME_FILES_UTIL_H_
#define TAVROLINK_TESTS_CASSETTE_FRAME_FILES_UTIL_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace tavrolink::cassette::testing {

// A new directory under /tmp, removed (permissions restored first) when
// the object goes.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/tavro_frame_XXXXXX";
    const char* made = mkdtemp(tmpl);
    EXPECT_NE(made, nullptr);
    path_ = made ? made : "";
  }
  ~TempDir() {
    const std::string cmd = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
    (void)std::system(cmd.c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The bytes of the file at `path` (empty when it cannot be read).
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace tavrolink::cassette::testing

#endif  // TAVROLINK_TESTS_CASSETTE_FRAME_FILES_UTIL_H_
