// The operating-system side of the load/save frame, private to
// src/cassette: error texts of failed system calls, directory creation, the
// replacement of a target through a temporary file, and the whole-file read;
// and the frame's settings for tests. Every function may run on any thread
// at once.
#ifndef TAVROLINK_CASSETTE_FRAME_OS_INTERNAL_H_
#define TAVROLINK_CASSETTE_FRAME_OS_INTERNAL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cassette/frame.h"
#include "protocol/result.h"

namespace tavrolink::cassette::detail {

// "{description} (os error {err})".
std::string os_cause(int err);
// Io "{prefix}{os_cause(err)}".
protocol::CoreError io_error(std::string_view prefix, int err);
// Io "{prefix}" followed by kNulInPathCause.
protocol::CoreError nul_error(std::string_view prefix);
bool has_nul(std::string_view s);

// Creates `dir` and every missing ancestor (mode 0777 before the umask);
// existing directories are fine. Fails with Io "mkdir error: {}".
protocol::Result<void> create_directories(const std::string& dir);

// Writes `text` to a temporary file of its own, at `temporary` (the usual
// temporary path of `target`) or else a tagged one beside it, and renames it
// over `target` (save steps 4 to 6 of frame.h, with their errors and what
// they leave).
protocol::Result<void> replace_file(const std::string& temporary, const std::string& target,
                                    std::string_view text, std::optional<std::uint32_t> mode);

// True when the file status of `path` can be taken (links followed).
bool has_file_status(const std::string& path);

// Reads the whole file at `path` into *out, or its first max_bytes + 1
// bytes when it is longer (so that a caller can tell a file past its limit
// without holding all of it). An open or read interrupted by a signal is
// tried again unless `interrupted` (when set) returns true: EINTR is then
// returned. Returns 0, or the errno of the failing call (*out then holds
// what was read).
int read_whole_file(const std::string& path, std::string* out, std::size_t max_bytes,
                    const InterruptCheck& interrupted = {});

// For tests: called by replace_file with the temporary path once the
// temporary file is created and locked, before anything is written to it;
// nullptr (the default) for none. Set it before the saves it concerns start.
using TemporaryCreatedHook = void (*)(const std::string& temporary);
void set_temporary_created_hook(TemporaryCreatedHook hook);

// For tests: the input limit of TOML loads in place of
// format_toml::kTomlMaxInputBytes until set again.
void set_toml_input_limit(std::size_t bytes);

// For tests: a nonzero `err` makes every file lock the frame asks for fail
// with it, as on a file system without lock support (ENOLCK); 0 (the
// default) asks the file system again.
void set_forced_lock_error(int err);

}  // namespace tavrolink::cassette::detail

#endif  // TAVROLINK_CASSETTE_FRAME_OS_INTERNAL_H_
