// The task-log exports. Everything between SSDLogOpen and SSDLogClose runs
// under the cross-process log mutex, owned by the opening thread.
#include <chrono>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "common/drive_list.h"
#include "planner/careplanner.h"
#include "planner/log_app.h"
#include "planner/log_drive_filter.h"
#include "planner/log_folder.h"
#include "planner/log_scan.h"
#include "planner/store_results.h"

namespace care::planner {

namespace {

constexpr std::chrono::milliseconds kLogMutexWait{10000};

// Loads the folder's listed entries into the app (state lock held).
void Rescan(CSSDLogApp& app) {
    const DriveListFile driveList = DefaultDriveListFile();
    const CDriveList list(driveList);
    app.logList = ScanLogFolder(app.logFolder, [&](std::string_view model) {
        return IsLogDriveListed(model, list, driveList);
    });
}

bool InRange(const CSSDLogApp& app, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < app.logList.size();
}

// Runs an export body; an unexpected failure (out of memory) gives
// `failure` rather than crossing the C boundary.
template <typename Body>
int Guarded(int failure, Body body) {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

}  // namespace

}  // namespace care::planner

using namespace care::planner;
using care::platform::WaitResult;

extern "C" {

CAREPLANNER_API int SSDLogOpen(void) {
    CSSDLogApp& app = CSSDLogApp::Instance();
    care::platform::NamedMutex* mutex = app.LogMutex();
    if (!mutex) return kStoreBusy;
    const WaitResult wait = mutex->Lock(kLogMutexWait);
    // An abandoned mutex is owned now: its holder died, and every entry file
    // is complete or absent, so the log is taken over rather than refused
    // (refusing would leave it owned with nobody to release it).
    if (wait != WaitResult::Signaled && wait != WaitResult::Abandoned) return kStoreBusy;

    std::lock_guard lock(app.stateMutex);
    // Opens of a thread of ours that died holding the log ended with it.
    if (wait == WaitResult::Abandoned) app.openCount = 0;
    try {
        LogFolder folder = ResolveLogFolder();
        app.logFolder = folder.path.string();
        app.logFolderIsDefault = folder.isDefault;
        Rescan(app);
    } catch (...) {
        mutex->Unlock();
        return kStoreNotOpen;
    }
    ++app.openCount;
    app.openFlag = 1;
    return kStoreOk;
}

CAREPLANNER_API int SSDLogClose(void) {
    CSSDLogApp& app = CSSDLogApp::Instance();
    std::lock_guard lock(app.stateMutex);
    if (app.openCount == 0) return kStoreOk;
    // Only the owning thread's close ends an open.
    if (!app.LogMutex()->Unlock()) return kStoreOk;
    if (--app.openCount == 0) {
        app.logList.clear();
        app.logList.shrink_to_fit();
        app.openFlag = 0;
    }
    return kStoreOk;
}

CAREPLANNER_API int SSDLogGetCount(void) {
    CSSDLogApp& app = CSSDLogApp::Instance();
    std::lock_guard lock(app.stateMutex);
    return app.openFlag ? static_cast<int>(app.logList.size()) : 0;
}

CAREPLANNER_API int SSDLogGetItem(int index, SSDLOG_INFO* out) {
    CSSDLogApp& app = CSSDLogApp::Instance();
    std::lock_guard lock(app.stateMutex);
    if (!app.openFlag) return kStoreNotOpen;
    if (!out || !InRange(app, index)) return kStoreBadArgument;
    *out = app.logList[static_cast<std::size_t>(index)].info;
    return kStoreOk;
}

CAREPLANNER_API int SSDLogRemoveItem(int index) {
    CSSDLogApp& app = CSSDLogApp::Instance();
    std::lock_guard lock(app.stateMutex);
    if (!app.openFlag) return kStoreNotOpen;
    if (!InRange(app, index)) return kStoreBadArgument;
    auto it = app.logList.begin() + index;
    std::error_code ec;
    std::filesystem::remove(it->file, ec);
    app.logList.erase(it);
    return kStoreOk;
}

CAREPLANNER_API int SSDLogRemoveAll(void) {
    CSSDLogApp& app = CSSDLogApp::Instance();
    std::lock_guard lock(app.stateMutex);
    if (!app.openFlag) return kStoreNotOpen;
    for (const LogEntry& entry : app.logList) {
        std::error_code ec;
        std::filesystem::remove(entry.file, ec);
    }
    app.logList.clear();
    return kStoreOk;
}

CAREPLANNER_API int SSDLogCreate(SSDLOG_INFO* io) {
    CSSDLogApp& app = CSSDLogApp::Instance();
    std::lock_guard lock(app.stateMutex);
    if (!app.openFlag) return kStoreNotOpen;
    if (!io) return kStoreBadArgument;
    return Guarded(kStoreWriteFailed, [&] {
        const std::filesystem::path folder = app.logFolder;
        if (app.logFolderIsDefault && !folder.empty()) {
            std::error_code ec;
            std::filesystem::create_directories(folder, ec);
        }
        const std::tm now = app.clock ? app.clock() : SystemLocalTime();
        return CreateLogFile(folder, now, *io) == kStoreOk ? kStoreOk : kStoreWriteFailed;
    });
}

CAREPLANNER_API int SSDLogScan(void) {
    CSSDLogApp& app = CSSDLogApp::Instance();
    std::lock_guard lock(app.stateMutex);
    if (!app.openFlag) return kStoreNotOpen;
    return Guarded(kStoreNotOpen, [&] {
        Rescan(app);
        return kStoreOk;
    });
}

}  // extern "C"
