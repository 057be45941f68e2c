#include "planner/log_app.h"

#include "common/object_names.h"

namespace care::planner {

namespace {

// Opens the named mutex, or creates it (not owned) when no process holds it.
std::optional<platform::NamedMutex> OpenOrCreate(std::string_view name) {
    if (auto m = platform::NamedMutex::Open(name)) return m;
    return platform::NamedMutex::Create(name, false);
}

}  // namespace

CSSDLogApp& CSSDLogApp::Instance() {
    static CSSDLogApp app;
    return app;
}

CSSDLogApp::CSSDLogApp()
    : logMutex_(OpenOrCreate(names::kLogMutex)), scheduleMutex_(OpenOrCreate(names::kScheduleMutex)) {}

}  // namespace care::planner
