// The secure erase and sanitize job in a real careagent over virtual SSDs
// whose partitions are mounted from loop devices: request 19 starts it,
// request 22 follows it. Each mode wipes the image and leaves the drive with
// no password; a disk in use, or a mask that does not name exactly its
// volumes, is refused with 6005 and nothing sent; a refused or failed
// security erase leaves no password behind; drive requests wait meanwhile.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>

#include "common/object_names.h"
#include "platform/objects/named_objects.h"
#include "support/task_logs.h"
#include "usb_media_fixture.h"

namespace care::test {
namespace {

using namespace std::chrono_literals;

constexpr char kModel[] = "SSDCare Demo SATA SSD 256GB";
constexpr uint64_t kDriveBytes = 24 << 20;
constexpr int32_t kLetterFlag = 0x40000000;
// Bytes between the partition table and the first partition, which no file
// system touches: a pattern there shows whether the drive was erased.
constexpr uint64_t kMarkOffset = 4096, kMarkBytes = 64 << 10;

class EraseJob : public UsbMedia {
protected:
    // A virtual SSD with one Linux partition at 1 MiB, a command log and
    // `keys`; the pattern written in front of the partition.
    void AddSsd(std::vector<std::string> keys = {}) {
        VirtualDriveSpec ssd;
        ssd.model = kModel;
        const std::size_t n = drives_++;
        keys.push_back("CommandLog=" + (root.Path() / ("drive" + std::to_string(n) + ".log")).string());
        ssd.extra = std::move(keys);
        ASSERT_TRUE(bench.AddDrive(ssd, kDriveBytes, {{2048, 16384, "83", false}}));
        std::fstream image(bench.image(n), std::ios::in | std::ios::out | std::ios::binary);
        const auto mark = Mark();
        image.seekp(kMarkOffset);
        image.write(reinterpret_cast<const char*>(mark.data()), static_cast<std::streamsize>(mark.size()));
    }

    static std::vector<uint8_t> Mark() { return RandomBytes(kMarkBytes, 5); }
    bool MarkIntact(std::size_t drive) const { return ReadFileBytes(bench.image(drive), kMarkOffset, kMarkBytes) == Mark(); }
    bool ImageWiped(std::size_t drive) const {
        const auto bytes = ReadFileBytes(bench.image(drive), 0, kDriveBytes);
        return bytes.size() == kDriveBytes && std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
    }

    // Whether an erase command reached the drive: SET PASSWORD, ERASE
    // PREPARE, ERASE UNIT, or a sanitize block erase or crypto scramble (the
    // drive table reads the sanitize status too).
    bool EraseSent(std::size_t drive) const {
        std::ifstream in(root.Path() / ("drive" + std::to_string(drive) + ".log"));
        for (std::string line; std::getline(in, line);)
            for (const char* cmd : {"cmd=F1", "cmd=F3", "cmd=F4", "cmd=B4 fea=0011", "cmd=B4 fea=0012"})
                if (line.find(cmd) != std::string::npos) return true;
        return false;
    }

    // Request 19. The job frame gives its slot back an instant after request
    // 22 reports the previous erase ended, so a start right after it may
    // still meet 2005.
    int StartErase(int drive, int mask, int32_t mode) {
        int answer = 0;
        WaitUntil([&] { return (answer = SSDSVCEraseUnit(drive, mask, mode, 60)) != 2005; }, 10s);
        return answer;
    }

    // IDENTIFY word 128 through the service.
    uint16_t SecurityWord(int drive) {
        std::array<uint8_t, 512> id{};
        EXPECT_EQ(SSDSVCGetIdentify(drive, id.data()), 0);
        return static_cast<uint16_t>(id[256] | id[257] << 8);
    }

    // Request 22 until the erase no longer runs; its result.
    int WaitForErase() {
        int result = -1;
        int running = 1;
        EXPECT_TRUE(WaitUntil([&] {
            result = SSDSVCEraseUnitResult(&running);
            return running == 0;
        }, 120s));
        return result;
    }

    // The newest task-log entry.
    SSDLOG_INFO LastLog() {
        const auto logs = ReadTaskLogs();
        EXPECT_FALSE(logs.empty());
        return logs.empty() ? SSDLOG_INFO{} : logs.front();
    }

private:
    std::size_t drives_ = 0;
};

TEST_F(EraseJob, EachModeWipesTheDriveAndLeavesNoPassword) {
    struct ModeCase {
        const char* name;
        int32_t mode;
        bool mounted;      // a mounted volume, named in the mask; else mask 0
        int32_t function;  // of the task-log entry
    };
    const ModeCase cases[] = {
        {"security erase, normal", 1, true, 5},
        {"security erase, enhanced", 2, true, 6},
        {"sanitize block erase", 4, true, 7},
        {"sanitize crypto scramble, no volume, mask 0", 8, false, 8},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) AddSsd({"SanitizeSeconds=1"});
    std::vector<VolumeBench::Mounted> volumes(std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        if (cases[i].mounted) volumes[i] = MountExt4(i);
    ASSERT_TRUE(service.Start());

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const ModeCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const int drive = static_cast<int>(i);
        const uint32_t mask = c.mounted ? LettersOf(volumes[i].device) : 0;
        if (c.mounted) {
            ASSERT_NE(mask, 0u);
        }
        ASSERT_TRUE(MarkIntact(i));

        ASSERT_EQ(StartErase(drive, static_cast<int>(mask), c.mode), 2000);
        EXPECT_EQ(WaitForErase(), 0);
        EXPECT_TRUE(ImageWiped(i));
        if (c.mounted) {
            EXPECT_FALSE(IsMounted(volumes[i].mountPoint)) << "dismounted for the erase";
        }
        EXPECT_EQ(SecurityWord(drive) & 0x0006, 0) << "no password enabled, not locked";
        const SSDLOG_INFO log = LastLog();
        EXPECT_EQ(log.Function, c.function);
        EXPECT_EQ(log.Letter, static_cast<int32_t>(mask | kLetterFlag));
        EXPECT_EQ(log.Result, 0);
    }
}

TEST_F(EraseJob, ADiskInUseOrAForeignMaskIsRefusedAndNothingIsErased) {
    for (int i = 0; i < 3; ++i) AddSsd();
    AddSsd({"SecurityFrozen=1"});
    AddSsd({"FailCommand=F4"});
    AddSsd();
    // Behind drive 5's partition, a range of its image on a loop device that
    // another program holds exclusively.
    LoopDevice loop(bench.image(5), 12 << 20, 4 << 20);
    ASSERT_TRUE(loop.ok());
    const int exclusive = ::open(loop.path().c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    ASSERT_GE(exclusive, 0);
    const auto busy = MountExt4(0);
    const auto plain = MountExt4(1);
    const auto third = MountExt4(2);
    const auto beside = MountExt4(5);
    ASSERT_TRUE(service.Start());
    const auto letters = [&](const VolumeBench::Mounted& m) { return static_cast<int>(LettersOf(m.device)); };
    // A file held open keeps drive 0's volume from being locked.
    const int held = ::open((busy.mountPoint / "held").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);

    struct RefusedCase {
        const char* name;
        int drive;
        int mask;
        int32_t mode;
        int result;
        bool sent;   // erase commands reached the drive (and were refused there)
    };
    const RefusedCase cases[] = {
        {"volume held open", 0, letters(busy), 1, 6005, false},
        {"mask 0 while the disk has a mounted volume", 1, 0, 4, 6005, false},
        {"mask with another disk's volume", 2, letters(plain) | letters(third), 2, 6005, false},
        {"another device on the disk held exclusively", 5, letters(beside), 8, 6005, false},
        {"security frozen", 3, 0, 1, 4, true},
        {"ERASE UNIT fails once the password is set", 4, 0, 2, 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(StartErase(c.drive, c.mask, c.mode), 2000);
        EXPECT_EQ(WaitForErase(), c.result);
        EXPECT_EQ(EraseSent(c.drive), c.sent);
        EXPECT_TRUE(MarkIntact(c.drive)) << "nothing erased";
        EXPECT_EQ(SecurityWord(c.drive) & 0x0006, 0) << "no password left";
        const SSDLOG_INFO log = LastLog();
        EXPECT_EQ(log.Result, c.result);
        EXPECT_EQ(log.Letter, c.mask | kLetterFlag);
    }
    // A refused erase dismounts nothing.
    for (const auto* m : {&busy, &plain, &third, &beside}) EXPECT_TRUE(IsMounted(m->mountPoint)) << m->mountPoint;
    ::close(held);
    ::close(exclusive);

    // Modes other than the four are refused at the start, logged, nothing sent.
    std::ofstream(root.Path() / "drive4.log", std::ios::trunc);
    for (int32_t mode : {0, 3, 16}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(StartErase(4, 0, mode), 255);
        EXPECT_EQ(LastLog().Result, 255);
    }
    int running = -1;
    SSDSVCEraseUnitResult(&running);
    EXPECT_EQ(running, 0);
    EXPECT_FALSE(EraseSent(4));
}

// A file system on loop devices stacked on the drive (a loop over its image,
// loops over that loop) is in use although the drive lists no volume for it.
TEST_F(EraseJob, AVolumeOnLoopsStackedOnTheDriveKeepsItFromBeingErased) {
    struct StackCase {
        const char* name;
        int wholeLoops;   // loops over the whole image, each over the one before
    };
    const StackCase cases[] = {
        {"partition loop over a loop over the image", 1},
        {"partition loop over a loop over a loop over the image", 2},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) AddSsd();
    std::vector<std::unique_ptr<LoopDevice>> loops;
    std::vector<VolumeBench::Mounted> volumes;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::filesystem::path below = bench.image(i);
        for (int k = 0; k < cases[i].wholeLoops; ++k) {
            loops.push_back(std::make_unique<LoopDevice>(below, 0, kDriveBytes));
            ASSERT_TRUE(loops.back()->ok());
            below = loops.back()->path();
        }
        const PartitionSpec& part = bench.partition(i, 0);
        const auto mounted = bench.MountRange(below, part.startSector * 512, part.sectors * 512,
                                              VolumeBench::Format::Ext4, 0);
        ASSERT_TRUE(mounted);
        volumes.push_back(*mounted);
    }
    ASSERT_TRUE(service.Start());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_TRUE(MarkIntact(i));
        ASSERT_EQ(LettersOf(volumes[i].device), 0u) << "no letter: mask 0 names every volume the drive lists";
        ASSERT_EQ(StartErase(static_cast<int>(i), 0, 4), 2000);
        EXPECT_EQ(WaitForErase(), 6005);
        EXPECT_FALSE(EraseSent(i));
        EXPECT_TRUE(MarkIntact(i)) << "nothing erased";
        EXPECT_TRUE(IsMounted(volumes[i].mountPoint));
    }
}

TEST_F(EraseJob, ARefusalLeavesEveryMountAndTheLastResultAsItFoundThem) {
    AddSsd();
    const auto volume = MountExt4(0);
    // The same volume mounted a second time.
    TestMount bound(volume.mountPoint, root.Path() / "bound", TestMount::Kind::Bind);
    ASSERT_TRUE(bound.ok());
    ASSERT_TRUE(service.Start());
    const uint32_t mask = LettersOf(volume.device);
    ASSERT_NE(mask, 0u);

    ASSERT_EQ(StartErase(0, static_cast<int>(mask), 1), 2000);
    EXPECT_EQ(WaitForErase(), 6005);
    EXPECT_TRUE(IsMounted(volume.mountPoint));
    EXPECT_TRUE(IsMounted(bound.path()));
    EXPECT_TRUE(MarkIntact(0));
    EXPECT_FALSE(EraseSent(0));

    // A start refused at once (a mode the drive does not offer) never ran:
    // the failed erase's result stays.
    EXPECT_EQ(StartErase(0, static_cast<int>(mask), 3), 255);
    int running = -1;
    EXPECT_EQ(SSDSVCEraseUnitResult(&running), 6005);
    EXPECT_EQ(running, 0);
}

TEST_F(EraseJob, DriveRequestsAreRefusedWhileTheEraseRuns) {
    AddSsd({"SanitizeSeconds=6"});
    ASSERT_TRUE(service.Start());
    ASSERT_EQ(SSDSVCEraseUnit(0, 0, 4, 60), 2000);
    ASSERT_TRUE(WaitUntil([] { return platform::NamedObjectExists(names::kDestructiveWorkMutex); }, 10s));
    std::array<uint8_t, 512> id{};
    EXPECT_EQ(SSDSVCGetIdentify(0, id.data()), 255) << "drive requests wait for the erase";
    EXPECT_EQ(SSDSVCEraseUnit(0, 0, 8, 60), 255) << "a second erase is a drive request too";
    int running = 0;
    SSDSVCEraseUnitResult(&running);
    EXPECT_EQ(running, 1);

    EXPECT_EQ(WaitForErase(), 0);
    EXPECT_FALSE(platform::NamedObjectExists(names::kDestructiveWorkMutex));
    EXPECT_EQ(SSDSVCGetIdentify(0, id.data()), 0);
    EXPECT_TRUE(ImageWiped(0));
}

}  // namespace
}  // namespace care::test
