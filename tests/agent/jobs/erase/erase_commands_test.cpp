// The erase's drive commands against image-backed virtual drives: what each
// mode sends and leaves on the medium, the clean-up that takes away the
// password a failed security erase left, and the wait that lets a sanitize
// count as done only when the drive says it completed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

#include "agent/command/ata_identify.h"
#include "agent/command/ata_sanitize.h"
#include "agent/command/ata_security.h"
#include "agent/command/drive_info_fixture.h"
#include "common/erase_password.h"
#include "agent/jobs/erase/erase_commands.h"
#include "platform/storage/virtual/power_cycle.h"
#include "platform/storage/virtual/virtual_drives.h"

namespace care::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uint64_t kCapacity = 4 << 20;

// Drive 0 of a private drive list, its image filled with a pattern before
// first use, and the drive open.
class TestDrive {
public:
    explicit TestDrive(const std::string& keys) {
        root_.WriteDrives({"Flavour=SataSsd\nModel=Erase Test SSD\nCapacityBytes=" + std::to_string(kCapacity) +
                           "\n" + keys});
        std::ofstream image(root_.Path() / "drive0.img", std::ios::binary);
        for (uint64_t i = 0; i < kCapacity; ++i) image.put(Pattern(i));
        image.close();
        EXPECT_EQ(access.driveHandle.Open(true, 0), 0);
    }

    bool ImageWiped() const {
        const auto bytes = Image();
        return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
    }
    bool ImageIntact() const {
        const auto bytes = Image();
        for (uint64_t i = 0; i < kCapacity; ++i)
            if (bytes[i] != Pattern(i)) return false;
        return true;
    }

    // The command opcodes the drive received, in order ("F1 F3 F4 EC").
    std::string Sent() const {
        std::string out;
        for (const auto& line : root_.CommandLog(0)) {
            const auto at = line.find("cmd=");
            if (at != std::string::npos) out += (out.empty() ? "" : " ") + line.substr(at + 4, 2);
        }
        return out;
    }
    void ForgetSent() const { root_.ClearCommandLog(0); }

    // IDENTIFY word 128, the security status.
    uint16_t SecurityWord() {
        std::array<uint8_t, 512> id{};
        EXPECT_EQ(AtaIdentifyDevice(access, id), 0);
        return static_cast<uint16_t>(id[256] | id[257] << 8);
    }

    bool PowerCycle() const {
        const auto list = root_.Path() / "vdrives.ini";
        const auto entries = platform::vdrive::ListVirtualDrives(list);
        return !entries.empty() && platform::vdrive::PowerCycle(list, entries.front());
    }

private:
    static char Pattern(uint64_t i) { return static_cast<char>(i * 7 + 1); }
    std::vector<char> Image() const {
        std::ifstream in(root_.Path() / "drive0.img", std::ios::binary);
        std::vector<char> bytes(kCapacity);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }

    test::VirtualDriveRoot root_;

public:
    CDriveAccess access;
};

struct EraseCase {
    const char* name;
    std::string keys;
    int32_t mode;
    int result;
    bool wiped;
    std::string sent;   // erase, then the clean-up
};

TEST(EraseCommands, EachModeAndItsFailuresEndWithoutAPassword) {
    const EraseCase cases[] = {
        {"security erase, normal", "", 1, 0, true, "F1 F3 F4 EC"},
        {"security erase, enhanced", "", 2, 0, true, "F1 F3 F4 EC"},
        {"enhanced on a drive that offers only normal", "EnhancedErase=0", 2, 4, false, "F1 F3 F4 EC F6"},
        {"frozen security refuses the password", "SecurityFrozen=1", 1, 4, false, "F1 EC"},
        {"ERASE PREPARE fails", "FailCommand=F3", 1, 4, false, "F1 F3 EC F6"},
        {"ERASE UNIT fails after the password was set", "FailCommand=F4", 2, 4, false, "F1 F3 F4 EC F6"},
        // The erase, the status the command layer sends after it, the wait's poll.
        {"sanitize block erase", "SanitizeSeconds=0", 4, 0, true, "B4 B4 B4 EC"},
        {"sanitize crypto scramble", "SanitizeSeconds=0", 8, 0, true, "B4 B4 B4 EC"},
        {"block erase not offered", "BlockErase=0", 4, 4, false, "B4 B4 EC"},
        {"the drive aborts the sanitize", "SanitizeSeconds=0\nFailCommand=B4\nFailTimes=1", 8, 4, false, "B4 B4 EC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestDrive drive(c.keys);
        const std::string password = ErasePassword();
        EXPECT_EQ(RunEraseCommands(drive.access, c.mode, 60, password), c.result);
        RemoveErasePassword(drive.access, password);
        EXPECT_EQ(drive.Sent(), c.sent);
        EXPECT_EQ(drive.SecurityWord() & 0x0006, 0) << "neither enabled nor locked";
        EXPECT_EQ(drive.ImageWiped(), c.wiped);
        if (!c.wiped) {
            EXPECT_TRUE(drive.ImageIntact());
        }
    }
}

TEST(EraseCommands, ModesOutsideTheFourSendNothing) {
    TestDrive drive("");
    for (int32_t mode : {0, 3, 5, 6, 12, 16, -1}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(RunEraseCommands(drive.access, mode, 60, ErasePassword()), 255);
    }
    EXPECT_EQ(drive.Sent(), "");
    EXPECT_TRUE(drive.ImageIntact());
}

TEST(EraseCommands, CleanUpUnlocksADriveThatLockedWithThePassword) {
    TestDrive drive("");
    const std::string password = ErasePassword();
    ASSERT_EQ(AtaSecuritySetPassword(drive.access, password), 0);
    ASSERT_TRUE(drive.PowerCycle());
    ASSERT_EQ(drive.SecurityWord() & 0x0006, 0x0006) << "enabled and locked after power-on";
    drive.ForgetSent();

    RemoveErasePassword(drive.access, password);
    EXPECT_EQ(drive.Sent(), "EC F2 F6");
    EXPECT_EQ(drive.SecurityWord() & 0x0006, 0);
    EXPECT_TRUE(drive.ImageIntact());
}

// A clock that moves only when the wait sleeps.
struct StepClock {
    std::chrono::steady_clock::time_point now{};
    ErasePacing Pacing(std::chrono::seconds margin) {
        ErasePacing p;
        p.margin = margin;
        p.now = [this] { return now; };
        p.sleep = [this](std::chrono::milliseconds d) { now += d; };
        return p;
    }
};

TEST(EraseCommands, SanitizeCountsOnlyWhenTheDriveSaysItCompleted) {
    struct WaitCase {
        const char* name;
        std::string keys;
        bool start;          // a block erase is started first
        uint32_t timeout;
        int result;
        std::ptrdiff_t polls;   // SANITIZE STATUS commands of the wait
    };
    const WaitCase cases[] = {
        // An hour on the drive's clock: still running when the step clock
        // passes the time-out and the margin (3 s, polled every 500 ms).
        {"still running past the time-out and margin", "SanitizeSeconds=3600", true, 1, 7, 7},
        {"no operation ran", "", false, 60, 4, 1},
        {"sanitize not supported", "Sanitize=0", false, 60, 4, 1},
        {"the status command fails", "FailCommand=B4\nFailAfter=2", true, 60, 4, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestDrive drive(c.keys);
        if (c.start) {
            ASSERT_EQ(AtaSanitizeBlockErase(drive.access, 60), 0);
        }
        drive.ForgetSent();
        StepClock clock;
        EXPECT_EQ(WaitForSanitize(drive.access, c.timeout, clock.Pacing(2s)), c.result);
        const std::string sent = drive.Sent();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), ' ') + 1, c.polls) << sent;
    }

    // A real operation of one second: polled until the drive reports it done.
    TestDrive drive("SanitizeSeconds=1");
    ASSERT_EQ(AtaSanitizeBlockErase(drive.access, 60), 0);
    drive.ForgetSent();
    ErasePacing pacing;
    pacing.interval = 100ms;
    EXPECT_EQ(WaitForSanitize(drive.access, 60, pacing), 0);
    const std::string sent = drive.Sent();
    EXPECT_GT(std::count(sent.begin(), sent.end(), ' '), 0) << "in progress at least once: " << sent;
    EXPECT_TRUE(drive.ImageWiped());
}

}  // namespace
}  // namespace care::host
