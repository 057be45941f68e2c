/*
 * Fills the version from the kernel release string that uname reports, parsing its first two
 * numbers.
 */
#include "platform/system/os_version.h"

#include <sys/utsname.h>

#include <cstdio>

namespace care::platform {

OsVersion ReadOsVersion() {
    OsVersion v;
    utsname u{};
    if (uname(&u) == 0 && std::sscanf(u.release, "%d.%d", &v.major, &v.minor) < 2) v.minor = 0;
    return v;
}

}  // namespace care::platform
