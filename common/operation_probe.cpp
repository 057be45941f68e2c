#include "common/operation_probe.h"

#include "common/object_names.h"
#include "platform/objects/named_objects.h"

namespace care {

bool IsOperationInProgress() {
    bool existed = false;
    auto mutex = platform::NamedMutex::Create(names::kJobMutex, false, &existed);
    return !mutex || existed;
}

}  // namespace care
