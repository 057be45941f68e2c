#include "platform/settings/file_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

namespace care::platform {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

}  // namespace

std::shared_ptr<FileWatch> FileWatch::Of(const fs::path& file) {
    static std::mutex mutex;
    static std::map<fs::path, std::weak_ptr<FileWatch>> watches;
    std::lock_guard lock(mutex);
    if (auto kept = watches[file].lock()) return kept;
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return nullptr;
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (inotify_add_watch(fd, folder.c_str(), kFolderEvents | IN_ONLYDIR) < 0) {
        ::close(fd);
        return nullptr;
    }
    std::shared_ptr<FileWatch> watch(new FileWatch(fd, file));
    watch->WatchFile();
    watches[file] = watch;
    return watch;
}

FileWatch::FileWatch(int fd, fs::path file) : fd_(fd), file_(std::move(file)) {}

FileWatch::~FileWatch() { ::close(fd_); }

void FileWatch::WatchFile() { inotify_add_watch(fd_, file_.c_str(), kFileEvents); }

uint64_t FileWatch::Changes() {
    std::lock_guard lock(mutex_);
    // Events of the folder name any entry; those of other names are no change.
    const std::string name = file_.filename().string();
    alignas(inotify_event) char buffer[4096];
    bool changed = false;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // EAGAIN: nothing more. Anything else: count it as a change, so
            // the caller looks at the file itself.
            if (n < 0 && errno != EAGAIN) changed = true;
            break;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            const bool folderEvent = (e->mask & kFolderEvents) != 0 && e->len != 0;
            if (!folderEvent || std::strcmp(e->name, name.c_str()) == 0 || (e->mask & IN_Q_OVERFLOW)) changed = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    if (changed) {
        ++changes_;
        // A new file under the name, or the same one again: watched from
        // here on, before the caller looks at it.
        WatchFile();
    }
    return changes_;
}

}  // namespace care::platform
