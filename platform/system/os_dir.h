// An open directory owned by one object, and what the suite does inside a
// directory it holds: names are looked up in that very directory, never
// through a link, so a path changed meanwhile cannot redirect them.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/system/os_file.h"

namespace care::platform {

class OsDir {
public:
    OsDir() = default;
    ~OsDir() { Close(); }
    OsDir(OsDir&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    OsDir& operator=(OsDir&& other) noexcept;
    OsDir(const OsDir&) = delete;
    OsDir& operator=(const OsDir&) = delete;

    // The directory at `path` (a mount point, which may itself be a link).
    static OsDir Open(const std::filesystem::path& path);

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    void Close();

    // The directory `name` in this one; no link followed.
    OsDir OpenSubdir(std::string_view name) const;
    // Makes the directory `name`: 0 or an errno (EEXIST when the name is taken).
    int MakeSubdir(std::string_view name, unsigned mode) const;
    // Creates the file `name` for reading and writing, mode 0600, failing
    // when the name is taken (also by a dangling link): *err holds the errno.
    OsFile CreateFile(std::string_view name, int* err = nullptr) const;
    // Removes the file `name` / the empty directory `name`: 0 or an errno.
    int RemoveFile(std::string_view name) const;
    int RemoveSubdir(std::string_view name) const;

private:
    explicit OsDir(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace care::platform
