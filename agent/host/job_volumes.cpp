#include "agent/host/job_volumes.h"

#include <chrono>

#include "agent/host/service_app.h"

namespace care::host {

platform::OsFile* ServiceJobVolumes::Holder(int32_t letter) {
    if (letter < 0 || letter >= 26) return nullptr;
    return &app_.table.holders[static_cast<std::size_t>(letter)];
}

void ServiceJobVolumes::ReopenHolders() { RefreshOverProvHolders(app_, true); }

int32_t ServiceJobVolumes::DiskLetters(int32_t disk) {
    using namespace std::chrono_literals;
    if (!app_.deviceSemaphore) return static_cast<int32_t>(GetDiskDriveLetterMask(app_, disk));
    if (app_.deviceSemaphore->Wait(5000ms) != platform::WaitResult::Signaled)
        return static_cast<int32_t>(kLetterMaskFlag);
    const auto mask = GetDiskDriveLetterMask(app_, disk);
    app_.deviceSemaphore->Release();
    return static_cast<int32_t>(mask);
}

}  // namespace care::host
