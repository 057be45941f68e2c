// Tells cheaply whether a file may have changed since it was last looked at:
// a count of the changes the kernel reported for the file and for its name in
// its folder (written, truncated, its times or links changed, created,
// removed, renamed over). The kernel queues a change before the call that
// made it returns, so a look after that call sees it. Asking costs one
// non-blocking read, where a stat costs a walk of the whole path.
//
// Every watch of the process shares one kernel watch instance, kept for the
// life of the process: closing an instance waits for a kernel grace period
// (milliseconds, far longer in a burst of closes), which every drive opened
// for one request would otherwise pay when its watch went.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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

    // Grows with every change reported so far, and at every call while the
    // folder is not watched (it went away).
    uint64_t Changes();

private:
    struct Hub;

    explicit FileWatch(std::filesystem::path file);
    // Watches the file as it is now (after a rename over it, another inode).
    void WatchFile(Hub& hub);

    std::filesystem::path file_;
    std::string name_;              // the file's name in its folder
    int folderWatch_ = -1;          // the kernel's watch of the folder, -1 when lost
    std::vector<int> fileWatches_;  // of the file's inodes under the name so far
    bool changed_ = false;          // reported since the last call
    uint64_t changes_ = 0;
};

}  // namespace care::platform
