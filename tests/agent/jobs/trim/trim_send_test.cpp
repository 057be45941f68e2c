// Sending prepared ranges to a virtual SSD as DATA SET MANAGEMENT TRIM: the
// drive punches the trimmed sectors out of its image, so the image shows
// what reached the drive; its state file counts the failed tries.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "agent/jobs/trim/trim_job.h"
#include "support/care_root.h"
#include "support/volume_images.h"

namespace care::host {
namespace {

constexpr uint64_t kImageBytes = 64 << 20;

// Every range: 8 sectors at every 16th sector from sector 2048.
std::vector<_TRIM_FILE_EXTENT> Ranges(std::size_t n) {
    std::vector<_TRIM_FILE_EXTENT> r;
    for (std::size_t i = 0; i < n; ++i) r.push_back({2048 + 16 * i, 8});
    return r;
}

bool IsHole(int fd, uint64_t sector) {
    const off_t at = static_cast<off_t>(sector * 512);
    return ::lseek(fd, at, SEEK_HOLE) == at;
}

struct Events {
    std::vector<uint64_t> percents;
    int sendDone = 0;
};

int Record(int event, int32_t, uint64_t value, void* user) {
    auto& e = *static_cast<Events*>(user);
    if (event == 4) e.percents.push_back(value);
    if (event == 5) ++e.sendDone;
    return 0;
}

class TrimSendTest : public ::testing::Test {
protected:
    // A virtual SSD whose image is data everywhere.
    void MakeDrive(std::vector<std::string> extra = {}) {
        image = root.Path() / "ssd.img";
        {
            std::ofstream out(image, std::ios::binary);
            const std::string chunk(1 << 20, '\x5a');
            for (uint64_t i = 0; i < kImageBytes >> 20; ++i) out << chunk;
        }
        test::VirtualDriveSpec spec;
        spec.model = "SSDCare Demo SATA SSD 256GB";
        spec.image = image;
        spec.capacity = kImageBytes;
        spec.extra = std::move(extra);
        test::WriteVirtualDriveList(root.Path() / "vdrives.ini", {spec});
        volume.deviceNumber = 0;
        volume.volume.letterIndex = 2;
        volume.volume.bytesPerSector = 512;
        volume.identify[338] = 1;   // word 169: TRIM supported
        job.tuning.interval = 0;
        job.callback = Record;
        job.user = &events;
    }
    std::size_t Holes(const std::vector<_TRIM_FILE_EXTENT>& ranges, bool* gapsKept = nullptr) {
        const int fd = ::open(image.c_str(), O_RDONLY);
        std::size_t holes = 0;
        bool kept = true;
        for (const auto& r : ranges) {
            holes += IsHole(fd, r.startLba) && IsHole(fd, r.startLba + r.sectorCount - 1);
            kept = kept && !IsHole(fd, r.startLba + r.sectorCount);
        }
        ::close(fd);
        if (gapsKept) *gapsKept = kept;
        return holes;
    }
    std::string StateValue(const std::string& key) {
        std::ifstream in(image.string() + ".state");
        for (std::string line; std::getline(in, line);)
            if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
        return {};
    }

    test::CareRoot root;
    std::filesystem::path image;
    alignas(8) _DEVICE_PARTITION volume{};
    Events events;   // outlives the job, whose end reports to it
    CTrimJob job;
};

TEST_F(TrimSendTest, BatchesReachTheDriveInOrder) {
    MakeDrive();
    job.ranges = Ranges(513);   // one full command of 512 ranges and one of 1
    ASSERT_EQ(job.SendDsmTrim(volume), 1000);
    bool gapsKept = false;
    EXPECT_EQ(Holes(job.ranges, &gapsKept), 513u);
    EXPECT_TRUE(gapsKept) << "only the ranges' sectors are trimmed";
    EXPECT_EQ(events.percents, (std::vector<uint64_t>{99, 100}));
    EXPECT_EQ(events.sendDone, 1);
}

TEST_F(TrimSendTest, FailingCommandIsTriedRetryTimesThenEndsTheVolume) {
    // The first command passes, every later one is aborted by the drive.
    MakeDrive({"FailCommand=06", "FailAfter=1"});
    job.tuning.entry = 1;   // 64 ranges per command
    job.tuning.retry = 3;
    job.ranges = Ranges(130);
    EXPECT_EQ(job.SendDsmTrim(volume), 4) << "the last try's code";
    EXPECT_EQ(StateValue("failCounter"), "4") << "one good command, then three tries of the second";
    EXPECT_EQ(Holes({job.ranges.begin(), job.ranges.begin() + 64}), 64u);
    EXPECT_EQ(Holes({job.ranges.begin() + 64, job.ranges.end()}), 0u) << "nothing after the failed command";
    EXPECT_EQ(events.percents, (std::vector<uint64_t>{49})) << "progress for the command that went";
}

TEST_F(TrimSendTest, TransientFailuresWithinRetryStillTrimEverything) {
    // The second command is aborted `k` times, then the drive takes it.
    for (uint32_t k : {1u, 4u}) {
        SCOPED_TRACE(k);
        std::filesystem::remove(root.Path() / "ssd.img.state");
        MakeDrive({"FailCommand=06", "FailAfter=1", "FailTimes=" + std::to_string(k)});
        job.tuning.entry = 1;   // 64 ranges per command
        job.tuning.retry = k + 1;
        job.ranges = Ranges(130);
        EXPECT_EQ(job.SendDsmTrim(volume), 1000);
        EXPECT_EQ(StateValue("failCounter"), std::to_string(k + 3))
            << "one good command, k failed tries and the good one of the second, the third";
        bool gapsKept = false;
        EXPECT_EQ(Holes(job.ranges, &gapsKept), 130u);
        EXPECT_TRUE(gapsKept) << "only the ranges' sectors are trimmed";
    }
}

TEST_F(TrimSendTest, NothingIsSentWhenTheDriveCannotOrTheMachineIsOnBattery) {
    MakeDrive();
    job.ranges = Ranges(10);
    job.machine.onBattery = [] { return true; };
    EXPECT_EQ(job.SendDsmTrim(volume), 1010);
    job.machine.onBattery = nullptr;
    volume.identify[338] = 0;   // no TRIM support
    EXPECT_EQ(job.SendDsmTrim(volume), 255);
    EXPECT_EQ(Holes(job.ranges), 0u);
    volume.deviceNumber = 5;   // no such disk
    volume.identify[338] = 1;
    EXPECT_NE(job.SendDsmTrim(volume) % 100, 0);
}

TEST_F(TrimSendTest, OnlyPreparedRangesOfThisVolumeAreSent) {
    MakeDrive();
    job.ranges = Ranges(4);
    EXPECT_EQ(job.SendVolumeTrim(volume), 255) << "not prepared";
    job.prepared = 1;
    job.preparedDisk = 1;
    EXPECT_EQ(job.SendVolumeTrim(volume), 255) << "prepared for another disk";
    job.preparedDisk = 0;
    EXPECT_EQ(job.SendVolumeTrim(volume), 1000);
    EXPECT_EQ(Holes(job.ranges), 4u);
}

}  // namespace
}  // namespace care::host
