#include "platform/settings/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace care::platform {

namespace {

int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Makes the rename itself durable.
void SyncDirectory(const std::filesystem::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

int ReadWholeFile(const std::filesystem::path& file, std::string& out) {
    out.clear();
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    // Room for the whole file at once, so the text is never moved (and left
    // behind in freed memory) while it grows; what passed through the buffer
    // is wiped, as the file may hold secrets.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size) + 1);
    char buffer[65536];
    std::size_t used = 0;
    int err = 0;
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            out.clear();
            break;
        }
        if (n == 0) break;
        used = std::max(used, static_cast<std::size_t>(n));
        out.append(buffer, static_cast<std::size_t>(n));
    }
    explicit_bzero(buffer, used);
    ::close(fd);
    return err;
}

int ReplaceFileAtomically(const std::filesystem::path& file, std::string_view bytes, const FileAttributes& attrs) {
    std::filesystem::path dir = file.parent_path();
    if (dir.empty()) dir = ".";
    std::string pattern = (dir / ("." + file.filename().string() + ".tmp.XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');

    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return errno;

    int err = 0;
    if (attrs.owner || attrs.group) {
        // Only root may give a file away; a group change needs membership.
        // Failing either leaves the creator's own ids, which is no wider.
        (void)::fchown(fd, attrs.owner ? *attrs.owner : static_cast<uid_t>(-1),
                       attrs.group ? *attrs.group : static_cast<gid_t>(-1));
    }
    if (::fchmod(fd, attrs.mode) != 0) err = errno;
    if (err == 0) err = WriteAll(fd, bytes);
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(name.data(), file.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(name.data());
        return err;
    }
    SyncDirectory(dir);
    return 0;
}

}  // namespace care::platform
