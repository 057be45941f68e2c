// The lock that serialises the creates, opens, probes and last closes of the
// object namespace: an flock on its lock file, waited for within bounds.
//
// A holder keeps it for a few system calls. One that keeps it longer is
// waited for until the deadline of the calling thread's WaitBound or,
// without one, for kNamespaceWaitLongest. A holder whose every thread was
// seen stopped at every look for kNamespaceStoppedGrace, none having run in
// between (held by a debugger, say), is given up on then, unless the
// WaitBound asks to wait for it too.
#pragma once

#include <chrono>

namespace care::platform {

inline constexpr std::chrono::seconds kNamespaceWaitLongest{5};
inline constexpr std::chrono::milliseconds kNamespaceStoppedGrace{250};

// Takes the flock on `fd`, the namespace's lock file, as above; false when
// it was not taken.
bool TakeNamespaceLock(int fd);

}  // namespace care::platform
