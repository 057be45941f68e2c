#include "platform/system/reboot.h"

#include <sys/reboot.h>
#include <unistd.h>

namespace care::platform {

bool RebootMachine() {
    sync();
    return reboot(RB_AUTOBOOT) == 0;
}

}  // namespace care::platform
