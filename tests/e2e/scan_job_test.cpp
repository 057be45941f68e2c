// The diagnostic scan in a real careagent, on a virtual SSD with an NTFS
// volume (mounted through ntfs-3g): request 9 starts the drive's self-test,
// request 1 shows the scan's state and progress, request 15 gives the
// outcome, and the task log holds the entry with the disk's letters. Cancel
// aborts the drive's test before the job ends.
#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <string>
#include <vector>

#include "common/object_names.h"
#include "link/carelink.h"
#include "planner/careplanner.h"
#include "platform/objects/named_objects.h"
#include "support/care_root.h"
#include "support/service_process.h"
#include "support/task_logs.h"
#include "support/volume_images.h"

namespace care::test {
namespace {

using namespace std::chrono_literals;

constexpr char kModel[] = "SSDCare Demo SATA SSD 256GB";
constexpr uint32_t kLetterFlag = 0x40000000;

bool JobRunning() { return platform::NamedObjectExists(names::kJobMutex); }

class ScanJob : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = MountSkipReason()) GTEST_SKIP() << *why;
        VirtualDriveSpec ssd;
        ssd.model = kModel;
        // A short test of 3 s: the service polls it at least once while it runs.
        ssd.extra = {"Serial=QSSD0000000000000042", "SelfTestSeconds=3", "ExtendedSelfTestSeconds=600",
                     "CommandLog=commands.log"};
        ASSERT_TRUE(bench.AddDrive(ssd, 96 << 20, {{2048, 160000, "7", false}}));
        ASSERT_TRUE(bench.MountPartition(0, 0, VolumeBench::Format::Ntfs));
        ASSERT_TRUE(service.Start());
    }

    // Polls request 1 until request 15 holds the scan's outcome (the start
    // cleared it); every (state, percent) seen meanwhile.
    std::vector<std::pair<int, int>> FollowJob(int (&result)[3]) {
        std::vector<std::pair<int, int>> seen;
        EXPECT_TRUE(WaitUntil(
            [&] {
                int status[7] = {};
                EXPECT_EQ(SSDSVCTrimGetStatus(status), 2000);
                if (status[1] != 0) seen.emplace_back(status[1], status[3]);
                return SSDSVCScanGetResult(result) == 2000 && result[0] != 0;
            },
            60s));
        EXPECT_TRUE(WaitUntil([] { return !JobRunning(); }, 10s));
        return seen;
    }

    std::vector<std::string> SelfTestCommands() {
        std::ifstream in(root.Path() / "commands.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            if (line.find("cmd=B0 fea=00D4") != std::string::npos) lines.push_back(line);
        return lines;
    }

    CareRoot root;
    VolumeBench bench{root.Path()};
    ServiceProcess service;
};

TEST_F(ScanJob, ShortTestPassesAndIsLoggedWithTheDisksLetters) {
    ASSERT_EQ(SSDSVCScan(0, 1), 2000);
    int result[3] = {-1, -1, -1};
    const auto seen = FollowJob(result);
    ASSERT_FALSE(seen.empty()) << "the scan's state showed while the drive tested";
    for (const auto& [state, percent] : seen) {
        EXPECT_EQ(state, 6);
        EXPECT_EQ(percent % 10, 0);
        EXPECT_LE(percent, 90);
    }
    EXPECT_EQ(result[0], 5000);
    EXPECT_EQ(result[1], 0);
    EXPECT_EQ(result[2], 0);

    const auto commands = SelfTestCommands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_NE(commands[0].find("lba=000000C24F01"), std::string::npos) << commands[0];

    const auto logs = ReadTaskLogs();
    ASSERT_FALSE(logs.empty());
    const SSDLOG_INFO& entry = logs.front();
    EXPECT_EQ(entry.Function, 1);
    EXPECT_EQ(entry.Result, 5000);
    EXPECT_STREQ(entry.Model, kModel);
    const auto letter = static_cast<uint32_t>(entry.Letter);
    EXPECT_EQ(letter & kLetterFlag, kLetterFlag);
    EXPECT_EQ(std::popcount(letter & ~kLetterFlag), 1) << "the NTFS volume's letter";
    EXPECT_EQ(letter & 3u, 0u) << "A: and B: are never given";
}

TEST_F(ScanJob, CancelAbortsTheExtendedTestFirst) {
    ASSERT_EQ(SSDSVCScan(0, 0), 2000);
    ASSERT_TRUE(WaitUntil(
        [] {
            int status[7] = {};
            SSDSVCTrimGetStatus(status);
            return status[1] == 7;
        },
        20s));
    ASSERT_EQ(SSDSVCTrimCancel(), 2000);
    int result[3] = {};
    FollowJob(result);
    EXPECT_EQ(result[0], 2002);

    const auto commands = SelfTestCommands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_NE(commands[0].find("lba=000000C24F02"), std::string::npos) << commands[0];
    EXPECT_NE(commands[1].find("lba=000000C24F7F"), std::string::npos) << "the abort: " << commands[1];
    const auto logs = ReadTaskLogs();
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs.front().Function, 2);
    EXPECT_EQ(logs.front().Result, 2002);
}

}  // namespace
}  // namespace care::test
