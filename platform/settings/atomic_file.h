// Whole-file reads, and whole-file replacement that a reader or a crash can
// never observe half done: the new content goes to a temporary file in the
// same folder, is flushed to disk, and is renamed over the old name.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace care::platform {

// Reads the whole file into `out`. Returns 0 or errno (ENOENT when missing).
// The file's bytes end up in `out` alone: the reader's own buffer is wiped.
int ReadWholeFile(const std::filesystem::path& file, std::string& out);

// Permissions and owner the replacement gets.
struct FileAttributes {
    mode_t mode = 0644;
    std::optional<uid_t> owner;
    std::optional<gid_t> group;
};

// Atomically replaces (or creates) `file` with `bytes`. Returns 0 or the
// errno of the failing step; on failure the old file is untouched and no
// temporary file is left behind. A writer killed midway leaves at most a
// stray hidden temporary file (".<name>.tmp.XXXXXX"), never a partial `file`.
int ReplaceFileAtomically(const std::filesystem::path& file, std::string_view bytes, const FileAttributes& attrs);

}  // namespace care::platform
