// Machine settings the service changes for the system-optimizer page: the
// drives' DIPM switch (a value of the suite's own, applied to every drive)
// and the prefetch switches (stored; Linux has no prefetcher to switch).
#pragma once

#include <cstdint>

namespace care::host {

class CZelSSDSvcApp;
class RequestView;

inline constexpr const char* kDipmKey = "SOFTWARE\\REDOdedaz";
inline constexpr const char* kPrefetchKey =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management\\PrefetchParameters";

struct SystemVersion {
    int major = 0, minor = 0, servicePack = 0;
};

// 1 when the stored DIPM value is non-zero, else 0 (also when missing).
int ReadDipmSetting();
void WriteDipmSetting(int32_t value);
// Writes EnablePrefetcher (and EnableSuperfetch on major version 6 or
// later): 3 when on, else 0. False when the key cannot be written.
bool SetPrefetchParameters(const SystemVersion& version, bool on);
// The running kernel's version.
SystemVersion ReadSystemVersion();

// Requests 16 and 17.
void GetSystemConfig(CZelSSDSvcApp& app, RequestView& request);
void SetSystemConfig(CZelSSDSvcApp& app, RequestView& request);

}  // namespace care::host
