/*
 * Holds a sleep and idle inhibitor by running systemd-inhibit around an endless sleep as a child
 * process, which keeps the lock until Release ends it. Hold releases any earlier child first, so
 * one object runs at most one child. The hold count grows even when logind is absent or the spawn
 * fails.
 */
#include "platform/system/keep_awake.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

extern char** environ;

namespace care::platform {

bool LogindPresent() {
    std::error_code ec;
    // Both directories must exist; a filesystem error reads as absent.
    return std::filesystem::exists("/run/systemd/system", ec) && std::filesystem::exists("/run/systemd/seats", ec);
}

void SystemKeepAwake::Hold(const std::string& who, const std::string& why) {
    // Ending the previous child before starting another keeps a second Hold from leaving an extra
    // inhibitor process running.
    Release();
    holds_.fetch_add(1);
    if (!LogindPresent()) return;
    std::vector<std::string> owned{"systemd-inhibit", "--what=sleep:idle", "--mode=block", "--who=" + who,
                                   "--why=" + why,    "sleep",             "infinity"};
    std::vector<char*> argv;
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return;
    // stdin and stdout go to /dev/null, while stderr stays inherited.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // When the spawn fails, child_ stays -1 from the Release above, so Inhibiting reports false.
    if (posix_spawnp(&pid, "systemd-inhibit", &actions, nullptr, argv.data(), environ) == 0) child_ = pid;
    posix_spawn_file_actions_destroy(&actions);
}

void SystemKeepAwake::Release() {
    if (child_ <= 0) return;
    // The inhibitor ends with its holder: systemd-inhibit passes SIGTERM on.
    ::kill(child_, SIGTERM);
    // Waiting reaps the child so no zombie is left, and it retries when a signal interrupts the
    // wait.
    while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
}

}  // namespace care::platform
