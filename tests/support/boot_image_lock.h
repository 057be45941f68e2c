// The boot images beside the built programs are one pair of files for every
// test that stamps or writes them: a test holds this lock while it uses them.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace care::test {

class BootImageLock {
public:
    BootImageLock() : fd_(::open(CARE_BIN_DIR "/.boot_images.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0600)) {
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~BootImageLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    BootImageLock(const BootImageLock&) = delete;
    BootImageLock& operator=(const BootImageLock&) = delete;

private:
    int fd_;
};

}  // namespace care::test
