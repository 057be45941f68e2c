// The diagnostic scan through the dispatcher, on virtual SSDs whose
// self-tests pass, fail as injected, run long or never end: the outcome, what
// the drive received (its command log), the drive's own status afterwards
// and the task-log entry. The scan's pace is a scripted clock, so nothing
// waits the real 2 seconds between polls.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "agent/command/ata_smart.h"
#include "agent/command/drive_access.h"
#include "agent/host/request_dispatch.h"
#include "agent/jobs/job_pace.h"
#include "agent/host/service_app.h"
#include "support/care_root.h"
#include "support/task_logs.h"

namespace care::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kModel[] = "SSDCare Demo SATA SSD 256GB";
constexpr int32_t kNoLetters = 0x40000000;

// Disk numbers follow the sections of the list below.
enum Disk : int32_t { kPasses, kLong, kStuck, kStuckNoEstimate, kReadFails, kNoSmart, kFirstOutcome };
// Status bytes the drives of the outcome table end their tests with.
constexpr uint8_t kOutcomes[] = {0x25, 0x3F, 0x41, 0x58, 0x62, 0x83, 0x73, 0x90, 0xEF};

std::string DriveList() {
    std::string list = "[VirtualDrives]\nRealDrives=0\n";
    auto add = [&](int n, const std::string& keys) {
        list += "\n[Drive" + std::to_string(n) + "]\nModel=" + kModel + "\nSerial=SCAN" + std::to_string(n) +
                "\nCapacityBytes=1048576\nImage=d" + std::to_string(n) + ".img\nCommandLog=cmd" +
                std::to_string(n) + ".log\n" + keys;
    };
    add(kPasses, "SelfTestSeconds=2\nExtendedSelfTestSeconds=2\n");
    add(kLong, "SelfTestSeconds=600\nExtendedSelfTestSeconds=600\n");
    // Estimates of 1 minute (short) and 334 minutes (extended: FFh, then the word).
    add(kStuck, "SelfTestStuck=1\nSelfTestSeconds=60\nExtendedSelfTestSeconds=20000\n");
    add(kStuckNoEstimate, "SelfTestStuck=1\nSelfTestSeconds=0\nExtendedSelfTestSeconds=0\n");
    // Another program turns SMART off while the test runs (below).
    add(kReadFails, "SelfTestSeconds=600\n");
    add(kNoSmart, "Smart=0\n");
    for (std::size_t i = 0; i < std::size(kOutcomes); ++i) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "%02X", kOutcomes[i]);
        add(kFirstOutcome + static_cast<int>(i), std::string("SelfTestSeconds=0\nExtendedSelfTestSeconds=0\nSelfTestResult=") +
                                                     byte + "\n");
    }
    return list;
}

// The scan's clock: each wait moves it by `step` (the asked time unless the
// test says otherwise) and runs the test's hook; `nap` really sleeps, for a
// drive whose test runs on the wall clock.
class ScriptedPace final : public JobPace {
public:
    void Sleep(std::chrono::milliseconds duration) override {
        now_ += step.count() ? step : duration;
        ++sleeps;
        if (onSleep) onSleep(sleeps);
        if (nap.count()) std::this_thread::sleep_for(nap);
    }
    Clock::time_point Now() override { return now_; }
    std::chrono::minutes Elapsed() const { return std::chrono::duration_cast<std::chrono::minutes>(now_ - Clock::time_point{}); }

    std::chrono::milliseconds step{0};
    std::chrono::milliseconds nap{0};
    std::function<void(int)> onSleep;
    int sleeps = 0;

private:
    Clock::time_point now_{};
};

class ScanThreadTest : public ::testing::Test {
protected:
    ScanThreadTest() {
        std::ofstream(root.Path() / "vdrives.ini") << DriveList();
        app.job.environment.pace = &pace;
    }
    ~ScanThreadTest() override { app.job.WaitUntilIdle({}); }

    // Request 9 through the dispatcher; the starter's answer.
    int32_t Start(int32_t disk, int32_t shortTest) {
        std::vector<std::byte> record(64);
        const int32_t words[5] = {9, 2000, 20, disk, shortTest};
        std::memcpy(record.data(), words, sizeof words);
        RequestView view(std::span(record.data(), 20));
        DispatchRequest(app, view);
        return view.Status();
    }
    // Runs one scan to its end; its stored result.
    int32_t Scan(int32_t disk, int32_t shortTest) {
        EXPECT_EQ(Start(disk, shortTest), 2000);
        app.job.WaitUntilIdle({});
        return app.job.scanResult.status.load();
    }

    // The SMART commands the drive received from the scan's start on (the
    // drive list's refresh and the drive record come before it).
    std::vector<std::string> Commands(int32_t disk) {
        std::ifstream in(root.Path() / ("cmd" + std::to_string(disk) + ".log"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            if (line.find("cmd=B0 ") != std::string::npos && (!lines.empty() || line.find("fea=00D4") != std::string::npos))
                lines.push_back(line);
        return lines;
    }
    static bool IsSelfTest(const std::string& line, const char* lbaLow) {
        return line.find("cmd=B0 fea=00D4") != std::string::npos &&
               line.find(std::string("lba=000000C24F") + lbaLow) != std::string::npos;
    }
    // The drive's own self-test status byte now.
    uint8_t DriveStatusByte(int32_t disk) {
        CDriveAccess access;
        EXPECT_EQ(access.driveHandle.Open(true, disk), 0);
        std::array<uint8_t, 512> data{};
        EXPECT_EQ(AtaSmartRead(access, data, kSmartReadData, 0), 0);
        return data[363];
    }
    SSDLOG_INFO NewestLog() {
        const auto logs = test::ReadTaskLogs();
        return logs.empty() ? SSDLOG_INFO{} : logs.front();
    }

    test::CareRoot root;
    ScriptedPace pace;
    CZelSSDSvcApp app{"ScanThreadTest"};
};

TEST_F(ScanThreadTest, ShortAndExtendedTestsPassAndAreLogged) {
    // The drive's tests last 2 s of wall-clock time; each poll naps a little.
    pace.nap = 50ms;
    std::vector<int32_t> seen;   // state and percent at each wait
    pace.onSleep = [&](int) {
        seen.push_back(app.job.state.load());
        seen.push_back(app.job.percent.load());
    };
    for (const int32_t shortTest : {1, 0}) {
        SCOPED_TRACE(shortTest ? "short" : "extended");
        seen.clear();
        EXPECT_EQ(Scan(kPasses, shortTest), 5000);
        EXPECT_EQ(app.job.scanResult.disk.load(), 0) << "the scan stores only its status";
        ASSERT_GE(seen.size(), 4u) << "polled while the test ran";
        for (std::size_t i = 0; i < seen.size(); i += 2) {
            EXPECT_EQ(seen[i], shortTest ? 6 : 7);
            EXPECT_EQ(seen[i + 1] % 10, 0);
            EXPECT_LE(seen[i + 1], 90);
            if (i >= 2) {
                EXPECT_GE(seen[i + 1], seen[i - 1]) << "progress never goes back";
            }
        }
        EXPECT_EQ(app.job.state.load(), 0);
        const auto cmds = Commands(kPasses);
        ASSERT_FALSE(cmds.empty());
        EXPECT_TRUE(IsSelfTest(cmds.front(), shortTest ? "01" : "02")) << cmds.front();
        for (const auto& line : cmds) EXPECT_FALSE(IsSelfTest(line, "7F")) << "nothing to abort";
        const SSDLOG_INFO log = NewestLog();
        EXPECT_EQ(log.Function, shortTest ? 1 : 2);
        EXPECT_EQ(log.Result, 5000);
        EXPECT_EQ(log.Letter, kNoLetters);
        EXPECT_STREQ(log.Model, kModel);
        EXPECT_STREQ(log.Serial, "SCAN0");
        fs::remove(root.Path() / "cmd0.log");
    }
}

TEST_F(ScanThreadTest, InjectedOutcomesMapToTheirResults) {
    const int32_t expected[] = {5005, 5006, 5007, 5007, 5007, 5007, 5008, 5009, 5009};
    static_assert(std::size(expected) == std::size(kOutcomes));
    for (std::size_t i = 0; i < std::size(kOutcomes); ++i) {
        SCOPED_TRACE(testing::Message() << std::hex << int(kOutcomes[i]));
        const int32_t disk = kFirstOutcome + static_cast<int32_t>(i);
        const int32_t shortTest = i % 2;
        EXPECT_EQ(Scan(disk, shortTest), expected[i]);
        const SSDLOG_INFO log = NewestLog();
        EXPECT_EQ(log.Result, expected[i]);
        EXPECT_EQ(log.Function, shortTest ? 1 : 2);
        EXPECT_EQ(DriveStatusByte(disk), kOutcomes[i]) << "the drive keeps reporting the outcome";
    }
}

// A scan that ends early sends the drive's abort, and only then ends. A
// stuck test is given twice the drive's estimate and five minutes more, on
// the scripted clock (one minute per poll for those cases).
TEST_F(ScanThreadTest, CancelBatteryAndTimeOutAbortTheDrivesTest) {
    struct Case {
        const char* name;
        int32_t disk;
        int32_t shortTest;
        std::function<void(int)> onSleep;
        int32_t result;
        int64_t limitMinutes;   // stuck tests: where the scan gives up
    };
    auto offMains = [&](int sleeps) {
        if (sleeps == 3) root.UnplugMains();
    };
    const Case cases[] = {
        {"cancelled", kLong, 0, [&](int sleeps) { if (sleeps == 3) app.job.RequestCancel(); }, 2002, 0},
        {"on battery", kLong, 1, offMains, 1010, 0},
        {"stuck, short, 1 minute estimate", kStuck, 1, nullptr, 5006, 7},
        {"stuck, extended, 334 minutes in the word", kStuck, 0, nullptr, 5006, 673},
        {"stuck without an estimate, short", kStuckNoEstimate, 1, nullptr, 5006, 9},
        {"stuck without an estimate, extended", kStuckNoEstimate, 0, nullptr, 5006, 245},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pace = ScriptedPace{};
        pace.onSleep = c.onSleep;
        if (c.limitMinutes) pace.step = 1min;
        EXPECT_EQ(Scan(c.disk, c.shortTest), c.result);
        if (c.limitMinutes) {
            EXPECT_EQ(pace.Elapsed().count(), c.limitMinutes + 1) << "the first poll past the limit";
        }
        const auto cmds = Commands(c.disk);
        ASSERT_GE(cmds.size(), 2u);
        EXPECT_TRUE(IsSelfTest(cmds.front(), c.shortTest ? "01" : "02")) << cmds.front();
        EXPECT_TRUE(IsSelfTest(cmds.back(), "7F")) << "the last command is the abort: " << cmds.back();
        EXPECT_EQ(DriveStatusByte(c.disk) >> 4, 1) << "the drive's test ended as aborted by the host";
        const SSDLOG_INFO log = NewestLog();
        EXPECT_EQ(log.Result, c.result);
        EXPECT_EQ(log.Function, c.shortTest ? 1 : 2);
        fs::remove(root.Path() / ("cmd" + std::to_string(c.disk) + ".log"));
        fs::remove_all(root.Path() / "power_supply");
    }
}

TEST_F(ScanThreadTest, DeviceFailuresEndWithTheirCodes) {
    // SMART READ DATA fails (another program turned SMART off after the
    // start): the abort is still sent, and the scan ends with the read's code.
    pace.onSleep = [&](int) {
        CDriveAccess other;
        ASSERT_EQ(other.driveHandle.Open(true, kReadFails), 0);
        _ATA_REQUEST disable = MakeAtaRequest({0xD9, 0, 0, 0x4F, 0xC2, 0xA0, 0xB0}, kDataNone, nullptr, 0, 10, kSatNoData);
        ASSERT_EQ(other.driveHandle.AtaPassThrough(disable), 0);
    };
    EXPECT_EQ(Scan(kReadFails, 1), 4);
    auto cmds = Commands(kReadFails);
    ASSERT_EQ(cmds.size(), 4u);
    EXPECT_NE(cmds[1].find("fea=00D9"), std::string::npos) << cmds[1];
    EXPECT_NE(cmds[2].find("fea=00D0"), std::string::npos) << cmds[2];
    EXPECT_NE(cmds[2].find("err=04"), std::string::npos) << "refused: " << cmds[2];
    EXPECT_TRUE(IsSelfTest(cmds[3], "7F")) << cmds[3];
    EXPECT_EQ(pace.sleeps, 1);

    // The start is refused: nothing is polled, nothing aborted.
    pace = ScriptedPace{};
    EXPECT_EQ(Scan(kNoSmart, 0), 4);

    EXPECT_EQ(Commands(kNoSmart).size(), 1u);
    EXPECT_EQ(pace.sleeps, 0);
    EXPECT_EQ(NewestLog().Result, 4);

    // A disk that cannot be opened (its entry has no model, so the task log
    // lists none).
    EXPECT_EQ(Scan(kMaxDrives - 1, 1), 5);
    EXPECT_EQ(pace.sleeps, 0);
}

}  // namespace
}  // namespace care::host
