/*
 * Reads device logs through a DeviceLogSource's two functions. ReadWholeLog asks for a log's
 * length, checks it, then reads exactly that many bytes. ReadDeviceLogPages fills the page array
 * the log views show from log 04h, the self-test log and the temperature history.
 */
#include "desk/views/device_log_source.h"

#include "link/carelink.h"

namespace care::desk {

namespace {

constexpr int kPageBytes = 512;
constexpr uint16_t kDeviceStatisticsLog = 0x04, kSelfTestLog = 0x06;

// A result counts as success when it is a multiple of 100: 0 and 200 pass, 101 fails.
bool Succeeded(int result) { return result % 100 == 0; }

}  // namespace

DeviceLogSource DeviceLogSource::Service() { return {SSDSVCGetLog, SSDSVCGetTempHistory}; }

std::optional<std::vector<uint8_t>> ReadWholeLog(const DeviceLogSource& source, int drive, uint16_t address) {
    int length = 0;
    // For example, 1024 passes, while 1000 (not whole 512-byte pages), 0 and anything above 524288
    // are refused.
    if (!Succeeded(source.getLog(drive, address, &length, nullptr)) || length <= 0 || length > kMaxDeviceLogBytes ||
        length % kPageBytes != 0)
        return std::nullopt;
    std::vector<uint8_t> log(static_cast<std::size_t>(length));
    int asked = length;
    if (!Succeeded(source.getLog(drive, address, &asked, log.data()))) return std::nullopt;
    return log;
}

DeviceLogPages ReadDeviceLogPages(const DeviceLogSource& source, int drive) {
    DeviceLogPages pages;
    if (const auto log = ReadWholeLog(source, drive, kDeviceStatisticsLog)) {
        const auto found = FindStatisticsPages(*log);
        for (std::size_t k = 0; k < found.size(); ++k) pages[k] = found[k];
    }
    std::array<uint8_t, kLogPageBytes> page{};
    int length = static_cast<int>(page.size());
    if (Succeeded(source.getLog(drive, kSelfTestLog, &length, page.data())))
        pages[static_cast<std::size_t>(LogPageKind::SelfTest)] = page;
    // The buffer is reused, so it is zeroed before the history read.
    page.fill(0);
    if (Succeeded(source.getTempHistory(drive, page.data())))
        pages[static_cast<std::size_t>(LogPageKind::SctHistory)] = page;
    return pages;
}

}  // namespace care::desk
