/*
 * Turns stat data into FileStamps and reads whole files with the stamp taken after reading, so a
 * change during the read shows as a stamp mismatch. The coarse real-time clock sets when a reading
 * can be trusted.
 */
#include "platform/settings/file_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace care::platform {

namespace {

FileStamp FromStat(const struct stat& st) {
    // E.g. tv_sec 2, tv_nsec 5 gives 2000000005.
    auto ns = [](const timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
    return FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
                     ns(st.st_mtim), ns(st.st_ctim)};
}

}  // namespace

int64_t FileClockNowNs() {
    timespec now{};
    // The coarse clock has the same granularity the kernel uses for file times.
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

bool StampSettled(const FileStamp& stamp, int64_t readStartNs) {
    constexpr int64_t kSecond = 1'000'000'000;
    // E.g. changedNs exactly 10 s gives a 2 s tick, so the read must start after 12 s. A changedNs
    // of 10.5 s gives no extra tick, so it must start after 10.5 s.
    const int64_t tick = stamp.changedNs % kSecond == 0 ? 2 * kSecond : 0;
    return readStartNs > stamp.changedNs + tick;
}

std::optional<FileStamp> StampFile(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    return FromStat(st);
}

int ReadStampedFile(const std::filesystem::path& file, std::string& out, FileStamp& stamp) {
    out.clear();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = 0;
    struct stat st {};
    // A failed fstat skips the read loop and reports its errno.
    if (::fstat(fd, &st) != 0) err = errno;
    char buffer[65536];
    while (err == 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    // Taken again after the read: a change while reading gives a stamp that
    // the next look at the file will not match, so it is read again.
    if (err == 0 && ::fstat(fd, &st) != 0) err = errno;
    ::close(fd);
    if (err != 0) {
        out.clear();
        return err;
    }
    // The caller's stamp is left alone on any failure.
    stamp = FromStat(st);
    return 0;
}

}  // namespace care::platform
