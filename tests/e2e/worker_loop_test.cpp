// The service's worker loop with real virtual drives and real volumes:
// when it re-reads the drives (a changed drive-letter mask, a device event,
// never while destructive work runs), the reservation files it holds, and
// the DIPM switch it sends to the drives.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <sstream>
#include <thread>

#include "agent/command/ata_identify.h"
#include "agent/command/drive_access.h"
#include "agent/command/ata_features.h"
#include "common/object_names.h"
#include "common/result_codes.h"
#include "link/carelink.h"
#include "platform/objects/named_objects.h"
#include "platform/objects/object_dir.h"
#include "platform/objects/object_file.h"
#include "platform/settings/registry.h"
#include "support/care_root.h"
#include "support/mutex_holder.h"
#include "support/service_process.h"
#include "support/volume_images.h"

namespace care {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kModel = "SSDCare Demo SATA SSD 256GB";
constexpr const char* kReservation = "SSDCareReserved.sys";

class WorkerLoop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bench.AddDrive({"SataSsd", kModel, {}, 0, {"CommandLog=cmd.log", "Dipm=1", "DipmEnabled=0"}},
                                   64ull << 20, {{2048, (64ull << 20) / 512 - 2048, "7"}}));
    }

    // IDENTIFY commands the drive has received: one per drive-table refresh.
    int Identifies() const {
        std::ifstream in(root.Path() / "cmd.log");
        int n = 0;
        for (std::string line; std::getline(in, line);) n += line.find("cmd=EC") != std::string::npos;
        return n;
    }
    // The count after a request round trip: the worker serves requests
    // between its passes, so a refresh under way before the call has ended.
    int IdentifiesAfterARoundTrip() const {
        int status[7] = {};
        EXPECT_EQ(SSDSVCTrimGetStatus(status), result::kServiceOk);
        return Identifies();
    }
    bool RefreshAfter(int count) const {
        return test::WaitUntil([&] { return Identifies() > count; }, 10s);
    }

    test::CareRoot root;
    test::VolumeBench bench{root.Path()};
    test::ServiceProcess service;
};

// Counts the opens of a named object's file. The worker asks for the
// destructive-work mutex (opening its file) before each refresh it wants.
class ObjectOpens {
public:
    explicit ObjectOpens(std::string_view name) : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        const fs::path file = platform::ObjectDirPath() / platform::ObjectFileName(name);
        watching_ = fd_ >= 0 && inotify_add_watch(fd_, file.c_str(), IN_OPEN) >= 0;
    }
    ~ObjectOpens() {
        if (fd_ >= 0) close(fd_);
    }
    // Waits for `n` opens since the last call; false after `bound`.
    bool Await(int n, std::chrono::milliseconds bound) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (watching_ && n > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            alignas(inotify_event) char buffer[4096];
            const ssize_t got = read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                n -= (e->mask & IN_OPEN) != 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return watching_;
    }

private:
    int fd_;
    bool watching_ = false;
};

// Whether the process holds `file` open.
bool Holds(pid_t pid, const fs::path& file) {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        auto target = fs::read_symlink(fd.path(), ec);
        if (!ec && target == file) return true;
    }
    return false;
}

TEST_F(WorkerLoop, FollowsLettersAndDeviceEventsButNotDuringDestructiveWork) {
    if (auto why = test::MountSkipReason()) GTEST_SKIP() << *why;
    // An NTFS volume with a reservation file, unmounted while the service starts.
    auto volume = bench.MountPartition(0, 0, test::VolumeBench::Format::Ntfs);
    ASSERT_TRUE(volume);
    { std::ofstream(volume->mountPoint / kReservation) << "reserved"; }
    bench.Unmount(volume->mountPoint);

    ASSERT_TRUE(service.Start());
    const int atStart = IdentifiesAfterARoundTrip();
    EXPECT_GE(atStart, 1);

    // A new drive letter: the next idle pass re-reads the drives and takes
    // hold of the volume's reservation file.
    test::TestMount mounted(volume->device, root.Path() / "mnt-again", test::TestMount::Kind::Ntfs);
    ASSERT_TRUE(mounted.ok());
    EXPECT_TRUE(RefreshAfter(atStart));
    const fs::path reservation = mounted.path() / kReservation;
    EXPECT_TRUE(test::WaitUntil([&] { return Holds(service.Pid(), reservation); }, 10s));

    // A device event alone (a loop device over the drive's image, as a
    // volume's would be) also makes it re-read.
    const int beforeEvent = IdentifiesAfterARoundTrip();
    {
        test::LoopDevice loop(bench.image(0), 0, 1 << 20);
        ASSERT_TRUE(loop.ok());
        EXPECT_TRUE(RefreshAfter(beforeEvent));
    }

    // While destructive work runs the letter change waits; it is followed
    // once the work ends. Two asks for the mutex after the change show the
    // worker saw it and held the refresh back, on one pass and the next.
    test::MutexHolder eraser(names::kDestructiveWorkMutex);
    ASSERT_TRUE(eraser.held());
    const int beforeErase = IdentifiesAfterARoundTrip();
    ObjectOpens probes(names::kDestructiveWorkMutex);
    ASSERT_EQ(test::RunTool({"umount", "-l", mounted.path().string()}, false).status, 0);
    ASSERT_TRUE(probes.Await(2, 10s));
    EXPECT_EQ(IdentifiesAfterARoundTrip(), beforeErase);
    eraser.Release();
    EXPECT_TRUE(RefreshAfter(beforeErase));
}

// IDENTIFY word 79 bit 3: device-initiated power management enabled.
bool DipmEnabled() {
    CDriveAccess access;
    std::array<uint8_t, 512> id{};
    if (access.driveHandle.Open(true, 0) != 0) return false;
    const int rc = AtaIdentifyDevice(access, id);
    access.driveHandle.Close();
    return rc == 0 && (id[79 * 2] & 0x08) != 0;
}

uint32_t StoredDipm() {
    platform::RegValue v;
    if (platform::RegQuery(platform::Hive::LocalMachine, "SOFTWARE\\REDOdedaz", "DIPM", v) != platform::RegResult::Ok)
        return 0xFFFFFFFF;
    return v.dword;
}

TEST_F(WorkerLoop, DipmSettingReachesTheDrivesAndSurvivesARestart) {
    ASSERT_TRUE(service.Start());
    ASSERT_FALSE(DipmEnabled());

    const int on[5] = {0, 1, 0, 0, -1};
    ASSERT_EQ(SSDSVCSetConfig(on), result::kServiceOk);
    EXPECT_TRUE(DipmEnabled());
    EXPECT_EQ(StoredDipm(), 1u);
    int got[5] = {9, 9, 9, 9, 9};
    ASSERT_EQ(SSDSVCGetConfig(got), result::kServiceOk);
    EXPECT_EQ(got[1], 1);
    EXPECT_EQ(got[2], -1);

    const int off[5] = {0, 0, 0, 0, -1};
    ASSERT_EQ(SSDSVCSetConfig(off), result::kServiceOk);
    EXPECT_FALSE(DipmEnabled());
    ASSERT_EQ(SSDSVCGetConfig(got), result::kServiceOk);
    EXPECT_EQ(got[1], 0);

    // Leave both unchanged: nothing is written or sent.
    const int leave[5] = {0, -1, 0, 0, -1};
    ASSERT_EQ(SSDSVCSetConfig(leave), result::kServiceOk);
    EXPECT_EQ(StoredDipm(), 0u);

    // A stored "on" is applied by the next service at its first drive read.
    service.Stop();
    ASSERT_EQ(platform::RegSet(platform::Hive::LocalMachine, "SOFTWARE\\REDOdedaz", "DIPM",
                               platform::RegValue::Dword(2)),
              platform::RegResult::Ok);
    ASSERT_TRUE(service.Start());
    EXPECT_TRUE(test::WaitUntil(DipmEnabled, 10s));
    ASSERT_EQ(SSDSVCGetConfig(got), result::kServiceOk);
    EXPECT_EQ(got[1], 1);
}

}  // namespace
}  // namespace care
