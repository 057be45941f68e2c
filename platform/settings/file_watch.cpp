#include "platform/settings/file_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>

namespace care::platform {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

fs::path FolderOf(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

}  // namespace

// The process's one watch instance and which watch hears which kernel watch.
// The kernel gives one number per watched inode, so a folder shared by two
// files (or a file watched twice) has one number and several listeners.
struct FileWatch::Hub {
    struct Listener {
        FileWatch* watch;
        bool folder;   // hears only the changes of its own name in the folder
    };

    std::mutex mutex;
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    std::map<int, std::vector<Listener>> listeners;
    std::map<fs::path, std::weak_ptr<FileWatch>> shared;

    // Never destroyed: the instance lives as long as the process.
    static Hub& Get() {
        static Hub* hub = new Hub;
        return *hub;
    }

    // The kernel's number for `path` watched for `events` (added to what
    // others ask of the same inode), with `watch` listening; -1 on failure.
    int Add(FileWatch* watch, const fs::path& path, uint32_t events, bool folder) {
        const int wd = inotify_add_watch(fd, path.c_str(), events | IN_MASK_ADD);
        if (wd < 0) return -1;
        auto& list = listeners[wd];
        if (std::none_of(list.begin(), list.end(), [&](const Listener& l) { return l.watch == watch; }))
            list.push_back({watch, folder});
        return wd;
    }

    // `watch` stops listening to `wd`; the kernel watch goes with its last listener.
    void Drop(FileWatch* watch, int wd) {
        const auto it = listeners.find(wd);
        if (it == listeners.end()) return;
        std::erase_if(it->second, [&](const Listener& l) { return l.watch == watch; });
        if (it->second.empty()) {
            inotify_rm_watch(fd, wd);
            listeners.erase(it);
        }
    }

    void MarkAll() {
        for (auto& [wd, list] : listeners)
            for (Listener& l : list) l.watch->changed_ = true;
    }

    void Deliver(const inotify_event& e) {
        if (e.mask & IN_Q_OVERFLOW) return MarkAll();
        const auto it = listeners.find(e.wd);
        if (it == listeners.end()) return;
        // Events of the folder name any entry; those of other names are no change.
        const bool named = (e.mask & kFolderEvents) != 0 && e.len != 0;
        for (Listener& l : it->second)
            if (!l.folder || !named || l.watch->name_ == e.name) l.watch->changed_ = true;
        if (e.mask & IN_IGNORED) {
            // The kernel dropped the watch: its file or folder is gone.
            for (Listener& l : it->second) {
                if (l.folder) l.watch->folderWatch_ = -1;
                else std::erase(l.watch->fileWatches_, e.wd);
            }
            listeners.erase(it);
        }
    }

    // Hands every queued event to its listeners.
    void Drain() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // EAGAIN: nothing more. Anything else: count it as a change
                // everywhere, so the callers look at their files themselves.
                if (n < 0 && errno != EAGAIN) MarkAll();
                return;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                Deliver(*e);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }
};

std::shared_ptr<FileWatch> FileWatch::Of(const fs::path& file) {
    Hub& hub = Hub::Get();
    // Declared before the lock: a watch that could not be set up is
    // destroyed (and takes the lock) after it is released.
    std::shared_ptr<FileWatch> watch;
    {
        std::lock_guard lock(hub.mutex);
        if (hub.fd < 0) return nullptr;
        if (auto kept = hub.shared[file].lock()) return kept;
        watch.reset(new FileWatch(file));
        watch->folderWatch_ = hub.Add(watch.get(), FolderOf(file), kFolderEvents | IN_ONLYDIR, true);
        if (watch->folderWatch_ >= 0) {
            watch->WatchFile(hub);
            hub.shared[file] = watch;
            return watch;
        }
    }
    return nullptr;
}

FileWatch::FileWatch(fs::path file) : file_(std::move(file)), name_(file_.filename().string()) {}

FileWatch::~FileWatch() {
    Hub& hub = Hub::Get();
    std::lock_guard lock(hub.mutex);
    if (folderWatch_ >= 0) hub.Drop(this, folderWatch_);
    for (const int wd : fileWatches_) hub.Drop(this, wd);
    // Unless a new watch of the file took the name meanwhile.
    if (const auto it = hub.shared.find(file_); it != hub.shared.end() && it->second.expired()) hub.shared.erase(it);
}

uint64_t FileWatch::Changes() {
    Hub& hub = Hub::Get();
    std::lock_guard lock(hub.mutex);
    hub.Drain();
    if (folderWatch_ < 0) {
        // The folder went: nothing tells of the file until it is watched
        // again, so every look counts as a change meanwhile.
        changed_ = true;
        folderWatch_ = hub.Add(this, FolderOf(file_), kFolderEvents | IN_ONLYDIR, true);
    }
    if (changed_) {
        changed_ = false;
        ++changes_;
        // A new file under the name, or the same one again: watched from
        // here on, before the caller looks at it.
        WatchFile(hub);
    }
    return changes_;
}

void FileWatch::WatchFile(Hub& hub) {
    // No watch of the file while it is missing: its folder reports it coming.
    const int wd = hub.Add(this, file_, kFileEvents, false);
    if (wd >= 0 && std::find(fileWatches_.begin(), fileWatches_.end(), wd) == fileWatches_.end())
        fileWatches_.push_back(wd);
}

}  // namespace care::platform
