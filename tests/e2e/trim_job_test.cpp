// The TRIM job in a real careagent on a virtual SSD whose image holds an MBR
// with an NTFS partition (mkntfs, mounted through ntfs-3g on a loop device at
// the partition's offset). The drive punches trimmed sectors out of its
// image, so afterwards the image's holes must lie in clusters that
// ntfscluster reports free, every file must still check, the volume must
// still mount, and no filler may be left (ntfsls).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "common/job_records.h"
#include "common/md5_text.h"
#include "link/carelink.h"
#include "platform/volumes/volumes.h"
#include "support/care_root.h"
#include "support/service_process.h"
#include "support/volume_images.h"

namespace care::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using host::_TRIM_RESULT;

constexpr uint64_t kDiskBytes = 1344ull << 20;
constexpr uint64_t kPartStart = 2048;
constexpr uint64_t kPartSectors = 2600000;   // about 1.24 GiB: 1 GiB stays, the rest is filled
constexpr uint64_t kSmallSectors = 120000;   // about 58 MiB: less free space than the reserve
constexpr uint64_t kReserve = 1ull << 30;

uint64_t AllocatedBytes(const fs::path& file) {
    ::sync();
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_blocks) * 512 : 0;
}

std::string Md5(const fs::path& file) { return RunTool({"md5sum", file.string()}).out.substr(0, 32); }

class TrimJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = MountSkipReason()) GTEST_SKIP() << *why;
        if (!HaveTool("ntfscluster") || !HaveTool("ntfsls")) GTEST_SKIP() << "ntfs-3g tools missing";
    }

    // The virtual SSD with the large volume (and, with `second`, a small one
    // behind it), both formatted and mounted.
    void MakeDrive(std::vector<std::string> extra = {}, bool second = false) {
        VirtualDriveSpec ssd;
        ssd.model = "SSDCare Demo SATA SSD 256GB";
        ssd.extra = {"Serial=QSSD0000000000000077"};
        ssd.extra.insert(ssd.extra.end(), extra.begin(), extra.end());
        std::vector<PartitionSpec> parts = {{kPartStart, kPartSectors, "7", false}};
        if (second) parts.push_back({kPartStart + kPartSectors, kSmallSectors, "7", false});
        ASSERT_TRUE(bench.AddDrive(ssd, kDiskBytes, parts));
        auto m = bench.MountPartition(0, 0, VolumeBench::Format::Ntfs);
        ASSERT_TRUE(m);
        mounted = *m;
        if (second) {
            ASSERT_TRUE(bench.MountPartition(0, 1, VolumeBench::Format::Ntfs));
        }
    }

    std::vector<fs::path> Fillers() {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(mounted.mountPoint))
            if (fs::exists(e.path() / "ZelSsd.dat")) out.push_back(e.path());
        return out;
    }

    // Files of pseudo-random bytes, remembered by checksum.
    void WriteFile(const std::string& name, std::size_t bytes, uint32_t seed) {
        std::mt19937 gen(seed);
        std::vector<uint32_t> words(bytes / 4);
        for (auto& w : words) w = gen();
        const fs::path p = mounted.mountPoint / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(words.data()), bytes);
        sums[name] = Md5(p);
    }

    // Starts a run, polls the status as the programs do until the job ends,
    // and gives the job states seen (none for a job that ended before the
    // first look) and the result table. The result is refused while a job
    // runs, from its acceptance on, so its answer marks the end whether or
    // not the job was ever seen running.
    _TRIM_RESULT Run(int analysis, std::set<int>* states = nullptr, bool poll = true, int disk = 0) {
        EXPECT_EQ(SSDSVCTrim(disk, analysis), 2000);
        _TRIM_RESULT r{};
        const auto ended = [&] { return SSDSVCTrimGetResult(&r) == 2000; };
        int status[7] = {};
        // From the acceptance on the status reads as the job until it has
        // ended. A short job may end before a loaded machine lets this first
        // look happen: an idle first status is right only when the result is
        // there at that moment.
        if (poll) {
            EXPECT_EQ(SSDSVCTrimGetStatus(status), 2000);
            if (status[1] != 0) {
                if (states) states->insert(status[1]);
            } else if (ended()) {
                return r;
            } else {
                ADD_FAILURE() << "the status read idle while the job still ran";
            }
        }
        EXPECT_TRUE(WaitUntil(
            [&] {
                if (ended()) return true;
                if (poll && SSDSVCTrimGetStatus(status) == 2000 && states && status[1] != 0) states->insert(status[1]);
                return false;
            },
            180s));
        return r;
    }

    int LayoutReady() {
        int status[7] = {};
        SSDSVCTrimGetStatus(status);
        return status[5];
    }

    // Remembers which clusters hold data before the service touches the disk.
    void NoteDataBefore() { holesBefore = HoleClusters(bench.image(0), kPartStart, kPartSectors, mounted.clusterBytes); }

    // Stops the service and unmounts, then judges the image with the tools:
    // every cluster that held data before and is a hole now must be free.
    void CheckVolumeAfterTrim() {
        service.Stop();
        bench.Unmount(mounted.mountPoint);
        const auto after = HoleClusters(bench.image(0), kPartStart, kPartSectors, mounted.clusterBytes);
        for (const std::string& run : NewHolesInUse(mounted.device, holesBefore, after)) ADD_FAILURE() << run;
        const auto listing = RunTool({"ntfsls", mounted.device.string()});
        EXPECT_EQ(listing.status, 0);
        EXPECT_EQ(listing.out.find("ZelSsd"), std::string::npos);
        for (std::size_t at = 0; at < listing.out.size();) {
            const std::size_t nl = listing.out.find('\n', at);
            const std::string line = listing.out.substr(at, nl - at);
            EXPECT_FALSE(line.size() == 16 && line.find_first_not_of("0123456789") == std::string::npos)
                << "filler directory left: " << line;
            if (nl == std::string::npos) break;
            at = nl + 1;
        }
        TestMount again(mounted.device, root.Path() / "again", TestMount::Kind::Ntfs);
        ASSERT_TRUE(again.ok()) << "the volume still mounts";
        for (const auto& [name, sum] : sums) EXPECT_EQ(Md5(again.path() / name), sum) << name;
    }

    CareRoot root;
    VolumeBench bench{root.Path()};
    VolumeBench::Mounted mounted;
    ServiceProcess service;
    std::map<std::string, std::string> sums;
    std::vector<bool> holesBefore;
};

TEST_F(TrimJobTest, AnalysisPreparesAndSendingTrimsOnlyFreeClusters) {
    MakeDrive();
    for (uint32_t i = 0; i < 3; ++i) WriteFile("data" + std::to_string(i) + ".bin", 3 << 20, i + 1);
    const auto df = DfBytes(mounted.mountPoint);
    ASSERT_TRUE(df);
    ASSERT_GT(df->available, kReserve);
    const uint64_t fillerBytes = df->available - kReserve;
    NoteDataBefore();
    ASSERT_TRUE(service.Start());

    std::set<int> states;
    _TRIM_RESULT r = Run(1, &states);
    ASSERT_EQ(r.count, 1);
    EXPECT_EQ(r.entries[0].status, 0) << "a prepared volume keeps its entry";
    EXPECT_TRUE(states.count(2)) << "the preparation is handed over to the polling client";
    EXPECT_EQ(LayoutReady(), 1);
    char layout[700] = {};
    ASSERT_EQ(SSDSVCTrimLayout(layout, sizeof layout), 2000);
    EXPECT_NE(std::count(layout, layout + 700, 2), 0) << "cells of prepared ranges";
    EXPECT_NE(std::count(layout, layout + 700, 1), 0) << "cells in use";
    EXPECT_EQ(Fillers().size(), 1u) << "the analysis keeps its filler for the sending run";
    const uint64_t withFiller = AllocatedBytes(bench.image(0));

    states.clear();
    r = Run(0, &states);
    EXPECT_EQ(r.entries[0].status, 1000);
    // The volume is prepared, so nothing waits for a poll: unless the run
    // ended before the first look, it was seen sending.
    if (!states.empty()) {
        EXPECT_TRUE(states.count(3)) << "sending seen";
    }
    EXPECT_EQ(LayoutReady(), 0);
    EXPECT_GE(withFiller - AllocatedBytes(bench.image(0)), fillerBytes / 10 * 9) << "the filler's clusters were trimmed";
    CheckVolumeAfterTrim();
}

TEST_F(TrimJobTest, FragmentedVolumeTrimsFreeRunsWithoutPolling) {
    MakeDrive();
    for (uint32_t i = 0; i < 24; ++i) WriteFile("frag" + std::to_string(i) + ".bin", 2 << 20, 100 + i);
    for (uint32_t i = 0; i < 24; i += 2) {
        fs::remove(mounted.mountPoint / ("frag" + std::to_string(i) + ".bin"));
        sums.erase("frag" + std::to_string(i) + ".bin");
    }
    const uint64_t before = AllocatedBytes(bench.image(0));
    NoteDataBefore();
    ASSERT_TRUE(service.Start());
    // A scheduled run: a sending run with nothing prepared, and no program
    // polling, still ends (the hand-over's wait is bounded).
    const _TRIM_RESULT r = Run(0, nullptr, false);
    EXPECT_EQ(r.entries[0].status, 1000);
    // The filler's clusters, written when it was made, are all punched out
    // again: the image holds what it held before the run.
    EXPECT_LE(AllocatedBytes(bench.image(0)), before + (1 << 20));
    CheckVolumeAfterTrim();
}

TEST_F(TrimJobTest, FailingVolumeKeepsItsCodeAndTheOthersGoOn) {
    // Every DATA SET MANAGEMENT is aborted by the drive.
    MakeDrive({"FailCommand=06"}, true);
    WriteFile("kept.bin", 1 << 20, 7);
    NoteDataBefore();
    ASSERT_TRUE(service.Start());
    const _TRIM_RESULT r = Run(1);
    ASSERT_EQ(r.count, 2);
    EXPECT_EQ(r.entries[0].status, 0);
    EXPECT_EQ(r.entries[1].status, 1007) << "free space under the reserve";
    const _TRIM_RESULT sent = Run(0);
    EXPECT_EQ(sent.entries[0].status, 4) << "the drive's abort after the last try";
    EXPECT_EQ(sent.entries[1].status, 1007) << "a failed volume is skipped and keeps its code";
    std::ifstream state(bench.image(0).string() + ".state");
    std::string line, tries;
    while (std::getline(state, line))
        if (line.rfind("failCounter=", 0) == 0) tries = line.substr(12);
    EXPECT_EQ(tries, "5") << "RETRY tries of the first command, then the volume ends";
    EXPECT_TRUE(Fillers().empty());
    CheckVolumeAfterTrim();
}

TEST_F(TrimJobTest, FillersDoNotOutliveTheService) {
    MakeDrive();
    ASSERT_TRUE(service.Start());
    // No program polls: the analysis waits after preparing its volume.
    ASSERT_EQ(SSDSVCTrim(0, 1), 2000);
    ASSERT_TRUE(WaitUntil([&] { return Fillers().size() == 1 && fs::file_size(Fillers()[0] / "ZelSsd.dat") > 0; }, 60s));
    service.Kill();
    ASSERT_EQ(Fillers().size(), 1u) << "a crash leaves the filler";
    // As an earlier day's crash left it (a new filler made within the same
    // second would take the same name).
    const fs::path filler = mounted.mountPoint / "2026010100000000";
    fs::rename(Fillers()[0], filler);

    // The next start removes what the crashed run left before it reports
    // running; a stop during the analysis removes the new filler before the
    // service exits.
    ASSERT_TRUE(service.Start());
    EXPECT_FALSE(fs::exists(filler)) << "the leftover is gone before any request";
    EXPECT_TRUE(Fillers().empty());
    ASSERT_EQ(SSDSVCTrim(0, 1), 2000);
    ASSERT_TRUE(WaitUntil([&] { return Fillers().size() == 1; }, 60s));
    service.Stop();
    EXPECT_TRUE(Fillers().empty());
}

// The drive's entry in the supported-drive list chooses its TRIM tuning: a
// listed model (shorter than the 40 characters of its IDENTIFY field, as most
// are) sends with its entry's section of ZelStoCfg.ini, an unlisted one with
// section 0. The service runs from a folder of its own, beside a drive list
// that lists the model as entry 1 and a tuning file whose section 1 differs
// from section 0 in range size, ranges per command and tries. Every DATA SET
// MANAGEMENT from the fourth (listed) or the first (unlisted) on is aborted,
// so the drive's command log shows both full commands and the tries.
TEST_F(TrimJobTest, TheDrivesListEntryChoosesItsTuning) {
    const std::string listed = "SSDCare Demo SATA SSD 256GB";
    std::string field = listed;
    field.resize(40, ' ');
    const fs::path program = root.Path() / "program";
    fs::create_directories(program);
    fs::copy_file(fs::path(CARE_BIN_DIR) / "careagent", program / "careagent");
    fs::copy_file(fs::path(CARE_BIN_DIR) / "ZelStoApp.ini", program / "ZelStoApp.ini");
    // Entries sorted by digest: the model between two others, as key 1.
    std::ofstream(program / "ZelStoDrv.ini") << "[DRV]\nAllDrv=1\nUseUSB=1\n0TypeMax=2\n0=" << std::string(32, '0')
                                             << "\n1=" << Md5HexUpper(field) << "\n2=" << std::string(32, 'F') << "\n";
    // Section 1: 64 KiB ranges, 128 of them (2 blocks) per command, 2 tries.
    std::ofstream(program / "ZelStoCfg.ini")
        << "[0]\nMAX_RANGE=16777216\nMIN_RANGE=4096\nRETRY=5\nINTERVAL=1\nFREEAREA=1\nENTRY=8\n"
        << "[1]\nMAX_RANGE=65536\nMIN_RANGE=4096\nRETRY=2\nINTERVAL=1\nFREEAREA=1\nENTRY=2\n";

    struct Case {
        std::string model;
        int goodCommands;    // commands that reach the drive before the aborts
        const char* blocks;  // payload blocks of each of them (full commands)
        int tries;           // RETRY of the section
    };
    const Case cases[] = {
        {listed, 3, "cnt=0002", 2},
        {"SSDCare Unlisted SATA SSD", 0, "", 5},
    };
    std::vector<fs::path> logs;
    for (std::size_t disk = 0; disk < std::size(cases); ++disk) {
        const Case& c = cases[disk];
        VirtualDriveSpec ssd;
        ssd.model = c.model;
        logs.push_back(root.Path() / ("commands" + std::to_string(disk) + ".log"));
        ssd.extra = {"Serial=QSSD000000000000009" + std::to_string(disk), "FailCommand=06",
                     "FailAfter=" + std::to_string(c.goodCommands), "CommandLog=" + logs.back().string()};
        ASSERT_TRUE(bench.AddDrive(ssd, kDiskBytes, {{kPartStart, kPartSectors, "7", false}}));
        ASSERT_TRUE(bench.MountPartition(disk, 0, VolumeBench::Format::Ntfs));
    }
    ASSERT_TRUE(service.Start(10s, (program / "careagent").string()));
    for (std::size_t disk = 0; disk < std::size(cases); ++disk) {
        const Case& c = cases[disk];
        SCOPED_TRACE(c.model);
        ASSERT_EQ(Run(1, nullptr, true, static_cast<int>(disk)).entries[0].status, 0);
        EXPECT_EQ(Run(0, nullptr, true, static_cast<int>(disk)).entries[0].status, 4)
            << "the drive's abort after the section's last try";

        std::ifstream log(logs[disk]);
        std::vector<std::string> good, aborted;
        for (std::string line; std::getline(log, line);)
            if (line.find(" cmd=06 ") != std::string::npos)
                (line.find("sts=50") != std::string::npos ? good : aborted).push_back(line);
        ASSERT_EQ(good.size(), static_cast<std::size_t>(c.goodCommands));
        for (const std::string& line : good) EXPECT_NE(line.find(c.blocks), std::string::npos) << line;
        ASSERT_EQ(aborted.size(), static_cast<std::size_t>(c.tries));
        // The tries repeat one command: same blocks, same place.
        const auto command = [](const std::string& line) { return line.substr(line.find("cnt="), 30); };
        for (const std::string& line : aborted) EXPECT_EQ(command(line), command(aborted[0])) << line;
    }
}

// On ntfs-3g the filler and the reservation are written out as zeros, which
// takes long on a large volume: a stop must end that writing at once, not
// after the whole free space was written (the image would then have gained
// about 3 GiB of data).
TEST_F(TrimJobTest, AStopEndsTheWritingOfTheFillerAndTheReservation) {
    constexpr uint64_t kLargeSectors = 8ull << 20;   // 4 GiB: 3 GiB above the reserve
    // One drive per case, so each starts from an image with nothing written.
    std::vector<VolumeBench::Mounted> volumes;
    for (int drive = 0; drive < 2; ++drive) {
        VirtualDriveSpec ssd;
        ssd.model = "SSDCare Demo SATA SSD 256GB";
        ssd.extra = {"Serial=QSSD000000000000008" + std::to_string(drive)};
        ASSERT_TRUE(bench.AddDrive(ssd, (kLargeSectors + 2 * kPartStart) * 512, {{kPartStart, kLargeSectors, "7", false}}));
        const auto m = bench.MountPartition(drive, 0, VolumeBench::Format::Ntfs);
        ASSERT_TRUE(m);
        volumes.push_back(*m);
    }
    int letter = -1;
    for (const auto& v : platform::ListVolumes())
        if (v.mountPoint == volumes[1].mountPoint) letter = v.letter - 'A';
    ASSERT_GE(letter, 2);
    const fs::path reservation = volumes[1].mountPoint / "SSDCareReserved.sys";
    mounted = volumes[0];

    struct Case {
        const char* name;
        std::size_t drive;
        std::function<int()> start;
        std::function<bool()> writing;   // the file is being written
    };
    const auto growing = [](const fs::path& f) {
        std::error_code ec;
        return fs::file_size(f, ec) > 0 && !ec;
    };
    const Case cases[] = {
        {"TRIM preparation", 0, [] { return SSDSVCTrim(0, 0); },
         [&] { return Fillers().size() == 1 && growing(Fillers()[0] / "ZelSsd.dat"); }},
        {"over-provisioning allocation", 1, [&] { return SSDSVCOverProv(1, letter, 100, 1); },
         [&] { return growing(reservation); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t before = AllocatedBytes(bench.image(c.drive));
        ASSERT_TRUE(service.Start());
        ASSERT_EQ(c.start(), 2000);
        ASSERT_TRUE(WaitUntil(c.writing, 60s));
        service.Stop();
        EXPECT_LT(AllocatedBytes(bench.image(c.drive)) - before, 1ull << 30) << "the writing went on after the stop";
        EXPECT_TRUE(Fillers().empty());
        EXPECT_FALSE(fs::exists(reservation));
    }
}

}  // namespace
}  // namespace care::test
