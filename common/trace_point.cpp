#include "common/trace_point.h"

#include "common/object_names.h"
#include "platform/objects/named_objects.h"

namespace care {

int TracePoint() {
    // Each program keeps its handle for its whole life.
    static auto mutex = platform::NamedMutex::Create(names::kTraceMutex, false);
    if (mutex) {
        const auto r = mutex->Lock(std::nullopt);
        if (r == platform::WaitResult::Signaled || r == platform::WaitResult::Abandoned) mutex->Unlock();
    }
    return 1;
}

}  // namespace care
