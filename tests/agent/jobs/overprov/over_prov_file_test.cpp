// The reservation file on a real NTFS volume (mkntfs, mounted through
// ntfs-3g on a loop device): its size, the refusals that come before
// anything is made, the names the service must not trust, and removal that
// touches only the file the service holds.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "agent/volume/ntfs_volume_fixture.h"
#include "agent/jobs/overprov/over_prov_file.h"
#include "agent/jobs/overprov/over_prov_run.h"

namespace care::host {
namespace {

namespace fs = std::filesystem;

// Eight MiB that every allocation must leave free, set as the record's tuning.freeArea; the 100
// percent case is capped by it, and the refusal cases set freeArea to all free space instead.
constexpr uint64_t kReserve = 8 << 20;

// Lists the entries directly under root whose names are 11 characters long, begin with "SSD" and
// end with ".TMP". It is used to find the one file made with kOverProvTempName and to check that
// none remain.
std::vector<fs::path> TempFiles(const fs::path& root) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(root)) {
        const std::string name = e.path().filename().string();
        if (name.size() == 11 && name.starts_with("SSD") && name.ends_with(".TMP")) out.push_back(e.path());
    }
    return out;
}

// Reads the whole file as text, so a test can show that whatever sits at a name was left
// unchanged.
std::string Contents(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class OverProvFileTest : public test_support::NtfsVolumeTest {
protected:
    void SetUp() override {
        NtfsVolumeTest::SetUp();
        // When the base fixture skipped or failed, letter and mounted are not usable, so setup
        // stops here.
        if (IsSkipped() || HasFatalFailure()) return;
        // The drive letter is turned into a zero-based index; the assertion pins the reservation
        // to SSDCareReserved.sys at the root of the mounted volume.
        reservation = ReservationPath(letter - 'A');
        ASSERT_EQ(reservation, mounted.mountPoint / "SSDCareReserved.sys");
        record.tuning.freeArea = kReserve;
    }
    // With true, CreateOverProvFile makes a new reservation from an empty handle. The calls with
    // false instead take over a handle the caller already holds.
    int Allocate(int32_t percent, int32_t options = 0) {
        platform::OsFile none;
        return CreateOverProvFile(record, volume, none, true, percent, options);
    }

    fs::path reservation;
    CTrimJob record;
};

TEST_F(OverProvFileTest, SizeIsTheShareOfAllFreeSpaceButLeavesTheReserveFree) {
    struct Case {
        int32_t percent;
        bool capped;
    };
    for (const Case c : {Case{10, false}, Case{37, false}, Case{100, true}}) {
        SCOPED_TRACE(c.percent);
        const uint64_t free = FreeBytes();
        // The share is taken from the free space read just before each allocation. For example, 37
        // percent of F free bytes is floor(0.37 × F).
        const auto share = static_cast<uint64_t>(c.percent * 0.01 * static_cast<double>(free));
        ASSERT_EQ(Allocate(c.percent), 1000);
        EXPECT_EQ(record.fillerFile, reservation);
        // At 100 percent the share would leave nothing free, so the expected size is free minus
        // the 8 MiB reserve.
        EXPECT_EQ(fs::file_size(reservation), c.capped ? free - kReserve : share);
        struct stat st {};
        ASSERT_EQ(::stat(reservation.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        // Release with true deletes the file and closes the record's descriptor.
        EXPECT_EQ(ReleaseOverProvRecord(record, true), 1000);
        EXPECT_FALSE(fs::exists(reservation));
        EXPECT_EQ(record.filler.Fd(), -1);
    }
    // With the reserve equal to all free space, nothing can be carved out: the call returns 1007
    // and makes no file.
    record.tuning.freeArea = FreeBytes();
    EXPECT_EQ(Allocate(10), 1007) << "free space exactly the reserve";
    EXPECT_FALSE(fs::exists(reservation));
}

TEST_F(OverProvFileTest, PercentOutsideOneToHundredIsRefusedBeforeAnythingIsMade) {
    for (const int32_t percent : {0, 101, -10}) {
        platform::OsFile none;
        EXPECT_EQ(RunOverProvision(record, volume, none, percent, true, nullptr, nullptr, 0), 255) << percent;
        EXPECT_EQ(RunOverProvision(record, volume, none, percent, true, nullptr, nullptr, kOverProvTempName), 255);
    }
    EXPECT_FALSE(NameTaken(reservation));
    EXPECT_TRUE(TempFiles(mounted.mountPoint).empty());
    platform::OsFile none;
    // A percent of 0 is accepted when releasing, and releasing with nothing reserved still
    // succeeds.
    EXPECT_EQ(RunOverProvision(record, volume, none, 0, false, nullptr, nullptr, 0), 1000)
        << "releasing where nothing is reserved";
}

// What someone else may have put at the reservation name: it is never
// held, sized, overwritten or removed.
TEST_F(OverProvFileTest, UntrustedThingsAtTheNameAreRefusedAndKept) {
    const fs::path mp = mounted.mountPoint;
    std::ofstream(mp / "precious.txt") << "precious";
    struct Case {
        const char* what;
        void (*make)(const fs::path& target, const fs::path& name);
    };
    const Case cases[] = {
        {"symbolic link", [](const fs::path& t, const fs::path& n) { fs::create_symlink(t, n); }},
        {"second name of a file", [](const fs::path& t, const fs::path& n) { fs::create_hard_link(t, n); }},
        {"directory", [](const fs::path&, const fs::path& n) { fs::create_directory(n); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case puts something at the reservation name that reaches or shares precious.txt.
        c.make(mp / "precious.txt", reservation);
        EXPECT_FALSE(OpenReservation(reservation).IsOpen());
        EXPECT_EQ(Allocate(10), 1005);
        platform::OsFile held;
        // Taking over an empty handle in release mode also fails with 1005 while the name holds
        // this thing.
        EXPECT_EQ(CreateOverProvFile(record, volume, held, false, 0, 0), 1005) << "release";
        EXPECT_EQ(record.filler.Fd(), -1);
        EXPECT_TRUE(NameTaken(reservation));
        EXPECT_EQ(Contents(mp / "precious.txt"), "precious");
        // Clears the name so that the next case can create its own thing there.
        fs::remove(reservation);
    }
}

TEST_F(OverProvFileTest, ReleaseOfANameNowHoldingAnotherFileFailsAndKeepsIt) {
    ASSERT_EQ(Allocate(5), 1000);
    std::ofstream(mounted.mountPoint / "other.txt") << "other";
    // The rename replaces the entry at the name, while the record's descriptor still refers to the
    // replaced file.
    fs::rename(mounted.mountPoint / "other.txt", reservation);
    EXPECT_EQ(ReleaseOverProvRecord(record, true), 1005);
    EXPECT_EQ(Contents(reservation), "other");
    EXPECT_EQ(record.filler.Fd(), -1) << "the handle is closed all the same";
}

// The holder's descriptor moves into the record: the slot is empty after, so
// the one descriptor is closed once, by the record.
TEST_F(OverProvFileTest, ReleaseTakesTheHeldHandleOver) {
    ASSERT_EQ(Allocate(5), 1000);
    // Release with false closes the handle but keeps the file.
    ASSERT_EQ(ReleaseOverProvRecord(record, false), 1000);
    ASSERT_TRUE(fs::exists(reservation)) << "an allocation keeps its file";
    platform::OsFile held = OpenReservation(reservation);
    ASSERT_TRUE(held.IsOpen());
    const int fd = held.Fd();
    ASSERT_EQ(CreateOverProvFile(record, volume, held, false, 0, 0), 1000);
    EXPECT_FALSE(held.IsOpen());
    EXPECT_EQ(record.filler.Fd(), fd);
    EXPECT_EQ(record.fillerFile, reservation);
    EXPECT_EQ(ReleaseOverProvRecord(record, true), 1000);
    EXPECT_FALSE(fs::exists(reservation));
    // F_GETFD returns -1 on a descriptor that is no longer open, which shows that the release
    // closed the descriptor taken over from the holder.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "closed by the record";
}

TEST_F(OverProvFileTest, TemporaryFileBecomesTheReservationButNeverReplacesOne) {
    ASSERT_EQ(Allocate(5, kOverProvTempName), 1000);
    ASSERT_EQ(TempFiles(mounted.mountPoint).size(), 1u);
    EXPECT_EQ(record.fillerFile, TempFiles(mounted.mountPoint)[0]);
    const uint64_t size = fs::file_size(record.fillerFile);
    // A successful rename returns 0, not 1000. It moves the temporary file to the reservation name
    // and leaves the record with no handle and no path.
    EXPECT_EQ(RenameToOverProvFile(record, volume), 0);
    EXPECT_TRUE(TempFiles(mounted.mountPoint).empty());
    EXPECT_EQ(fs::file_size(reservation), size);
    EXPECT_TRUE(OpenReservation(reservation).IsOpen());
    EXPECT_EQ(record.filler.Fd(), -1);
    EXPECT_TRUE(record.fillerFile.empty());

    ASSERT_EQ(Allocate(5, kOverProvTempName), 1000);
    // A reservation already exists, so the rename is refused with 1005 and the new temporary file
    // stays in the record.
    EXPECT_EQ(RenameToOverProvFile(record, volume), 1005);
    EXPECT_EQ(fs::file_size(reservation), size) << "the existing reservation stays as it was";
    EXPECT_EQ(ReleaseOverProvRecord(record, true), 1000);
    EXPECT_TRUE(TempFiles(mounted.mountPoint).empty()) << "the failed file is removed";
    EXPECT_TRUE(fs::exists(reservation));
}

}  // namespace
}  // namespace care::host
