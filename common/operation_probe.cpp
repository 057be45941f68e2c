#include "common/operation_probe.h"

#include <string_view>

#include "common/object_names.h"
#include "platform/objects/named_objects.h"

namespace care {

namespace {

// Created and closed at once: a mutex that existed before, or one that
// cannot be created, means the work runs.
bool Present(std::string_view name) {
    bool existed = false;
    auto mutex = platform::NamedMutex::Create(name, false, &existed);
    return !mutex || existed;
}

}  // namespace

bool IsOperationInProgress() { return Present(names::kJobMutex); }

bool IsDestructiveWorkInProgress() { return Present(names::kDestructiveWorkMutex); }

}  // namespace care
