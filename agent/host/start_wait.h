// How the service's start waits for another process that holds the object
// namespace while it creates its named objects (the instance mutex, the
// request block and doorbell, the device semaphore).
//
// A live holder is waited for. One found stopped while it holds the
// namespace (held by a debugger, say) is waited for too, and said so on the
// error output and in the debug log, with its process id and the bound
// after which the start gives up; the give-up is said so as well.
#pragma once

#include <chrono>

#include "platform/objects/wait_bound.h"

namespace care::host {

inline constexpr std::chrono::seconds kStartNamespaceWait{20};

// While in scope, this thread's creations of named objects wait for the
// namespace as above, up to kStartNamespaceWait from the scope's start.
class StartWait {
public:
    StartWait();

private:
    platform::WaitBound bound_;
};

}  // namespace care::host
