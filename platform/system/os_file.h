// An open file owned by one object, and the few ways the suite opens files
// itself outside the settings and named-object layers: a file held open so
// it stays in use, an append-only log, a file created under a new name, and
// a regular file read through the very descriptor that was checked.
#pragma once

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

    bool IsOpen() const { return fd_ >= 0; }
    // All bytes in one write call when the file allows (lines of a log stay whole).
    bool WriteAll(std::string_view bytes);
    // Closes now; false when closing reports a failed write or nothing was open.
    bool Close();
    // A path that names this open file, so path-based readers read exactly it.
    std::filesystem::path ViewPath() const;

private:
    explicit OsFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace care::platform
