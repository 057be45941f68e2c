#include "agent/host/system_settings.h"

#include <sys/utsname.h>

#include <cstdio>

#include "agent/host/drive_table.h"
#include "agent/host/request_view.h"
#include "agent/host/service_app.h"
#include "platform/settings/registry.h"

namespace care::host {

namespace {
// Offsets of the five config slots in the request record.
constexpr std::size_t kDipmSlot = 16;
constexpr std::size_t kReservedSlot = 20;
constexpr std::size_t kPrefetchSlot = 28;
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
    SystemVersion v;
    utsname u{};
    if (uname(&u) == 0) std::sscanf(u.release, "%d.%d", &v.major, &v.minor);
    return v;
}

void GetSystemConfig(CZelSSDSvcApp&, RequestView& r) {
    (void)ReadSystemVersion();
    r.SetI32(kDipmSlot, ReadDipmSetting());
    r.SetI32(kReservedSlot, -1);
}

void SetSystemConfig(CZelSSDSvcApp& app, RequestView& r) {
    const SystemVersion version = ReadSystemVersion();
    const int32_t dipm = r.I32(kDipmSlot);
    const int32_t prefetch = r.I32(kPrefetchSlot);
    if (dipm != -1) WriteDipmSetting(dipm);
    if (prefetch != -1) SetPrefetchParameters(version, prefetch != 0);
    ApplyDipmToAllDrives(app, dipm);
}

}  // namespace care::host
