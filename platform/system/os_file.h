// An open file owned by one object, and the few ways the suite opens files
// itself outside the settings and named-object layers: a file held open so
// it stays in use, an append-only log, a file created under a new name, and
// a regular file read through the very descriptor that was checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace care::platform {

class OsFile {
public:
    OsFile() = default;
    ~OsFile() { Close(); }
    OsFile(OsFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    OsFile& operator=(OsFile&& other) noexcept;
    OsFile(const OsFile&) = delete;
    OsFile& operator=(const OsFile&) = delete;

    // An existing file opened for reading and writing; no link followed.
    static OsFile OpenExistingForUpdate(const std::filesystem::path& file);
    // Opened for appending, created with `mode` when missing; no link followed.
    static OsFile OpenAppend(const std::filesystem::path& file, unsigned mode);
    // Created under a name nothing has yet: fails (with *alreadyExists set)
    // when the name is taken, also by a dangling link.
    static OsFile CreateNew(const std::filesystem::path& file, bool* alreadyExists = nullptr);
    // A regular file opened for reading; no link followed, and never waiting
    // on a FIFO. Fails for anything that is not a regular file.
    static OsFile OpenRegularForReading(const std::filesystem::path& file);
    // An existing file opened for reading and writing only when it can be
    // trusted: no link followed, a regular file, owned by `owner`, with one
    // name only (a second name could be anybody's). Fails otherwise.
    static OsFile OpenOwnedForUpdate(const std::filesystem::path& file, uint32_t owner);
    // A regular file opened for reading and writing; no link followed, never
    // waiting on a FIFO. Fails for anything that is not a regular file.
    static OsFile OpenRegularForUpdate(const std::filesystem::path& file);
    // Takes over a descriptor that nothing else will close.
    static OsFile Adopt(int fd) { return OsFile(fd); }

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    // Hands the descriptor to a new owner; this object is then empty, so the
    // descriptor is closed exactly once (its number is reused at once).
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // All bytes in one write call when the file allows (lines of a log stay whole).
    bool WriteAll(std::string_view bytes);
    // Reads exactly `size` bytes at `offset`; false on a short read or an error.
    bool ReadAt(uint64_t offset, void* data, std::size_t size) const;
    // Writes exactly `size` bytes at `offset`; false on any error.
    bool WriteAt(uint64_t offset, const void* data, std::size_t size);
    // The open file and the file `path` names (links followed) are one file.
    bool SameFileAs(const std::filesystem::path& path) const;
    // Closes now; false when closing reports a failed write or nothing was open.
    bool Close();
    // A path that names this open file, so path-based readers read exactly it.
    std::filesystem::path ViewPath() const;

private:
    explicit OsFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Removes the name `file` only while it still names the open file `fd`
// (no link followed): 0 when removed or already gone, else an errno
// (EEXIST when the name now belongs to another file).
int UnlinkHeldFile(int fd, const std::filesystem::path& file);

// Renames `from` to `to`, both in the directory `dirFd`, failing with EEXIST
// when `to` exists. 0 or an errno.
int RenameNoReplace(int dirFd, const char* from, const char* to);

}  // namespace care::platform
