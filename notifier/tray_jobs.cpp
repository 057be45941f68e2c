#include "notifier/tray_jobs.h"

#include <cstring>

#include "link/carelink.h"

namespace care::notifier {

static_assert(sizeof(host::_TRIM_STATUS) == 7 * sizeof(int));

int TrayJobs::GetStatus(host::_TRIM_STATUS& status) {
    int words[7] = {};
    const int result = SSDSVCTrimGetStatus(words);
    if (result % 100 == 0) std::memcpy(&status, words, sizeof status);
    return result;
}

int TrayJobs::Cancel() { return SSDSVCTrimCancel(); }

}  // namespace care::notifier
