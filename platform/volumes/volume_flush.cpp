/*
 * Writes out a mounted volume's cached data through syncfs on its mount point; false when opening
 * or syncing fails.
 */
#include <fcntl.h>
#include <unistd.h>

#include "platform/volumes/volumes.h"

namespace care::platform {

bool FlushVolume(const Volume& volume) {
    const int dir = ::open(volume.mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    const bool flushed = ::syncfs(dir) == 0;
    ::close(dir);
    return flushed;
}

}  // namespace care::platform
