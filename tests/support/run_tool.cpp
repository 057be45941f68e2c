/*
 * Runs a program through two pipes, writes all of the input before reading any output, and counts
 * a fork failure, an abnormal end or exit status 127 as no result. ToolPath searches four fixed
 * system folders in order.
 */
#include "support/run_tool.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace care::test {

std::optional<std::string> RunWithInput(const std::vector<std::string>& argv, const std::string& input) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return std::nullopt;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // dup2 clears close-on-exec on descriptors 0 and 1, so these two survive execvp while the
        // pipe ends themselves close.
        dup2(in[0], 0);
        dup2(out[1], 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (pid > 0) (void)!write(in[1], input.data(), input.size());
    // Closing the write end gives the program end of file on its input.
    close(in[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; pid > 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    // The child exits 127 when execvp fails, so a tool that itself exits 127 also counts as not
    // started.
    if (pid < 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) == 127)
        return std::nullopt;
    return text;
}

bool ToolAvailable(const std::string& name) { return !ToolPath(name).empty(); }

std::string ToolPath(const std::string& name) {
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"})
        if (const std::string path = std::string(dir) + "/" + name; access(path.c_str(), X_OK) == 0) return path;
    return {};
}

}  // namespace care::test
