#include "agent/host/system_settings.h"

#include <cstddef>

#include "agent/host/drive_table.h"
#include "agent/host/request_view.h"
#include "agent/host/service_app.h"
#include "common/answer_records.h"
#include "common/request_records.h"
#include "platform/settings/registry.h"
#include "platform/system/os_version.h"

namespace care::host {

namespace {
constexpr std::size_t kConfigOffset = offsetof(ConfigRequest, config);
}  // namespace

int ReadDipmSetting() {
    platform::RegValue v;
    if (platform::RegQuery(platform::Hive::LocalMachine, kDipmKey, "DIPM", v) != platform::RegResult::Ok) return 0;
    return v.type == platform::RegType::Dword && v.dword != 0 ? 1 : 0;
}

void WriteDipmSetting(int32_t value) {
    platform::RegSet(platform::Hive::LocalMachine, kDipmKey, "DIPM",
                     platform::RegValue::Dword(static_cast<uint32_t>(value)));
}

bool SetPrefetchParameters(const SystemVersion& version, bool on) {
    const auto value = platform::RegValue::Dword(on ? 3 : 0);
    if (version.major >= 6 &&
        platform::RegSet(platform::Hive::LocalMachine, kPrefetchKey, "EnableSuperfetch", value) !=
            platform::RegResult::Ok)
        return false;
    return platform::RegSet(platform::Hive::LocalMachine, kPrefetchKey, "EnablePrefetcher", value) ==
           platform::RegResult::Ok;
}

SystemVersion ReadSystemVersion() {
    const platform::OsVersion os = platform::ReadOsVersion();
    return SystemVersion{os.major, os.minor, os.servicePack};
}

void GetSystemConfig(CZelSSDSvcApp&, RequestView& r) {
    (void)ReadSystemVersion();
    auto config = r.Get<_SSD_CONFIG>(kConfigOffset);
    if (!config) return;   // the dispatcher's size check makes this unreachable
    config->dipm = ReadDipmSetting();
    config->reserved2 = -1;
    r.Put(kConfigOffset, *config);
}

void SetSystemConfig(CZelSSDSvcApp& app, RequestView& r) {
    const SystemVersion version = ReadSystemVersion();
    const auto config = r.Get<_SSD_CONFIG>(kConfigOffset);
    if (!config) return;
    if (config->dipm != kConfigUnchanged) WriteDipmSetting(config->dipm);
    if (config->prefetch != kConfigUnchanged) SetPrefetchParameters(version, config->prefetch != 0);
    ApplyDipmToAllDrives(app, config->dipm, app.driveSnapshot.Current(app.deviceEvents.load()));
}

}  // namespace care::host
