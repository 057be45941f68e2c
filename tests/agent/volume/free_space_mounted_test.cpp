// The free-space map of a mounted volume, read through the service's own
// path (open by letter, SCSI reads of the virtual drive): what the file
// system freed in memory counts as free at once.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "agent/volume/free_space_scan.h"
#include "common/result_codes.h"
#include "ntfs_volume_fixture.h"

namespace care::host {
namespace {

using test_support::NtfsVolumeTest;

class MountedFreeSpace : public NtfsVolumeTest {
protected:
    uint64_t UsedSectors() {
        CFreeSpaceScan scan;
        scan.partition = volume;
        scan.onBattery = [] { return false; };
        EXPECT_EQ(scan.Run(nullptr, nullptr), result::kServiceOk);
        return scan.usedSectors;
    }
};

TEST_F(MountedFreeSpace, AFileDeletedWithoutASyncCountsFree) {
    constexpr uint64_t kFileBytes = 24ull << 20;
    const auto file = mounted.mountPoint / "filler.bin";
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::vector<char> block(1 << 20, 'x');
        for (uint64_t done = 0; done < kFileBytes; done += block.size())
            ASSERT_EQ(::write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
        ASSERT_EQ(::close(fd), 0);
    }
    const uint64_t withFile = UsedSectors();
    // The file system frees the clusters in memory; nothing here syncs.
    ASSERT_EQ(::unlink(file.c_str()), 0);
    const uint64_t without = UsedSectors();
    ASSERT_LT(without, withFile);
    EXPECT_GE(withFile - without, kFileBytes / 512);
}

}  // namespace
}  // namespace care::host
