#include "platform/objects/stop_point.h"

namespace care::platform {

// Weak, and alone in its file: a test program's own definition replaces it
// at link time.
__attribute__((weak)) void StopPoint(const char*) noexcept {}

}  // namespace care::platform
