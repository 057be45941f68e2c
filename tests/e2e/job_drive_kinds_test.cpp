// Every maintenance job in a real careagent on each kind of drive it meets:
// a SATA SSD (direct ATA), an SSD behind a USB bridge (ATA through SAT) and
// an NVMe drive (no ATA at all). A job ends with its own code on the drives
// that take it and with its refusal on those that do not; either way it
// leaves a task-log entry naming the drive as the drive record does (model,
// serial, and the friendly name of a USB or NVMe drive), and the service is
// still running and answering afterwards.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/drive_info_reply.h"
#include "common/job_records.h"
#include "common/object_names.h"
#include "common/packed_field.h"
#include "link/carelink.h"
#include "planner/log_file.h"
#include "platform/objects/named_objects.h"
#include "platform/settings/profile.h"
#include "platform/settings/text.h"
#include "platform/volumes/volumes.h"
#include "support/care_root.h"
#include "support/service_process.h"
#include "support/volume_images.h"

namespace care::test {
namespace {

using namespace std::chrono_literals;
using planner::kLogSection;

// Large enough for the 1 GiB that TRIM and over-provisioning leave free.
constexpr uint64_t kVolumeDiskBytes = 1344ull << 20;
constexpr uint64_t kVolumeSectors = 2600000;
// The scan and the erase need no volume: a small disk with an unmounted partition.
constexpr uint64_t kPlainDiskBytes = 24 << 20;

enum Kind { kSata, kUsbBridge, kNvme, kKinds };

struct DriveKind {
    const char* name;
    VirtualDriveSpec spec;
    // The drive record as GetDriveInfo builds it, hence the log entry.
    const char* model;
    const char* serial;
    const char* friendly;   // UTF-8; empty for a drive that is neither USB nor NVMe
    int32_t useFriendly;
};

const std::array<DriveKind, kKinds>& Kinds() {
    // Quick self-tests, so the scans run to their end.
    const std::vector<std::string> selfTest = {"SelfTestSeconds=2", "ExtendedSelfTestSeconds=3"};
    auto keys = [&](std::vector<std::string> own) {
        own.insert(own.end(), selfTest.begin(), selfTest.end());
        return own;
    };
    static const std::array<DriveKind, kKinds> kinds = {{
        {"SataSsd", {"SataSsd", "SSDCare Demo SATA SSD 256GB", {}, 0, keys({"Serial=QSSD0000000000000131"})},
         "SSDCare Demo SATA SSD 256GB", "QSSD0000000000000131", "", 0},
        {"UsbBridgeSsd",
         {"UsbBridgeSsd", "SSDCare S100 SATA SSD 128GB", {}, 0,
          keys({"Serial=DEMOUSB0001", "UsbVid=0BDA", "UsbPid=9210", "Vendor=Acme", "Product=USB3 Bridge"})},
         "SSDCare S100 SATA SSD 128GB", "DEMOUSB0001", "Acme USB3 Bridge USB Device", 0},
        // The record takes its identity from the INQUIRY that the platform
        // translates from Identify Controller: 16 model and 8 serial characters.
        {"Nvme",
         {"Nvme", "SSDCare N1 NVMe SSD 512GB", {}, 0,
          keys({"Vendor=ACME", "Serial=NVME0001XYZ", "Firmware=NV10ABCD"})},
         "SSDCare N1 NVMe", "NVME0001", "NVMe SSDCare N1 NVMe", 1},
    }};
    return kinds;
}

void PrintTo(Kind kind, std::ostream* os) { *os << Kinds()[kind].name; }

enum class Job { Trim, OverProv, OverProvEx, ScanShort, ScanExtended, SecureErase, SanitizeBlockErase };

struct JobCase {
    const char* name;
    Job job;
    int32_t function;              // of the task-log entry
    bool volume;                   // works on the drive's NTFS volume
    std::array<int, kKinds> result;  // on a SATA SSD, a USB-bridge SSD, an NVMe drive
};

// An NVMe drive answers no ATA command: TRIM has no DATA SET MANAGEMENT to
// send (255, as over-provisioning 4055), and the pass-through of the
// self-test's and the erase's first command fails (7: the IOCTL failed).
const JobCase kJobs[] = {
    {"TrimOptimizer", Job::Trim, 0, true, {1000, 1000, 255}},
    {"OverProvisioning", Job::OverProv, 3, true, {4000, 4000, 4055}},
    {"OverProvisioningEx", Job::OverProvEx, 3, true, {4000, 4000, 4055}},
    {"ShortScan", Job::ScanShort, 1, false, {5000, 5000, 7}},
    {"ExtendedScan", Job::ScanExtended, 2, false, {5000, 5000, 7}},
    {"SecureErase", Job::SecureErase, 5, false, {0, 0, 7}},
    {"SanitizeBlockErase", Job::SanitizeBlockErase, 7, false, {0, 0, 7}},
};

void PrintTo(const JobCase& c, std::ostream* os) { *os << c.name; }

bool JobRunning() { return platform::NamedObjectExists(names::kJobMutex); }

class JobOnDriveKind : public ::testing::TestWithParam<std::tuple<Kind, JobCase>> {
protected:
    void SetUp() override {
        if (auto why = MountSkipReason()) GTEST_SKIP() << *why;
        const auto& [kind, job] = GetParam();
        const DriveKind& drive = Kinds()[kind];
        if (job.volume) {
            ASSERT_TRUE(bench.AddDrive(drive.spec, kVolumeDiskBytes, {{2048, kVolumeSectors, "7", false}}));
            auto mounted = bench.MountPartition(0, 0, VolumeBench::Format::Ntfs);
            ASSERT_TRUE(mounted);
            for (const auto& v : platform::ListVolumes())
                if (v.mountPoint == mounted->mountPoint) letter = v.letter - 'A';
            ASSERT_GE(letter, 2);
        } else {
            ASSERT_TRUE(bench.AddDrive(drive.spec, kPlainDiskBytes, {{2048, 16384, "83", false}}));
        }
        ASSERT_TRUE(service.Start());
    }

    // The service process has ended. Left unreaped (WNOWAIT): the service's
    // owner reaps it, and no other process can take its id meanwhile.
    bool ServiceGone() {
        siginfo_t info{};
        if (!gone && waitid(P_PID, static_cast<id_t>(service.Pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == service.Pid()) {
            gone = true;
            exitCode = info.si_status;
        }
        return gone;
    }

    // Polls until the job ends (or the service is gone), asking for the job
    // status as the programs do: the TRIM and extended over-provisioning
    // jobs wait for those polls.
    bool WaitForJob(const std::function<bool()>& ended) {
        return WaitUntil(
            [&] {
                int status[7] = {};
                SSDSVCTrimGetStatus(status);
                std::this_thread::sleep_for(20ms);
                return ServiceGone() || (ended() && !JobRunning());
            },
            180s);
    }

    // Starts the job on disk 0 and gives its result.
    int Run(Job job) {
        int result[3] = {};
        switch (job) {
            case Job::Trim: {
                // As the main program runs it: an analysis that prepares the
                // volume (its entry stays 0), then the sending run.
                host::_TRIM_RESULT trim{};
                for (const int analysis : {1, 0}) {
                    EXPECT_EQ(SSDSVCTrim(0, analysis), 2000);
                    EXPECT_TRUE(WaitForJob([&] { return SSDSVCTrimGetResult(&trim) == 2000; }));
                    if (analysis) {
                        EXPECT_EQ(trim.count, 1);
                        EXPECT_EQ(trim.entries[0].status, 0);
                    }
                }
                return trim.entries[0].status;
            }
            case Job::OverProv:
            case Job::OverProvEx: {
                // The main program's allocation: 10 percent, under a temporary name, no layout map.
                const int start = job == Job::OverProv ? SSDSVCOverProv(0, letter, 10, 1)
                                                       : SSDSVCOverProvEx(0, letter, 10, 1, 9);
                EXPECT_EQ(start, 2000);
                EXPECT_TRUE(WaitForJob([&] { return SSDSVCOverProvGetResult(result) == 2000 && result[0] != 0; }));
                EXPECT_EQ(result[2], letter);
                return result[0];
            }
            case Job::ScanShort:
            case Job::ScanExtended:
                EXPECT_EQ(SSDSVCScan(0, job == Job::ScanShort ? 1 : 0), 2000);
                EXPECT_TRUE(WaitForJob([&] { return SSDSVCScanGetResult(result) == 2000 && result[0] != 0; }));
                return result[0];
            case Job::SecureErase:
            case Job::SanitizeBlockErase: {
                EXPECT_EQ(SSDSVCEraseUnit(0, 0, job == Job::SecureErase ? 1 : 4, 60), 2000);
                int erase = -1, running = 1;
                EXPECT_TRUE(WaitForJob([&] {
                    erase = SSDSVCEraseUnitResult(&running);
                    return running == 0 && !platform::NamedObjectExists(names::kDestructiveWorkMutex);
                }));
                return erase;
            }
        }
        return -1;
    }

    // The task-log entry files in the default log folder.
    std::vector<std::filesystem::path> LogFiles() const {
        std::vector<std::filesystem::path> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(root.Path() / "logs", ec))
            if (e.path().extension() == ".log") out.push_back(e.path());
        return out;
    }

    CareRoot root;
    VolumeBench bench{root.Path()};
    ServiceProcess service;
    int letter = -1;
    bool gone = false;
    int exitCode = 0;   // exit status or signal, once gone
};

TEST_P(JobOnDriveKind, EndsWithItsCodeLogsTheDriveAndLeavesTheServiceAnswering) {
    const auto& [kind, job] = GetParam();
    const DriveKind& drive = Kinds()[kind];

    EXPECT_EQ(Run(job.job), job.result[kind]);

    ASSERT_FALSE(ServiceGone()) << "the service died during the job: " << exitCode;
    int status[7] = {};
    EXPECT_EQ(SSDSVCTrimGetStatus(status), 2000);
    EXPECT_EQ(status[1], 0) << "idle again";
    _DRIVE_INFO_REPLY reply{};
    EXPECT_EQ(SSDSVCGetDriveInfo(0, &reply), 0);
    EXPECT_STREQ(reply.info.model, drive.model);

    // The entry as the store wrote it (the store lists only entries of drives
    // in the supported-drive list, and the NVMe drive is not in it).
    const auto files = LogFiles();
    ASSERT_EQ(files.size(), 1u);
    auto text = [&](const char* key) { return platform::ReadProfileString(files[0], kLogSection, key, "-"); };
    auto number = [&](const char* key) { return platform::ReadProfileInt(files[0], kLogSection, key, -1); };
    EXPECT_EQ(number("Function"), job.function);
    EXPECT_EQ(number("Result"), job.result[kind]);
    EXPECT_EQ(number("Letter"), job.volume ? letter : static_cast<int32_t>(host::kLetterMaskFlag));
    EXPECT_EQ(text("Model"), drive.model);
    EXPECT_EQ(text("Serial"), drive.serial);
    EXPECT_EQ(text("Friendly"), drive.friendly);
    EXPECT_EQ(number("UseFriendly"), drive.useFriendly);
    // The same names as the record the service hands the programs.
    EXPECT_EQ(text("Model"), reply.info.model);
    EXPECT_EQ(text("Serial"), reply.info.serial);
    if (drive.friendly[0] != '\0') {
        EXPECT_EQ(text("Friendly"), platform::Utf16ToUtf8(PackedText(reply.info, &_DRIVE_INFO::friendlyName)));
    }

    const int stopped = service.Stop();
    EXPECT_TRUE(WIFEXITED(stopped) && WEXITSTATUS(stopped) == 0) << "a clean stop after the job: " << stopped;
}

INSTANTIATE_TEST_SUITE_P(EveryKindEveryJob, JobOnDriveKind,
                         ::testing::Combine(::testing::Values(kSata, kUsbBridge, kNvme), ::testing::ValuesIn(kJobs)),
                         [](const auto& info) {
                             return std::string(Kinds()[std::get<0>(info.param)].name) + "_" +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace care::test
