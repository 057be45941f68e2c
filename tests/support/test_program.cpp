/*
 * Starts the tests' own programs by fork and exec, with every argument and environment vector
 * built in the parent so the forked child only moves the report descriptor to 3 and calls execve.
 * StartTestProgram resolves a name beside the running executable and hands it to StartProgram.
 * EnvironmentArmedAt builds an environment to pass as `environment` when a program should stop at
 * a stop point. ProcessState reads a process's state through the platform library.
 */
#include "support/test_program.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>

#include "platform/objects/process_id.h"
#include "seams/stop_points.h"

extern char** environ;

namespace care::test {

std::string TestProgramPath(const std::string& name) {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

ChildProcess StartTestProgram(const std::string& name, const std::vector<std::string>& arguments, int report,
                              const std::vector<std::string>* environment) {
    return StartProgram(TestProgramPath(name), arguments, report, environment);
}

ChildProcess StartProgram(const std::string& path, const std::vector<std::string>& arguments, int report,
                          const std::vector<std::string>* environment) {
    std::vector<std::string> args{path};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Copied so that envp can point at modifiable strings that live until this function returns;
    // with no environment given, envp holds only the null and is not used.
    std::vector<std::string> env = environment ? *environment : std::vector<std::string>{};
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // A null `environment` hands on this process's own variables unchanged.
    char** const envVector = environment ? envp.data() : environ;
    return ChildProcess::Fork([&] {
        // dup2 onto itself keeps close-on-exec: cleared by hand then.
        if (report == 3 ? fcntl(3, F_SETFD, 0) != 0 : dup2(report, 3) != 3) return 127;
        execve(argv[0], argv.data(), envVector);
        // execve returns only on failure, so 127 is the child's result both for that and for a
        // report descriptor that could not be set.
        return 127;
    });
}

std::vector<std::string> EnvironmentArmedAt(const std::string& stopAt, int nth) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with(kStopAtVariable)) env.emplace_back(*e);
    if (!stopAt.empty()) {
        env.push_back(std::string(kStopAtVariable) + "=" + stopAt);
        env.push_back(std::string(kStopAtNthVariable) + "=" + std::to_string(nth));
    }
    return env;
}

char ProcessState(int pid) {
    const auto look = platform::LookAtThread(pid);
    // 0 when LookAtThread returns nothing.
    return look ? look->state : 0;
}

}  // namespace care::test
