// Tells cheaply whether a file may have changed since it was last looked at:
// a count of the changes the kernel reported for the file and for its name in
// its folder (written, truncated, its times or links changed, created,
// removed, renamed over). The kernel queues a change before the call that
// made it returns, so a look after that call sees it. Asking costs one
// non-blocking read, where a stat costs a walk of the whole path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace care::platform {

class FileWatch {
public:
    // The watch of `file` shared within the process; null when the kernel
    // offers no watch (no folder, no watches left): the caller then looks
    // at the file itself every time.
    static std::shared_ptr<FileWatch> Of(const std::filesystem::path& file);

    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Grows with every change reported so far.
    uint64_t Changes();

private:
    FileWatch(int fd, std::filesystem::path file);
    // Watches the file as it is now (after a rename over it, another inode);
    // no watch of the file while it is missing: its folder reports it coming.
    void WatchFile();

    std::mutex mutex_;
    int fd_;
    std::filesystem::path file_;
    uint64_t changes_ = 0;
};

}  // namespace care::platform
