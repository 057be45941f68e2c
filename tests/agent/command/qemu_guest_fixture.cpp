#include "qemu_guest_fixture.h"

namespace care::test {

// Runs argv, returns its standard output (and standard error), killing it at
// the deadline; `onLine` sees each complete line as it arrives.
std::string RunProgram(const std::vector<std::string>& argv, std::chrono::seconds deadline, int* exitCode,
                       const std::function<void(const std::string&)>& onLine) {
    int pipeFd[2];
    if (pipe(pipeFd) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFd[1], 1);
        dup2(pipeFd[1], 2);
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, 0);
        close(pipeFd[0]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipeFd[1]);
    std::string out;
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        pollfd p{pipeFd[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000))) <= 0) continue;
        char buf[4096];
        const ssize_t n = read(pipeFd[0], buf, sizeof buf);
        if (n <= 0) break;
        const std::size_t seen = out.size();
        out.append(buf, static_cast<std::size_t>(n));
        if (!onLine) continue;
        std::size_t start = out.rfind('\n', seen == 0 ? 0 : seen - 1);
        start = start == std::string::npos ? 0 : start + 1;
        for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
            onLine(out.substr(start, end - start));
    }
    close(pipeFd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

std::string Shell(const std::string& command, int* exitCode) {
    return RunProgram({"/bin/sh", "-c", command}, std::chrono::seconds(120), exitCode);
}

bool OnPath(const std::string& tool) {
    int rc = 1;
    Shell("command -v " + tool + " >/dev/null", &rc);
    return rc == 0;
}

fs::path SelfDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// The newest /boot/vmlinuz-<version> whose modules are installed.
std::optional<std::pair<fs::path, fs::path>> FindKernel() {
    std::vector<std::pair<fs::path, fs::path>> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/boot", ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("vmlinuz-", 0) != 0) continue;
        const fs::path modules = fs::path("/lib/modules") / name.substr(8);
        if (fs::exists(modules / "modules.dep")) found.emplace_back(e.path(), modules);
    }
    if (found.empty()) return std::nullopt;
    std::sort(found.begin(), found.end());
    return found.back();
}

std::string Normalise(std::string name) {
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

// Module files (relative to the module folder) in load order, dependencies first.
std::vector<std::string> ModuleLoadOrder(const fs::path& moduleDir, const std::vector<std::string>& wanted) {
    std::map<std::string, std::string> pathOf;          // name -> relative path
    std::map<std::string, std::vector<std::string>> depsOf;  // relative path -> dependencies
    std::ifstream dep(moduleDir / "modules.dep");
    for (std::string line; std::getline(dep, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string path = line.substr(0, colon);
        std::string stem = fs::path(path).filename().string();
        stem = stem.substr(0, stem.find(".ko"));
        pathOf[Normalise(stem)] = path;
        std::istringstream rest(line.substr(colon + 1));
        for (std::string d; rest >> d;) depsOf[path].push_back(d);
    }
    std::vector<std::string> order;
    std::set<std::string> seen;
    std::function<void(const std::string&)> visit = [&](const std::string& path) {
        if (!seen.insert(path).second) return;
        for (const auto& d : depsOf[path]) visit(d);
        order.push_back(path);
    };
    for (const auto& name : wanted) {
        const auto it = pathOf.find(Normalise(name));
        if (it != pathOf.end()) visit(it->second);  // absent: built into the kernel
    }
    return order;
}

void WriteText(const fs::path& p, const std::string& text, fs::perms perms) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    fs::permissions(p, perms);
}

// Copies a program and the shared objects it needs (by ldd) into the tree:
// libraries to /care/lib, the dynamic loader to its own path.
bool CopyWithLibraries(const fs::path& program, const fs::path& tree, const fs::path& target) {
    fs::create_directories((tree / target.relative_path()).parent_path());
    fs::copy_file(program, tree / target.relative_path(), fs::copy_options::overwrite_existing);
    std::istringstream ldd(Shell("ldd '" + program.string() + "' 2>/dev/null"));
    for (std::string line; std::getline(ldd, line);) {
        std::string path;
        const auto arrow = line.find("=> ");
        if (arrow != std::string::npos) {
            path = line.substr(arrow + 3, line.find(" (", arrow) - arrow - 3);
        } else {
            const auto first = line.find_first_not_of(" \t");
            if (first != std::string::npos && line[first] == '/') path = line.substr(first, line.find(" (") - first);
        }
        if (path.empty() || path[0] != '/' || !fs::exists(path)) continue;
        const bool loader = path.find("ld-linux") != std::string::npos;
        const fs::path to = loader ? tree / fs::path(path).relative_path() : tree / "care/lib" / fs::path(path).filename();
        fs::create_directories(to.parent_path());
        fs::copy_file(fs::canonical(path), to, fs::copy_options::overwrite_existing);
    }
    return true;
}

// One command to QEMU's human monitor on its unix socket.
void MonitorCommand(const fs::path& socketPath, const std::string& command) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string line = command + "\n";
        (void)!write(fd, line.data(), line.size());
        // The monitor greets with a prompt, echoes the line and prompts again
        // once the command ran; closing earlier can lose the command.
        std::string answer;
        char buf[4096];
        const auto prompts = [&answer] {
            std::size_t n = 0;
            for (auto at = answer.find("(qemu) "); at != std::string::npos; at = answer.find("(qemu) ", at + 1)) ++n;
            return n;
        };
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (prompts() < 2 && std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            answer.append(buf, static_cast<std::size_t>(n));
        }
    }
    close(fd);
}

void FillWithData(const fs::path& image, uint64_t bytes) {
    std::ofstream out(image, std::ios::binary | std::ios::trunc);
    std::vector<char> block(1 << 20, 0x5A);
    for (uint64_t done = 0; done < bytes; done += block.size()) out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

void SparseImage(const fs::path& image, uint64_t bytes) {
    { std::ofstream(image, std::ios::trunc).close(); }
    fs::resize_file(image, bytes);
}

// Writes data over `bytes` of the image from `offset`, so that every hole
// found there later was punched by a TRIM.
bool FillRange(const fs::path& image, uint64_t offset, uint64_t bytes) {
    const int fd = open(image.c_str(), O_WRONLY);
    if (fd < 0) return false;
    std::vector<char> block(1 << 20, 0x5A);
    bool ok = true;
    for (uint64_t done = 0; ok && done < bytes; done += block.size()) {
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(block.size(), bytes - done));
        ok = pwrite(fd, block.data(), n, static_cast<off_t>(offset + done)) == static_cast<ssize_t>(n);
    }
    return close(fd) == 0 && ok;
}

// Runs of clusters [first, last] of the partition at `offset` that lie
// wholly in holes of the image.
std::vector<std::pair<uint64_t, uint64_t>> HoleClusterRuns(const fs::path& image, uint64_t offset, uint64_t bytes,
                                                           uint64_t clusterBytes) {
    std::vector<std::pair<uint64_t, uint64_t>> runs;
    const int fd = open(image.c_str(), O_RDONLY);
    if (fd < 0) return runs;
    const off_t begin = static_cast<off_t>(offset), end = static_cast<off_t>(offset + bytes);
    for (off_t at = begin; at < end;) {
        const off_t hole = lseek(fd, at, SEEK_HOLE);
        if (hole < 0 || hole >= end) break;
        off_t data = lseek(fd, hole, SEEK_DATA);
        if (data < 0 || data > end) data = end;
        const uint64_t first = (static_cast<uint64_t>(hole - begin) + clusterBytes - 1) / clusterBytes;
        const uint64_t stop = static_cast<uint64_t>(data - begin) / clusterBytes;
        if (stop > first) runs.emplace_back(first, stop - 1);
        at = data;
    }
    close(fd);
    return runs;
}

// A disk image with one FAT partition from kFatStart to the end.
bool MakeFatDisk(const fs::path& image, uint64_t bytes, const std::string& label) {
    const uint64_t sectors = bytes / 512 - kFatStart;
    if (!MakePartitionedImage(image, bytes, {{kFatStart, sectors, "e", false}})) return false;
    return RunTool({"mkfs.fat", "-F", "16", "-S", "512", "--offset", std::to_string(kFatStart), "-h",
                    std::to_string(kFatStart), "-n", label, image.string(), std::to_string(sectors / 2)})
               .status == 0;
}

// The first byte offset in [from, to) where `a` and `b` differ, or -1.
long long FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, std::size_t from,
                          std::size_t to) {
    if (a.size() < to || b.size() < to) return static_cast<long long>(std::min(a.size(), b.size()));
    const auto at = std::mismatch(a.begin() + from, a.begin() + to, b.begin() + from);
    return at.first == a.begin() + to ? -1 : at.first - a.begin();
}

// The NTFS boots' disk: one NTFS partition made by mkntfs over data
// everywhere, so that every hole found there later was punched by a TRIM.
// Gives the cluster size, 0 on failure.
uint64_t MakeFilledNtfsDisk(const fs::path& image) {
    const uint64_t offset = kNtfsStart * 512, bytes = kNtfsSectors * 512;
    if (!MakePartitionedImage(image, kNtfsDiskBytes, {{kNtfsStart, kNtfsSectors, "7", false}}) ||
        !FillRange(image, offset, bytes))
        return 0;
    LoopDevice loop(image, offset, bytes);
    if (!loop.ok() || !FormatNtfs(loop.path(), kNtfsStart)) return 0;
    return NtfsClusterSize(loop.path());
}

std::string Md5(const fs::path& file) { return RunTool({"md5sum", file.string()}).out.substr(0, 32); }

}  // namespace care::test
