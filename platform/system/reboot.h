// Restart of the machine.
#pragma once

namespace care::platform {

// Flushes the file systems and restarts the machine; needs root. Returns
// false when the kernel refused (on success it does not return).
bool RebootMachine();

}  // namespace care::platform
