// The load/save frame of cassette files: the format chosen by the file's
// extension (TOML for a `toml` extension in any ASCII letter case, YAML
// otherwise); on load, the file's status and whole-file read before the
// chosen reader (format/yaml_read.h, format_toml/toml_reader.h) turns the
// text into a cassette; on save, the checks of the requested HTTP order and
// the replacement of the target through a temporary sibling file and a
// rename, so that a target is never left half-written.
//
// Paths are used exactly as given (relative to the working directory,
// nothing normalised); only '/' separates components. Loads and saves may
// run on any thread, and saves in any process at once: a save owns its
// temporary file while it writes it, so overlapping saves of one target
// (under any spelling of the path) never write into one file, and each save
// that succeeds has put its own complete text at the target with its rename.
#ifndef TAVROLINK_CASSETTE_FRAME_H_
#define TAVROLINK_CASSETTE_FRAME_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cassette/store.h"
#include "protocol/result.h"

namespace tavrolink::cassette {

inline constexpr std::string_view kNotFoundPrefix = "cassette not found: ";
inline constexpr std::string_view kReadErrorPrefix = "read error: ";
// The cause of a read error for a file whose bytes are not UTF-8.
inline constexpr std::string_view kNotUtf8Cause = "stream did not contain valid UTF-8";
inline constexpr std::string_view kMkdirErrorPrefix = "mkdir error: ";
inline constexpr std::string_view kWriteErrorPrefix = "write error: ";
inline constexpr std::string_view kRenameErrorPrefix = "rename error: ";
// The cause reported for a path holding a NUL byte (it never reaches the OS).
inline constexpr std::string_view kNulInPathCause = "file name contained an unexpected NUL byte";

// The last component of `path`, ignoring trailing separators and "."
// components; nothing when that component is ".." or there is none (empty
// path, the root alone). The view points into `path`.
std::optional<std::string_view> path_file_name(std::string_view path);

// The part of the file name after its last dot, when the part before that
// dot is not empty: c.yaml -> yaml, c.tar.gz -> gz, ..toml -> toml, c. -> ""
// (empty extension); c, .hidden, .toml -> nothing. Points into `path`.
std::optional<std::string_view> path_extension(std::string_view path);

// True when the extension has exactly four characters equal to "toml"
// ignoring ASCII letter case.
bool is_toml_path(std::string_view path);

// The temporary sibling of a save: the extension E replaced by "tmp.E"
// (a/c.yaml -> a/c.tmp.yaml, a/c.tar.gz -> a/c.tar.tmp.gz), or ".tmp" added
// when there is no extension (a/c -> a/c.tmp, a/.hidden -> a/.hidden.tmp).
// Trailing separators and "." components after the file name are dropped.
// Nothing when the path has no file name.
std::optional<std::string> temporary_path(std::string_view path);

// The parent directory a save creates: the path without its last component
// (and the trailing separators and "." components after it); empty for a
// bare file name.
std::string path_parent(std::string_view path);

// Checks that `order` is a permutation of 0..n-1, entry by entry. Fails with
// InvalidValue "interaction index {} out of range for {} interactions",
// "interaction index {} appears more than once", or, after the last entry,
// "order covers {} of {} interactions"; the first offending entry decides.
protocol::Result<void> validate_order(const std::vector<std::uint64_t>& order, std::size_t n);

// Asked by a load whose opening or reading of the file was interrupted by
// a signal (EINTR) whether to stop: true ends the load with Io "read error:
// {the cause of EINTR}", false tries the call again. Runs on the loading
// thread, at most once per interrupted call.
using InterruptCheck = std::function<bool()>;

// Loads the cassette file at `path`: NotFound "cassette not found: {path}"
// when its status cannot be taken (a NUL byte in the path included), Io
// "read error: {}" when it cannot be read whole, when `interrupted` asks to
// stop, or when it is not UTF-8, else what the TOML reader (a TOML path) or
// the YAML reader returns, unchanged. At most one byte past the reader's
// input limit is read (format::kYamlMaxInputBytes, or
// format_toml::kTomlMaxInputBytes for TOML), and a text past it is refused
// before its encoding is checked: a TOML text with Parse "TOML parse error:
// input size limit of {limit} bytes exceeded", a YAML one by the YAML reader.
// Without `interrupted`, interrupted calls are always tried again.
protocol::Result<Cassette> load_cassette(std::string_view path,
                                         const InterruptCheck& interrupted = {});

// Saves `cassette` to `path` (the cassette is only read). Steps, the first
// failure ending the save:
//   1. the order is checked (validate_order); absent means stored order;
//   2. missing parent directories are created (mode 0777 before the umask):
//      Io "mkdir error: {}";
//   3. the text is produced by the TOML or YAML writer (their errors pass
//      through unchanged, before any file is written);
//   4. the temporary file is claimed: created exclusively (never following
//      a link) with mode 0600 at temporary_path(path) and locked (an
//      open-file-description write lock, held until the save ends). A
//      regular file already there is a leftover of a failed save and is
//      removed first, unless another save holds its lock (or it cannot be
//      opened for writing, or the file system gives no locks: its owner
//      cannot be known, so it counts as owned); anything else there, such
//      as a symbolic link, is left alone and makes the save fail. A save
//      that finds the name owned, or that finds the file system gives no
//      locks, claims a name of its own beside it instead, "{pid}-{n}" after
//      the "tmp" (c.yaml -> c.tmp.{pid}-{n}.yaml), in the same directory and
//      with the same extension test. A save holding its lock then also
//      removes the regular files of this form beside the target (leftovers
//      of killed saves) that no save holds, as far as the directory can be
//      listed; without locks nothing of this form is removed. Failures:
//      Io "write error: {}" (nothing of this save is left);
//   5. the temporary file is given its final mode (the `mode` bits; else the
//      bits of the file being replaced, links followed; else 0666 less the
//      umask; failures of this step are ignored), then written in full: Io
//      "write error: {}" (a file at the temporary path stays; a name of
//      the save's own is removed);
//   6. renamed over `path`: Io "rename error: {}" (the complete temporary
//      file stays at the temporary path, a name of its own is removed; the
//      target is unchanged).
// OS causes read "{description} (os error {n})". A path holding a NUL byte
// fails at the first step that would pass it to the OS, with that step's
// prefix and kNulInPathCause. Nothing is synced to stable storage.
protocol::Result<void> save_cassette(const Cassette& cassette, std::string_view path,
                                     const std::optional<std::vector<std::uint64_t>>& order,
                                     std::optional<std::uint32_t> mode);

}  // namespace tavrolink::cassette

#endif  // TAVROLINK_CASSETTE_FRAME_H_
