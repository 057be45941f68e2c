#include "platform/service/service_control.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/objects/roots.h"
#include "platform/settings/text.h"

extern char** environ;

namespace care::platform {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUnitSuffix = ".service";
// Unit names are at most 255 bytes, suffix included.
constexpr std::size_t kMaxServiceName = 255 - kUnitSuffix.size();

std::string UnitName(std::string_view name) { return std::string(name) + std::string(kUnitSuffix); }

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool IsValidUtf8(std::string_view s) { return Utf16ToUtf8(Utf8ToUtf16(s)) == s; }

int ErrnoToError(int err) {
    switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
        return service_error::kAccessDenied;
    case ENOENT:
    case ENOTDIR:
        return service_error::kPathNotFound;
    case ENOSPC:
    case EDQUOT:
        return service_error::kDiskFull;
    default:
        return service_error::kWriteFault;
    }
}

// Specifiers (%x) are expanded in unit settings; a literal '%' is doubled.
std::string EscapeSpecifiers(std::string_view s) {
    std::string out;
    for (char c : s) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

// Description= is free text on one line: control characters become blanks,
// and a trailing backslash would join the next line, so it goes.
std::string UnitDescription(std::string_view text) {
    std::string line;
    for (char c : text) line += IsControl(static_cast<unsigned char>(c)) ? ' ' : c;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\\')) line.pop_back();
    const auto first = line.find_first_not_of(' ');
    return EscapeSpecifiers(first == std::string::npos ? std::string() : line.substr(first));
}

// Writes `text` to `target` only when no file of that name exists: the
// content goes to a temporary file first and is linked in place, so the
// unit appears whole or not at all.
int WriteNewFile(const fs::path& target, const std::string& text) {
    std::string tmpl = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(tmpl.data());
    if (fd < 0) return ErrnoToError(errno);
    int err = 0;
    std::size_t done = 0;
    while (done < text.size() && err == 0) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno != EINTR) err = errno;
        if (n > 0) done += static_cast<std::size_t>(n);
    }
    if (err == 0 && fchmod(fd, 0644) != 0) err = errno;
    if (err == 0 && fsync(fd) != 0) err = errno;
    if (close(fd) != 0 && err == 0) err = errno;
    int result = 0;
    if (err != 0) {
        result = ErrnoToError(err);
    } else if (link(tmpl.c_str(), target.c_str()) != 0) {
        result = errno == EEXIST ? service_error::kServiceExists : ErrnoToError(errno);
    }
    unlink(tmpl.c_str());
    return result;
}

}  // namespace

bool ServiceManagerPresent() {
    const auto root = CareRoot();
    const fs::path marker = root ? *root / "run/systemd/system" : fs::path("/run/systemd/system");
    std::error_code ec;
    return fs::is_directory(marker, ec);
}

fs::path ServiceUnitDir() {
    const auto root = CareRoot();
    return root ? *root / "systemd" : fs::path("/etc/systemd/system");
}

fs::path ServiceUnitPath(std::string_view name) { return ServiceUnitDir() / UnitName(name); }

bool IsValidServiceName(std::string_view name) {
    if (name.empty() || name.size() > kMaxServiceName || name.front() == '-') return false;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

int CheckServiceProgram(const fs::path& program) {
    const std::string text = program.string();
    if (text.empty() || !program.is_absolute()) return service_error::kBadPathname;
    if (!IsValidUtf8(text)) return service_error::kNoUnicodeTranslation;
    for (char c : text) {
        if (IsControl(static_cast<unsigned char>(c)) || c == '"' || c == '\'' || c == '\\')
            return service_error::kBadPathname;
    }
    std::error_code ec;
    if (!fs::is_regular_file(program, ec)) return service_error::kFileNotFound;
    return service_error::kSuccess;
}

std::string RenderServiceUnit(const ServiceDefinition& definition) {
    std::string unit = "[Unit]\n";
    const std::string description = UnitDescription(definition.description);
    if (!description.empty()) unit += "Description=" + description + "\n";
    // Quoted so blanks stay part of the path; the checks keep quotes and
    // backslashes out of it, and '$' is not expanded in the executable name.
    unit += "\n[Service]\nType=simple\nExecStart=\"" + EscapeSpecifiers(definition.program.string()) + "\"\n";
    // Automatic start with the system.
    unit += "\n[Install]\nWantedBy=multi-user.target\n";
    return unit;
}

bool ServiceExists(std::string_view name) {
    if (!IsValidServiceName(name)) return false;
    std::error_code ec;
    return fs::exists(fs::symlink_status(ServiceUnitPath(name), ec));
}

int CreateService(const ServiceDefinition& definition) {
    if (!ServiceManagerPresent()) return service_error::kManagerAbsent;
    if (!IsValidServiceName(definition.name)) return service_error::kInvalidName;
    if (const int r = CheckServiceProgram(definition.program)) return r;
    if (!IsValidUtf8(definition.description)) return service_error::kNoUnicodeTranslation;

    const fs::path dir = ServiceUnitDir();
    if (CareRoot()) {
        std::error_code ec;
        fs::create_directories(dir, ec);
    }
    const fs::path unit = ServiceUnitPath(definition.name);
    if (const int r = WriteNewFile(unit, RenderServiceUnit(definition))) return r;
    if (RunSystemctl({"daemon-reload"}) != 0) {
        // The manager never learnt of the unit: take it back, so that
        // nothing is half installed.
        unlink(unit.c_str());
        return service_error::kControlFailed;
    }
    return service_error::kSuccess;
}

int StartService(std::string_view name) {
    if (!IsValidServiceName(name)) return service_error::kInvalidName;
    return RunSystemctl({"enable", "--now", UnitName(name)}) == 0 ? service_error::kSuccess
                                                                  : service_error::kStartFailed;
}

int DeleteService(std::string_view name) {
    if (!ServiceManagerPresent()) return service_error::kManagerAbsent;
    if (!IsValidServiceName(name)) return service_error::kInvalidName;
    if (!ServiceExists(name)) return service_error::kServiceDoesNotExist;
    const std::string unitName = UnitName(name);
    // A stopped unit stops trivially; the removal goes ahead either way and
    // the manager lets a stopping service finish.
    RunSystemctl({"stop", "--no-block", unitName});
    if (RunSystemctl({"disable", unitName}) != 0) return service_error::kControlFailed;
    if (unlink(ServiceUnitPath(name).c_str()) != 0 && errno != ENOENT) return ErrnoToError(errno);
    if (RunSystemctl({"daemon-reload"}) != 0) return service_error::kControlFailed;
    return service_error::kSuccess;
}

int RunSystemctl(const std::vector<std::string>& args) {
    std::vector<std::string> owned{"systemctl"};
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    // posix_spawnp searches PATH as execvp does, and is safe to use from a
    // library loaded into a multi-threaded program.
    const int spawned = posix_spawnp(&pid, "systemctl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace care::platform
