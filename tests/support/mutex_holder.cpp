#include "support/mutex_holder.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/objects/object_file.h"
#include "seams/stop_points.h"

namespace care::test {

namespace {

// The holder runs as a program of its own (see holder/mutex_holder_main.cpp)
// with `args`, and `stopAt` armed when not empty: the argument and
// environment vectors are made before the fork, and between fork and exec
// the child only moves the notice to descriptor 3, which takes no lock.
ChildProcess Hold(const std::vector<std::string>& args, const std::string& stopAt, Notice& notice) {
    const std::string program =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "care_mutex_holder").string();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string arm = std::string(kStopAtVariable) + "=" + stopAt;
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    if (!stopAt.empty()) envp.push_back(const_cast<char*>(arm.c_str()));
    envp.push_back(nullptr);
    const int fd = notice.WriteEnd();
    return ChildProcess::Fork([&] {
        // dup2 onto itself keeps close-on-exec: cleared by hand then.
        if (fd == 3 ? fcntl(3, F_SETFD, 0) != 0 : dup2(fd, 3) != 3) return 127;
        execve(argv[0], argv.data(), envp.data());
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
    auto child = Hold({std::string(name)}, {}, owned);
    const bool held = owned.Await(std::chrono::seconds(10));
    return MutexHolder(std::move(child), held);
}

MutexVisitor::MutexVisitor(const std::vector<std::string>& args, const std::string& stopAt)
    : child_(Hold(args, stopAt, steps_)) {}

bool MutexVisitor::Stopped() const {
    std::ifstream stat("/proc/" + std::to_string(child_.Pid()) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'T';
}

void MutexVisitor::Continue() { kill(child_.Pid(), SIGCONT); }

}  // namespace care::test
