// Preparing a volume for TRIM on a real NTFS volume (mkntfs, mounted through
// ntfs-3g on a loop device at the partition's offset): the filler file, its
// extents as sorted sector ranges, and the filler's removal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agent/volume/ntfs_volume_fixture.h"
#include "agent/jobs/trim/trim_job.h"

namespace care::host {
namespace {

namespace fs = std::filesystem;

// Lists the directories directly under root whose names are 16 characters long; the filler file is
// put in one such directory.
std::vector<fs::path> FillerDirs(const fs::path& root) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(root))
        if (e.path().filename().string().size() == 16 && e.is_directory()) out.push_back(e.path());
    return out;
}

// The callback stops the job (returns 1) only at the event number that user points to. Event 0
// comes as PrepareVolumeTrim starts, and event 1 comes after CreateTrimFiller's free-space check.
int StopAt(int event, int32_t, uint64_t, void* user) { return event == *static_cast<int*>(user) ? 1 : 0; }

class TrimPrepareTest : public test_support::NtfsVolumeTest {
protected:
    CTrimJob job;
};

TEST_F(TrimPrepareTest, FillerExtentsBecomeSortedAlignedRangesInsideTheVolume) {
    constexpr uint64_t kFiller = 8 << 20;
    // A reserve of all free space but 8 MiB makes the filler exactly kFiller bytes.
    job.tuning.freeArea = FreeBytes() - kFiller;
    ASSERT_EQ(job.CreateTrimFiller(volume), 1000);
    ASSERT_EQ(job.CollectFileExtents(volume), 1000);
    ASSERT_EQ(FillerDirs(mounted.mountPoint).size(), 1u);
    EXPECT_EQ(fs::file_size(job.fillerFile), kFiller);
    EXPECT_EQ(job.fillerFile.filename(), "ZelSsd.dat");

    uint64_t raw = 0, sent = 0;
    for (const auto& e : job.rawExtents) raw += e.sectorCount;
    // Raw extents are counted in 512-byte sectors, so 8 MiB gives 16384 sectors.
    EXPECT_EQ(raw, kFiller / 512) << "the whole filler is allocated";
    const uint64_t first = volume.volume.firstSector, end = first + volume.volume.sectorCount;
    for (const auto& r : job.ranges) {
        sent += r.sectorCount;
        // Each range sent starts on an 8-sector boundary, stays inside the volume and is at most
        // 32768 sectors long.
        EXPECT_EQ(r.startLba % 8, 0u);
        EXPECT_GE(r.startLba, first);
        EXPECT_LE(r.startLba + r.sectorCount, end);
        EXPECT_LE(r.sectorCount, 32768u);
    }
    EXPECT_EQ(sent, raw) << "cluster-aligned extents lose nothing to alignment";
    // DeleteTrimFiller does nothing while prepared is 0. Once prepared is set, it removes the
    // filler's directory and clears fillerFile.
    job.DeleteTrimFiller();   // not prepared yet: nothing to do
    EXPECT_EQ(FillerDirs(mounted.mountPoint).size(), 1u);
    job.prepared = 1;
    job.DeleteTrimFiller();
    EXPECT_TRUE(FillerDirs(mounted.mountPoint).empty());
    EXPECT_TRUE(job.fillerFile.empty());
}

TEST_F(TrimPrepareTest, RefusalsLeaveNothingBehind) {
    job.tuning.freeArea = FreeBytes();
    EXPECT_EQ(job.CreateTrimFiller(volume), 1007) << "free space exactly the reserve";
    _DEVICE_PARTITION fat = volume;
    fat.volume.fileSystem = kFsFat32;
    EXPECT_EQ(job.CreateTrimFiller(fat), 1008);
    // The shipped reserve of 1 GiB exceeds this volume.
    EXPECT_EQ(job.PrepareVolumeTrim(volume, nullptr, nullptr), 1007);
    int stopAt = 0;
    EXPECT_EQ(job.PrepareVolumeTrim(volume, StopAt, &stopAt), 1002) << "stopped as it starts";
    stopAt = 1;
    // The callback is set on the job itself, so CreateTrimFiller calls it. A freeArea of 0 lets
    // the free-space check pass, so the job reaches event 1 and stops there.
    job.callback = StopAt;
    job.user = &stopAt;
    job.tuning.freeArea = 0;
    EXPECT_EQ(job.CreateTrimFiller(volume), 1002) << "stopped after the free-space check";
    EXPECT_TRUE(FillerDirs(mounted.mountPoint).empty());
    EXPECT_EQ(job.prepared, 0);
}

TEST_F(TrimPrepareTest, LeftoverFillersAreRemovedAndNothingElse) {
    const fs::path mp = mounted.mountPoint;
    fs::create_directory(mp / "2026121200000000");
    std::ofstream(mp / "2026121200000000" / "ZelSsd.dat") << "x";
    fs::create_directory(mp / "2026121200000001");
    std::ofstream(mp / "2026121200000001" / "notes.txt") << "keep";
    fs::create_directory(mp / "photos");
    std::ofstream(mp / "photos" / "ZelSsd.dat") << "keep";
    // Only a 16-character directory that holds ZelSsd.dat is removed. A directory of that length
    // without the file, or ZelSsd.dat in a directory with another name, is kept.
    RemoveLeftoverTrimFillers(mp);
    EXPECT_FALSE(fs::exists(mp / "2026121200000000"));
    EXPECT_TRUE(fs::exists(mp / "2026121200000001" / "notes.txt"));
    EXPECT_TRUE(fs::exists(mp / "photos" / "ZelSsd.dat"));
}

}  // namespace
}  // namespace care::host
