// Facts of the running system that Windows programs ask the version query
// for; here they come from the kernel's release.
#pragma once

namespace care::platform {

struct OsVersion {
    int major = 0;
    int minor = 0;
    int servicePack = 0;   // always 0 on Linux
};

// The running kernel's release ("6.1.0-13-amd64" gives 6 and 1); zeros when
// it cannot be asked.
OsVersion ReadOsVersion();

}  // namespace care::platform
