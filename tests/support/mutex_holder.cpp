#include "support/mutex_holder.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "platform/objects/object_file.h"

namespace care::test {

namespace {

// The holder runs as a program of its own (see holder/mutex_holder_main.cpp):
// between fork and exec the child only moves the notice to descriptor 3,
// which takes no lock.
ChildProcess Hold(const std::string& name, Notice& owned) {
    const std::string program =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "care_mutex_holder").string();
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(name.c_str()), nullptr};
    const int notice = owned.WriteEnd();
    return ChildProcess::Fork([&] {
        // dup2 onto itself keeps close-on-exec: cleared by hand then.
        if (notice == 3 ? fcntl(3, F_SETFD, 0) != 0 : dup2(notice, 3) != 3) return 127;
        execv(argv[0], argv);
        return 127;
    });
}

}  // namespace

int LockersOf(std::string_view name) {
    // Mapped without holding, so the look keeps nothing alive.
    auto file = platform::OpenObjectFile(name, platform::ObjectKind::Mutex, nullptr, false);
    if (!file) return 0;
    const platform::MutexState& m = file->Header().mutex;
    return static_cast<int>(m.next.load() - m.serving.load());
}

MutexHolder MutexHolder::Start(std::string_view name) {
    Notice owned;
    auto child = Hold(std::string(name), owned);
    const bool held = owned.Await(std::chrono::seconds(10));
    return MutexHolder(std::move(child), held);
}

}  // namespace care::test
