/*
 * Fills a TrimTuning with defaults, then overrides them with the non-zero keys of one numbered
 * section of the settings file.
 */
#include "agent/jobs/trim/trim_settings.h"

#include <string>

#include "platform/settings/locations.h"
#include "platform/settings/profile.h"

namespace care::host {

int LoadTrimSettings(TrimTuning& tuning, int section, const std::filesystem::path& file) {
    // Reset first, so values from an earlier section never survive.
    tuning = TrimTuning{};
    std::error_code ec;
    // A missing file keeps the defaults and still returns 1.
    if (!std::filesystem::exists(file, ec)) return 1;
    const std::string name = std::to_string(section);
    auto read = [&](const char* key) { return static_cast<uint32_t>(platform::ReadProfileInt(file, name, key, 0)); };
    if (uint32_t v = read("MAX_RANGE")) tuning.maxRange = v;
    if (uint32_t v = read("MIN_RANGE")) tuning.minRange = v;
    if (uint32_t v = read("RETRY")) tuning.retry = v;
    if (uint32_t v = read("INTERVAL")) tuning.interval = v;
    // Minutes to seconds: 2 becomes 120.
    if (uint32_t v = read("TIMEOUT")) tuning.timeout = v * 60;
    // GiB to bytes: 3 becomes 3,221,225,472.
    if (uint32_t v = read("FREEAREA")) tuning.freeArea = uint64_t{v} << 30;
    if (uint32_t v = read("ENTRY")) tuning.entry = v;
    return 1;
}

int LoadTrimSettings(TrimTuning& tuning, int section) {
    return LoadTrimSettings(tuning, section, platform::ProgramDir() / "ZelStoCfg.ini");
}

}  // namespace care::host
