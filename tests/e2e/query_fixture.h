// Two virtual drives of models on the shipped supported-drive list (a SATA
// SSD as drive 0, a SATA hard disk as drive 1) in a private CARE_ROOT, a
// running careagent serving them, and a direct line to the same drives that
// bypasses the service, so answers can be compared with what the drive holds.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "common/ssd_request.h"
#include "link/carelink.h"
#include "link/link_app.h"
#include "platform/objects/roots.h"
#include "platform/storage/storage.h"
#include "support/care_root.h"
#include "support/service_process.h"

namespace care::test {

inline constexpr int kSsd = 0, kHdd = 1;
inline constexpr char kSsdModel[] = "SSDCare Demo SATA SSD 256GB";
inline constexpr char kHddModel[] = "SSDCare Demo HDD 1TB";
inline constexpr char kSsdSerial[] = "QSSD0000000000000042";
inline constexpr int kSsdTemperature = 41, kHddTemperature = 33;
inline constexpr uint64_t kDriveBytes = 64ull << 20;

inline constexpr char kQueryDrives[] = R"([VirtualDrives]
RealDrives=0

[Drive0]
Flavour=SataSsd
Model=SSDCare Demo SATA SSD 256GB
Serial=QSSD0000000000000042
Firmware=QF10R001
CapacityBytes=67108864
Image=ssd.img
Attr05=100,100,10,3
Attr09=99,99,0,1532
AttrAD=96,96,0,57
AttrC2=59,48,0,41
AttrE7=96,96,10,96
Temperature=41
MaxOperatingTemp=68
MinOperatingTemp=2
TempHistory=30,31,33,35,38,41
TempHistoryInterval=10

[Drive1]
Flavour=SataHdd
Model=SSDCare Demo HDD 1TB
Serial=QHDD0001
CapacityBytes=67108864
Image=hdd.img
Temperature=33
)";

// A raw ATA command sent straight to a drive, past the service.
struct RawAta {
    platform::TaskFile current{};
    platform::TaskFile previous{};
    uint16_t flags = platform::kAtaDrdyRequired;
};

// Sends `cmd` to physical drive `drive`; true when it was carried and the
// drive did not report ERR.
inline bool SendRaw(uint32_t drive, RawAta cmd, std::span<uint8_t> data) {
    auto device = platform::OpenPhysicalDrive(drive);
    if (!device) return false;
    platform::AtaPassThrough req;
    req.flags = cmd.flags;
    req.current = cmd.current;
    req.previous = cmd.previous;
    req.data = data;
    return device->AtaPassThroughDirect(req) && (req.current[6] & 0x01) == 0;
}

// SMART READ DATA / READ THRESHOLDS / READ LOG of `blocks` blocks.
inline std::vector<uint8_t> RawSmartRead(uint32_t drive, uint8_t feature, uint8_t log, uint8_t blocks = 1) {
    std::vector<uint8_t> data(blocks * 512u);
    RawAta cmd;
    cmd.current = {feature, blocks, log, 0x4F, 0xC2, 0xA0, 0xB0, 0};
    cmd.flags |= platform::kAtaDataIn;
    if (!SendRaw(drive, cmd, data)) data.clear();
    return data;
}

inline bool RawSmartWriteLog(uint32_t drive, uint8_t log, std::span<uint8_t> data) {
    RawAta cmd;
    cmd.current = {0xD6, static_cast<uint8_t>(data.size() / 512), log, 0x4F, 0xC2, 0xA0, 0xB0, 0};
    cmd.flags |= platform::kAtaDataOut;
    return SendRaw(drive, cmd, data);
}

inline std::vector<uint8_t> RawIdentify(uint32_t drive) {
    std::vector<uint8_t> data(512);
    RawAta cmd;
    cmd.current = {0, 0, 0, 0, 0, 0x40, 0xEC, 0};
    cmd.flags |= platform::kAtaDataIn | platform::kAtaNoMultiple;
    if (!SendRaw(drive, cmd, data)) data.clear();
    return data;
}

// READ LOG EXT of the SCT status page (log E0h).
inline std::vector<uint8_t> RawSctStatus(uint32_t drive) {
    std::vector<uint8_t> data(512);
    RawAta cmd;
    cmd.current = {0, 1, 0xE0, 0, 0, 0xE0, 0x2F, 0};
    cmd.flags |= platform::kAtaDataIn | platform::kAta48Bit;
    if (!SendRaw(drive, cmd, data)) data.clear();
    return data;
}

inline uint16_t Word(std::span<const uint8_t> data, int word) {
    return static_cast<uint16_t>(data[2 * word] | data[2 * word + 1] << 8);
}

// A request record of `size` bytes (at least the 12-byte header) for raw
// exchanges: header filled, payload zero.
inline std::vector<std::byte> RawRecord(int32_t code, uint32_t size) {
    std::vector<std::byte> record(std::max<uint32_t>(size, 12));
    const int32_t header[3] = {code, 2000, static_cast<int32_t>(size)};
    std::memcpy(record.data(), header, sizeof header);
    return record;
}
template <class T>
void Put(std::vector<std::byte>& record, std::size_t offset, T value) {
    std::memcpy(record.data() + offset, &value, sizeof value);
}
template <class T>
T Get(const std::vector<std::byte>& record, std::size_t offset) {
    T value;
    std::memcpy(&value, record.data() + offset, sizeof value);
    return value;
}

// A record the service sends back as it came (code 15 writes offsets 12-23
// and nothing after them), tagged.
inline std::vector<std::byte> Echo(uint8_t tag) {
    auto r = RawRecord(kReqScanGetResult, 72);
    std::fill(r.begin() + 24, r.end(), std::byte{tag});
    return r;
}
inline bool EchoedBack(const std::vector<std::byte>& r, uint8_t tag) {
    return std::all_of(r.begin() + 24, r.end(), [&](std::byte b) { return b == std::byte{tag}; });
}

// Exchanges a raw record under the client mutex; the service's nStatus, or
// the exchange's failure.
inline int ExchangeRaw(std::vector<std::byte>& record) {
    link::ClientLock lock;
    const int rc = link::CZelSSDCtrlApp::Instance().Exchange(record.data(), record.size());
    return rc == 2000 ? Get<int32_t>(record, 4) : rc;
}

class QueryService : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(platform::VirtualDriveListPath()) << kQueryDrives;
        ASSERT_TRUE(service.Start());
    }

    CareRoot root;
    ServiceProcess service;
};

}  // namespace care::test
