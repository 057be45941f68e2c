// A file's extents read from its MFT record on a real NTFS volume (mkntfs,
// files written through ntfs-3g, the records read from the virtual drive as
// the service reads the volume), against what the mount itself answers
// block by block (FIBMAP): a filler broken into hundreds of runs by the
// files around it, a file with a hole, and records that are not the file's.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "agent/volume/ntfs_file_extents.h"
#include "agent/volume/ntfs_volume_fixture.h"
#include "agent/volume/volume_file_extents.h"
#include "agent/volume/volume_reader.h"
#include "platform/volumes/file_node.h"

namespace care::platform {
// Extents compare field by field (found by lookup in their namespace).
static bool operator==(const FileExtent& a, const FileExtent& b) {
    return a.logical == b.logical && a.physical == b.physical && a.length == b.length;
}
}  // namespace care::platform

namespace care::host {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& file, uint64_t bytes, uint64_t from = 0) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << file;
    std::vector<char> block(1 << 20, 'x');
    for (uint64_t done = from; done < bytes;) {
        const auto n = static_cast<std::size_t>(std::min<uint64_t>(block.size(), bytes - done));
        ASSERT_EQ(::pwrite(fd, block.data(), n, static_cast<off_t>(done)), static_cast<ssize_t>(n)) << file;
        done += n;
    }
    ASSERT_EQ(::fsync(fd), 0);
    ::close(fd);
}

class NtfsFileExtentsTest : public test_support::NtfsVolumeTest {
protected:
    void SetUp() override {
        NtfsVolumeTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        dir = mounted.mountPoint / "2026121307500000";
        ASSERT_TRUE(fs::create_directory(dir));
    }
    void TearDown() override {
        if (fd >= 0) ::close(fd);
    }

    // Opens `file`, reads its extents through the mount (FIBMAP) and
    // opens the volume as the service does.
    void Open(const fs::path& file) {
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(access.driveHandle.Open(false, letter - 'A'), 0);
        ASSERT_EQ(access.driveHandle.Device()->FlushVolumeBuffers(), platform::IoError::None);
        ASSERT_EQ(platform::ReadFileExtents(fd, byMount), 0);
        reader = std::make_unique<DeviceVolumeReader>(access);
        const auto found = platform::FindFileNode(fd, file);
        ASSERT_TRUE(found);
        node = *found;
    }

    NtfsFile Identity(const fs::path& file) {
        NtfsFile f;
        f.name = file.filename().u16string();
        f.directoryRecord = node.directoryNode;
        f.size = node.size;
        const auto reference = FindNtfsDirectoryEntry(*reader, node.directoryNode, f.name);
        EXPECT_TRUE(reference) << "the directory's index names the file";
        f.reference = reference.value_or(0);
        EXPECT_EQ(f.reference & kNtfsRecordMask, node.node) << "the inode number is the record number";
        return f;
    }

    fs::path dir;
    int fd = -1;
    std::vector<platform::FileExtent> byMount;
    CDriveAccess access;
    std::unique_ptr<DeviceVolumeReader> reader;
    platform::FileNode node;
};

TEST_F(NtfsFileExtentsTest, FragmentedFillerReadsAsTheMountListsIt) {
    // Small spacers, a ballast over the rest of the free space, then every
    // other spacer in the order they lie on the disk removed: the free space
    // is all in small holes, and a filler must run through them.
    const fs::path spacers = mounted.mountPoint / "spacers";
    ASSERT_TRUE(fs::create_directory(spacers));
    constexpr int kSpacers = 800;
    for (int i = 0; i < kSpacers; ++i) std::ofstream(spacers / std::to_string(i)) << std::string(8192, 's');
    WriteFile(mounted.mountPoint / "ballast", FreeBytes() - (64 << 10));
    std::vector<std::pair<uint64_t, int>> placed;
    for (int i = 0; i < kSpacers; ++i) {
        const int s = ::open((spacers / std::to_string(i)).c_str(), O_RDONLY | O_CLOEXEC);
        std::vector<platform::FileExtent> e;
        ASSERT_EQ(platform::ReadFileExtents(s, e), 0);
        ::close(s);
        ASSERT_FALSE(e.empty());
        placed.emplace_back(e.front().physical, i);
    }
    std::sort(placed.begin(), placed.end());
    for (std::size_t k = 0; k < placed.size(); k += 2) fs::remove(spacers / std::to_string(placed[k].second));
    const fs::path filler = dir / "ZelSsd.dat";
    WriteFile(filler, FreeBytes() - (64 << 10) - 1234);   // ends inside a cluster
    Open(filler);

    const NtfsFile file = Identity(filler);
    const auto byRecord = ReadNtfsFileExtents(*reader, file);
    ASSERT_TRUE(byRecord);
    EXPECT_GT(byRecord->size(), 300u) << "fragmented as intended";
    EXPECT_EQ(*byRecord, byMount);
    if (test::HaveTool("ntfsinfo")) {
        // So many runs overflow the record: the attribute list was followed.
        const auto info = test::RunTool({"ntfsinfo", "--force", "-i", std::to_string(node.node), mounted.device});
        EXPECT_NE(info.out.find("$ATTRIBUTE_LIST"), std::string::npos);
    }

    // The service's call reads the record too: it never asks the mount,
    // which a stop asked for at once would cancel.
    std::vector<platform::FileExtent> listed;
    ASSERT_EQ(ReadVolumeFileExtents(volume, fd, filler, listed, [] { return true; }), 0);
    EXPECT_EQ(listed, byMount);
}

TEST_F(NtfsFileExtentsTest, HolesStayUnplaced) {
    const fs::path file = dir / "ZelSsd.dat";
    WriteFile(file, 3 << 20, 1 << 20);   // the first mebibyte never written
    Open(file);
    const auto byRecord = ReadNtfsFileExtents(*reader, Identity(file));
    ASSERT_TRUE(byRecord);
    ASSERT_FALSE(byRecord->empty());
    EXPECT_EQ(byRecord->front().physical, platform::kExtentUnmapped);
    EXPECT_EQ(*byRecord, byMount);
}

TEST_F(NtfsFileExtentsTest, RecordsThatAreNotTheFileAreRefusedAndTheMountAnswers) {
    const fs::path file = dir / "ZelSsd.dat", other = dir / "other.dat";
    WriteFile(other, 1 << 20);
    WriteFile(file, 2 << 20);
    Open(file);
    const NtfsFile good = Identity(file);
    ASSERT_TRUE(ReadNtfsFileExtents(*reader, good));
    const auto otherRef = FindNtfsDirectoryEntry(*reader, node.directoryNode, u"other.dat");
    ASSERT_TRUE(otherRef);

    struct Case {
        const char* name;
        NtfsFile file;
    };
    std::vector<Case> cases;
    auto with = [&](const char* name, auto change) {
        NtfsFile f = good;
        change(f);
        cases.push_back({name, f});
    };
    with("a later use of the record", [](NtfsFile& f) { f.reference += uint64_t{1} << 48; });
    with("another file's record", [&](NtfsFile& f) { f.reference = *otherRef; });
    with("the directory's record", [&](NtfsFile& f) { f.reference = node.directoryNode | (f.reference >> 48 << 48); });
    with("a name in another directory", [](NtfsFile& f) { f.directoryRecord = 5; });
    with("another name", [](NtfsFile& f) { f.name = u"zelssd.dat"; });
    with("another size", [](NtfsFile& f) { f.size += 1; });
    with("a record past the table", [](NtfsFile& f) { f.reference = (f.reference >> 48 << 48) | 0xFFFFFFFFFull; });
    for (const Case& c : cases) EXPECT_FALSE(ReadNtfsFileExtents(*reader, c.file)) << c.name;
    EXPECT_FALSE(FindNtfsDirectoryEntry(*reader, node.node, u"ZelSsd.dat")) << "a file is no directory";
    EXPECT_FALSE(FindNtfsDirectoryEntry(*reader, node.directoryNode, u"missing.dat"));

    // Where the record cannot answer (the path names another file, or the
    // volume is not NTFS), the mount's listing is the answer.
    std::vector<platform::FileExtent> listed;
    ASSERT_EQ(ReadVolumeFileExtents(volume, fd, other, listed), 0);
    EXPECT_EQ(listed, byMount);
    _DEVICE_PARTITION fat = volume;
    fat.volume.fileSystem = kFsFat32;
    ASSERT_EQ(ReadVolumeFileExtents(fat, fd, file, listed), 0);
    EXPECT_EQ(listed, byMount);
}

}  // namespace
}  // namespace care::host
