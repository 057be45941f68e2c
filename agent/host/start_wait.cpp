#include "agent/host/start_wait.h"

#include <cstdio>
#include <string>

#include "common/service_log.h"
#include "platform/objects/roots.h"

namespace care::host {

namespace {

// On the error output, and in the debug log when one is configured.
void Say(const std::string& message) {
    std::fprintf(stderr, "careagent: %s\n", message.c_str());
    CServiceLog log;
    if (OpenConfiguredDebugLog(log)) log.Write("%s", message.c_str());
}

void Tell(int32_t holder, bool gaveUp) {
    const std::string dir = platform::ObjectDir().string();
    const std::string bound = std::to_string(kStartNamespaceWait.count()) + " s";
    if (!gaveUp)
        Say("process " + std::to_string(holder) + " is stopped while it holds the lock of the object namespace " +
            dir + "; waiting up to " + bound + " for it to go on");
    else if (holder != 0)
        Say("gave up after " + bound + ": process " + std::to_string(holder) +
            " still holds the lock of the object namespace " + dir);
    else
        Say("gave up after " + bound + " waiting for the lock of the object namespace " + dir);
}

}  // namespace

StartWait::StartWait() : bound_(std::chrono::steady_clock::now() + kStartNamespaceWait, Tell) {}

}  // namespace care::host
