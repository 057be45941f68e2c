// Over-provisioning in a real careagent on a virtual SSD whose NTFS volume
// (mkntfs, ntfs-3g on a loop device at the partition's offset) is large
// enough to keep the shipped 1 GiB reserve. The drive punches the sectors
// it is told to TRIM out of its image, so the clusters that became holes
// must be exactly the reservation's, as filefrag reports them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "common/object_names.h"
#include "link/carelink.h"
#include "platform/objects/named_objects.h"
#include "platform/volumes/volumes.h"
#include "support/care_root.h"
#include "support/service_process.h"
#include "support/task_logs.h"
#include "support/volume_images.h"

namespace care::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Tests over-provisioning jobs of a running service against a virtual SSD whose image is a sparse
// file, where the drive punches a hole for each sector it is told to TRIM. SetUp builds the drive
// with a command log, mounts its NTFS partition, looks up the volume's letter by mount point and
// only then starts the service. Each job is started through SSDSVCOverProv or SSDSVCOverProvEx and
// awaited in Finish, which polls the status and the result until the job mutex is gone. The checks
// compare holes in the image with the reservation's clusters as filefrag reports them, count the
// TRIM commands in the drive's log and read the task-log entries.
constexpr uint64_t kDiskBytes = 1344ull << 20;
constexpr uint64_t kPartStart = 2048;
constexpr uint64_t kPartSectors = 2600000;   // about 1.24 GiB: the 1 GiB reserve and room beside it
constexpr uint64_t kCluster = 4096;
// The values for the allocate argument: 1 makes or keeps a reservation, 0 releases it.
constexpr int kAllocate = 1, kRelease = 0;

bool JobRunning() { return platform::NamedObjectExists(names::kJobMutex); }

// Clusters of the volume that lie wholly in holes of the image.
std::set<uint64_t> HoleClusters(const fs::path& image) {
    ::sync();
    std::set<uint64_t> holes;
    const int fd = ::open(image.c_str(), O_RDONLY);
    // Byte bounds of the partition in the image: it starts at 2048 * 512 = 1 MiB and ends 2600000
    // sectors later, so cluster numbers count from the volume's start just as filefrag's do.
    const off_t begin = static_cast<off_t>(kPartStart * 512), end = static_cast<off_t>((kPartStart + kPartSectors) * 512);
    for (off_t at = begin; at < end;) {
        const off_t h = ::lseek(fd, at, SEEK_HOLE);
        // SEEK_HOLE also reports the implicit hole at the end of the file, so a failure or a hole
        // at or past the partition's end means no hole remains inside the partition.
        if (h < 0 || h >= end) break;
        off_t data = ::lseek(fd, h, SEEK_DATA);
        // When no data follows the hole, SEEK_DATA fails, and the hole is taken to run to the
        // partition's end.
        if (data < 0 || data > end) data = end;
        // Rounds inward so that only clusters wholly inside the hole count: a hole from begin+5000
        // to begin+13000 gives ceil(5000/4096)=2 up to floor(13000/4096)=3, so only cluster 2.
        for (uint64_t c = (static_cast<uint64_t>(h - begin) + kCluster - 1) / kCluster;
             c < static_cast<uint64_t>(data - begin) / kCluster; ++c)
            holes.insert(c);
        at = data;
    }
    ::close(fd);
    return holes;
}

// The file's clusters as filefrag finds them through the mounted volume;
// with wholeOnly only those it fills whole (its bytes are what is trimmed,
// so the tail of a last cluster it only begins keeps its data).
std::set<uint64_t> FileClusters(const fs::path& file, bool wholeOnly = false) {
    // The number of clusters the file fills completely: a file of 3 MiB plus 100 bytes gives 768,
    // so logical cluster 768 is left out; without wholeOnly no cluster is left out.
    const uint64_t whole = wholeOnly ? fs::file_size(file) / kCluster : ~uint64_t{0};
    // filefrag -e counts in filesystem blocks, which are clusters here because SetUp asserts that
    // the cluster size is 4096.
    const auto out = RunTool({"filefrag", "-e", file.string()});
    std::set<uint64_t> clusters;
    std::istringstream lines(out.out);
    for (std::string line; std::getline(lines, line);) {
        // "   0:        0..   767:       8704..      9471:    768:   ..."
        unsigned long long ext, l0, l1, p0, p1, len;
        // Only extent rows yield all six numbers; header and total lines fail the count and are
        // skipped.
        if (std::sscanf(line.c_str(), " %llu: %llu.. %llu: %llu.. %llu: %llu:", &ext, &l0, &l1, &p0, &p1, &len) == 6)
            for (uint64_t c = p0, logical = l0; c <= p1; ++c, ++logical)
                if (logical < whole) clusters.insert(c);
    }
    return clusters;
}

// Lines the drive logged for command 06, the DATA SET MANAGEMENT (TRIM) command, in the order they
// were sent.
std::vector<std::string> DsmLines(const fs::path& log) {
    std::vector<std::string> out;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find("cmd=06") != std::string::npos) out.push_back(line);
    return out;
}

class OverProvJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = MountSkipReason()) GTEST_SKIP() << *why;
        if (!HaveTool("filefrag")) GTEST_SKIP() << "filefrag missing";
        VirtualDriveSpec ssd;
        ssd.model = "SSDCare Demo SATA SSD 256GB";
        // The drive writes every command it receives to this file, which DsmLines reads.
        ssd.extra = {"Serial=QSSD0000000000000078", "CommandLog=" + commandLog.string()};
        ASSERT_TRUE(bench.AddDrive(ssd, kDiskBytes, {{kPartStart, kPartSectors, "7", false}}));
        auto m = bench.MountPartition(0, 0, VolumeBench::Format::Ntfs);
        ASSERT_TRUE(m);
        mounted = *m;
        ASSERT_EQ(mounted.clusterBytes, kCluster);
        for (const auto& v : platform::ListVolumes())
            if (v.mountPoint == mounted.mountPoint) letter = v.letter - 'A';
        ASSERT_GE(letter, 2);
        reservation = mounted.mountPoint / "SSDCareReserved.sys";
        ASSERT_TRUE(service.Start());
    }

    // Waits for the job's result while polling the status as the programs do.
    int Finish(std::set<int>* states) {
        int result[3] = {};
        int status[7] = {};
        EXPECT_TRUE(WaitUntil(
            [&] {
                // Every state seen in status[1] is collected, so a caller can check that the job
                // passed through a given state.
                if (SSDSVCTrimGetStatus(status) == 2000 && states) states->insert(status[1]);
                std::this_thread::sleep_for(20ms);
                SSDSVCOverProvGetResult(result);
                // result[0] stays 0 until the job writes a result, and the mutex check also waits
                // for the job thread to let go.
                return result[0] != 0 && !JobRunning();
            },
            180s));
        // The result echoes the volume's letter in result[2].
        EXPECT_EQ(result[2], letter);
        return result[0];
    }
    int Plain(int percent, int allocate) {
        EXPECT_EQ(SSDSVCOverProv(0, letter, percent, allocate), 2000);
        return Finish(nullptr);
    }
    int Extended(int percent, int allocate, int options, std::set<int>* states = nullptr) {
        EXPECT_EQ(SSDSVCOverProvEx(0, letter, percent, allocate, options), 2000);
        return Finish(states);
    }
    int LayoutReady() {
        int status[7] = {};
        SSDSVCTrimGetStatus(status);
        // status[6] shows whether a layout map is ready: 1 after an analysis or a mapping, 0 after
        // an allocation, a release or a reset.
        return status[6];
    }
    std::vector<fs::path> TempFiles() {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(mounted.mountPoint)) {
            const std::string n = e.path().filename().string();
            // A temporary analysis file: "SSD", four more characters and ".TMP".
            if (n.size() == 11 && n.starts_with("SSD") && n.ends_with(".TMP")) out.push_back(e.path());
        }
        return out;
    }
    // Available bytes as df reports them, or 0 when df fails.
    uint64_t FreeBytes() { return DfBytes(mounted.mountPoint).value_or(DfSpace{}).available; }
    static uint64_t Share(int percent, uint64_t free) {
        // Truncates the share: 10 percent of 1000000005 free bytes is 100000000.5, giving
        // 100000000.
        return static_cast<uint64_t>(percent * 0.01 * static_cast<double>(free));
    }

    CareRoot root;
    fs::path commandLog = root.Path() / "drive0.log";
    VolumeBench bench{root.Path()};
    VolumeBench::Mounted mounted;
    int letter = -1;
    fs::path reservation;
    ServiceProcess service;
};

TEST_F(OverProvJobTest, ReservationIsTrimmedHeldAndReleased) {
    // Holes that exist before the job, in areas never written, must not count as trimmed.
    const auto holesBefore = HoleClusters(bench.image(0));
    const uint64_t expected = Share(10, FreeBytes());
    ASSERT_EQ(Plain(10, kAllocate), 4000);
    ASSERT_TRUE(fs::is_regular_file(reservation));
    EXPECT_EQ(fs::file_size(reservation), expected) << "10 % of all free bytes, truncated";
    struct stat st {};
    ASSERT_EQ(::lstat(reservation.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);

    // What the drive was told to TRIM is the reservation, no more and no less.
    const auto file = FileClusters(reservation);
    // The cluster count rounds the size up: 23000000 bytes are 5615 full clusters and part of one
    // more, so 5616.
    ASSERT_EQ(file.size(), expected / kCluster + (expected % kCluster != 0));
    const auto holesAfter = HoleClusters(bench.image(0));
    // Every cluster the file fills whole must be a hole; a partly used last cluster may keep data.
    for (uint64_t c : FileClusters(reservation, true)) ASSERT_TRUE(holesAfter.count(c)) << "cluster " << c << " of the reservation not trimmed";
    // Every new hole must lie in one of the reservation's clusters, including its partly used last
    // one.
    for (uint64_t c : holesAfter)
        if (!holesBefore.count(c)) {
            ASSERT_TRUE(file.count(c)) << "cluster " << c << " trimmed outside the reservation";
        }
    const auto sent = DsmLines(commandLog);
    ASSERT_FALSE(sent.empty());
    for (const auto& line : sent) EXPECT_NE(line.find("sts=50"), std::string::npos) << line;

    // A second allocation is refused while a reservation exists.
    EXPECT_EQ(Plain(10, kAllocate), 4005) << "a reservation exists";
    EXPECT_EQ(fs::file_size(reservation), expected) << "and stays as it was";
    EXPECT_EQ(FileClusters(reservation), file);

    EXPECT_EQ(Plain(0, kRelease), 4000);
    EXPECT_FALSE(fs::exists(reservation));
    EXPECT_GT(DsmLines(commandLog).size(), sent.size()) << "the plain release trims once more";
    EXPECT_EQ(Plain(0, kRelease), 4000) << "nothing to release";
    // A share of 0 or of 101 percent is refused, and no file is created.
    for (int percent : {0, 101}) {
        EXPECT_EQ(Plain(percent, kAllocate), 4055) << percent;
        EXPECT_FALSE(fs::exists(reservation));
    }

    std::vector<std::pair<int, int>> logged;   // newest first: function, result
    for (const auto& e : ReadTaskLogs()) {
        EXPECT_EQ(e.Letter, letter);
        logged.emplace_back(int32_t{e.Function}, int32_t{e.Result});
    }
    // Newest first: the two refused shares, the two releases, the refused second allocation, then
    // the first allocation; function 3 is an allocation, 4 a release.
    const std::vector<std::pair<int, int>> want = {{3, 4055}, {3, 4055}, {4, 4000}, {4, 4000}, {3, 4005}, {3, 4000}};
    EXPECT_EQ(logged, want);
}

// Something planted at the reservation name by someone else: no job holds,
// sizes or removes it.
TEST_F(OverProvJobTest, LinkAtTheReservationNameIsRefusedAndKept) {
    // Every job variant must refuse the link and leave both it and its target unchanged, and no
    // temporary file may remain.
    const fs::path precious = mounted.mountPoint / "precious.txt";
    std::ofstream(precious) << "precious";
    fs::create_symlink(precious, reservation);
    EXPECT_EQ(Plain(10, kAllocate), 4005);
    EXPECT_EQ(Plain(0, kRelease), 4005);
    EXPECT_EQ(Extended(0, kRelease, 1), 4005);
    EXPECT_EQ(Extended(10, kAllocate, 9), 4005);
    EXPECT_TRUE(fs::is_symlink(reservation));
    std::ifstream in(precious);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
    EXPECT_TRUE(TempFiles().empty());
}

// A user's own file at the reservation name shows as root's on ntfs-3g like
// every file there: only the reservation the service made is ever TRIMmed
// again or removed.
TEST_F(OverProvJobTest, AUsersFileAtTheReservationNameIsNeitherTrimmedNorRemoved) {
    struct Case {
        const char* name;
        bool madeFirst;   // the service made a reservation, then the user put his file in its place
    };
    // 3 MiB of the user's own data, compared byte for byte after the jobs.
    const std::string mine(3 << 20, 'u');
    for (const Case c : {Case{"no reservation made", false}, Case{"in place of the reservation made", true}}) {
        SCOPED_TRACE(c.name);
        if (c.madeFirst) {
            ASSERT_EQ(Plain(10, kAllocate), 4000);
            // Moves the service's reservation aside so that the user's file can take its name.
            fs::rename(reservation, mounted.mountPoint / "moved.sys");
        }
        std::ofstream(reservation, std::ios::binary) << mine;
        ASSERT_TRUE(fs::is_regular_file(reservation));
        const auto trims = DsmLines(commandLog).size();
        EXPECT_EQ(Plain(0, kRelease), 4005);
        EXPECT_EQ(Extended(0, kRelease, 1), 4005);
        EXPECT_EQ(Extended(10, kAllocate, 4), 4005) << "the existing reservation, TRIMmed again";
        EXPECT_EQ(DsmLines(commandLog).size(), trims) << "nothing of the file was TRIMmed";
        std::ifstream in(reservation, std::ios::binary);
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == mine) << "the file is kept whole";
        // Both files are removed so that the next case starts with an empty reservation name.
        fs::remove(reservation);
        if (c.madeFirst) fs::remove(mounted.mountPoint / "moved.sys");
    }
}

TEST_F(OverProvJobTest, TheExistingReservationIsTrimmedAgain) {
    ASSERT_EQ(Extended(10, kAllocate, 9), 4000);
    const uint64_t size = fs::file_size(reservation);
    const auto trims = DsmLines(commandLog).size();
    // Options 4 | 8 on an existing reservation send TRIM again without resizing the file.
    EXPECT_EQ(Extended(10, kAllocate, 4 | 8), 4000);
    EXPECT_GT(DsmLines(commandLog).size(), trims);
    ASSERT_TRUE(fs::is_regular_file(reservation)) << "the reservation stays";
    EXPECT_EQ(fs::file_size(reservation), size);
    EXPECT_EQ(Extended(0, kRelease, 1), 4000);
    EXPECT_FALSE(fs::exists(reservation));
}

// The extended job as the program drives it: analyse (3), allocate what was
// analysed (9), map the existing reservation (7), release (1).
TEST_F(OverProvJobTest, ExtendedOptionsAsTheProgramSendsThem) {
    struct Step {
        const char* what;
        int allocate, options;
        bool reservation, temp;
        int ready;
        // The task-log function expected for the step, or -1 when the step must add no entry.
        int logFunction;   // -1: no entry
    };
    const Step steps[] = {
        {"analyse", kAllocate, 3, false, true, 1, -1},
        {"allocate the analysed file", kAllocate, 9, true, false, 0, 3},
        {"map the existing reservation", kAllocate, 7, true, false, 1, -1},
        {"release", kRelease, 1, false, false, 0, 4},
    };
    const uint64_t expected = Share(10, FreeBytes());
    // The reservation's clusters from the allocation step, which the mapping step checks the
    // layout against.
    std::set<uint64_t> file;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const std::size_t logsBefore = ReadTaskLogs().size();
        std::set<int> states;
        ASSERT_EQ(Extended(10, s.allocate, s.options, &states), 4000);
        EXPECT_EQ(fs::exists(reservation), s.reservation);
        EXPECT_EQ(TempFiles().size(), s.temp ? 1u : 0u);
        EXPECT_EQ(LayoutReady(), s.ready);
        const auto logs = ReadTaskLogs();
        // A step without an entry is an analysis, so the analysis state 8 must have been seen in
        // the polled status.
        if (s.logFunction < 0) {
            EXPECT_EQ(logs.size(), logsBefore);
            EXPECT_TRUE(states.count(8)) << "analysis state";
        } else {
            ASSERT_EQ(logs.size(), logsBefore + 1);
            // ReadTaskLogs gives the newest entry first.
            EXPECT_EQ(logs[0].Function, s.logFunction);
            EXPECT_EQ(logs[0].Result, 4000);
        }
        if (s.options == 9) {
            EXPECT_EQ(fs::file_size(reservation), expected);
            file = FileClusters(reservation);
            const auto holes = HoleClusters(bench.image(0));
            for (uint64_t c : FileClusters(reservation, true)) ASSERT_TRUE(holes.count(c)) << c;
        }
        // Only the mapping step (options 7) produces a layout to check.
        if (s.options != 7) continue;
        // Cells wholly inside the reservation show 2, cells without any of it never do.
        char layout[700] = {};
        ASSERT_EQ(SSDSVCOverProvExLayout(layout, sizeof layout), 2000);
        std::vector<int> inside(700, 0), blocks(700, 0);
        // Samples every 64 sectors (8 clusters) and maps each to one of 700 cells as floor(700 *
        // offset / kPartSectors), capped at 699: offset 1300000 falls in cell 350.
        for (uint64_t offset = 0; offset < kPartSectors; offset += 64) {
            const auto cell = std::min<std::size_t>(
                static_cast<std::size_t>(700.0 / static_cast<double>(kPartSectors) * static_cast<double>(offset)), 699);
            ++blocks[cell];
            inside[cell] += file.count(offset * 512 / kCluster) ? 1 : 0;
        }
        int reserved = 0;
        for (std::size_t c = 0; c < 700; ++c) {
            // Only cells whose samples lie all inside or all outside the reservation are checked;
            // mixed cells may show either value.
            if (inside[c] == blocks[c]) {
                EXPECT_EQ(layout[c], 2) << "cell " << c;
            }
            if (inside[c] == 0) {
                EXPECT_NE(layout[c], 2) << "cell " << c;
            }
            reserved += layout[c] == 2;
        }
        EXPECT_GT(reserved, 0);
    }
}

TEST_F(OverProvJobTest, ResetDropsTheAnalysedFileAndTheMap) {
    ASSERT_EQ(Extended(10, kAllocate, 3), 4000);
    ASSERT_EQ(TempFiles().size(), 1u);
    char layout[700] = {};
    ASSERT_EQ(SSDSVCOverProvExLayout(layout, sizeof layout), 2000);
    // The reset must remove the temporary analysis file, clear the ready flag and make a layout
    // request fail with 255.
    EXPECT_EQ(SSDSVCOverProvExReset(), 2000);
    EXPECT_TRUE(TempFiles().empty());
    EXPECT_EQ(LayoutReady(), 0);
    EXPECT_EQ(SSDSVCOverProvExLayout(layout, sizeof layout), 255);
    EXPECT_FALSE(fs::exists(reservation));
    // A fresh analysis after the reset starts over.
    EXPECT_EQ(Extended(10, kAllocate, 3), 4000);
    EXPECT_EQ(TempFiles().size(), 1u);
}

}  // namespace
}  // namespace care::test
