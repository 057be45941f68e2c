// Shared ground of the virtual drive tests: a fresh CARE_ROOT with a drive
// list, a clock the test moves, and short ways to send ATA commands through
// the direct path and through SAT.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/storage/virtual/drive_clock.h"
#include "platform/storage/virtual/virtual_disk.h"
#include "platform/storage/virtual/virtual_drives.h"

namespace care::platform::vdrive::test {

struct ManualClock {
    std::shared_ptr<int64_t> now = std::make_shared<int64_t>(1'700'000'000'000);
    DriveClock Fn() const {
        auto p = now;
        return [p] { return *p; };
    }
    void AdvanceSeconds(double s) const { *now += static_cast<int64_t>(s * 1000); }
};

// Result of one ATA command through either transport.
struct AtaReply {
    bool carried = false;
    uint8_t status = 0, error = 0, device = 0;
    uint16_t count = 0;
    uint64_t lba = 0;
    bool Ok() const { return carried && status == 0x50 && error == 0; }
    bool Aborted() const { return carried && (status & 0x01) && (error & 0x04); }
};

struct AtaCmd {
    uint8_t command = 0;
    uint16_t feature = 0;
    uint16_t count = 0;
    uint64_t lba = 0;
    uint8_t device = 0x40;
};

class VDriveTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the list with one [Drive0] section from `keys` ("Key=Value"
    // lines) plus the given extra sections.
    void WriteList(const std::string& drive0, const std::string& extra = "");
    std::unique_ptr<VirtualDisk> Open(const std::string& section = "Drive0");
    VirtualDriveEntry Entry(const std::string& section = "Drive0");
    bool Cycle(const std::string& section = "Drive0");

    // Direct ATA pass-through; 48-bit layout for EXT commands.
    AtaReply Ata(VirtualDisk& d, const AtaCmd& c, std::vector<uint8_t>* data = nullptr, bool out = false);
    // ATA PASS-THROUGH(16) with CK_COND, the registers taken from the sense.
    AtaReply Sat(VirtualDisk& d, const AtaCmd& c, std::vector<uint8_t>* data = nullptr, bool out = false);

    std::vector<uint8_t> Identify(VirtualDisk& d);
    uint16_t Word(const std::vector<uint8_t>& id, int w) { return static_cast<uint16_t>(id[2 * w] | id[2 * w + 1] << 8); }
    std::vector<uint8_t> ReadLog(VirtualDisk& d, uint8_t address, uint16_t page, uint16_t count, AtaReply* reply = nullptr);
    std::vector<uint8_t> SmartPage(VirtualDisk& d, uint8_t feature, uint8_t lbaLow = 0, uint8_t count = 1,
                                   AtaReply* reply = nullptr);
    AtaReply SmartCommand(VirtualDisk& d, uint8_t feature, uint8_t lbaLow = 0);

    std::filesystem::path dir_, list_;
    ManualClock clock_;
    std::optional<std::string> savedRoot_;
};

// Fills `n` bytes with a pattern that never contains a zero byte.
std::vector<uint8_t> Pattern(std::size_t n, uint8_t seed);

// Data ranges of a sparse file as SEEK_DATA/SEEK_HOLE report them.
std::vector<std::pair<uint64_t, uint64_t>> DataExtents(const std::filesystem::path& file);

// Runs a program with stdin from `input`; its stdout, or std::nullopt when it
// cannot run.
std::optional<std::string> RunWithInput(const std::vector<std::string>& argv, const std::string& input, int* exitCode);

bool ToolAvailable(const std::string& name);

}  // namespace care::platform::vdrive::test
