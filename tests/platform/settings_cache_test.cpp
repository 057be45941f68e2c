// Settings files and hives are parsed once per version of the file: a file
// edited in place (same size, even with its modification time put back),
// replaced by rename, or changed by another process is read anew, never
// answered from the earlier reading.
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/objects/roots.h"
#include "platform/settings/file_stamp.h"
#include "platform/settings/profile.h"
#include "platform/settings/registry.h"
#include "support/care_root.h"
#include "support/child_process.h"
#include "support/service_process.h"

namespace care::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void WriteInPlace(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

// Waits until a reading of `file` begun now would be kept (the file clock
// has left the tick of its last change), so the next read is kept and the
// one after it would be answered from memory.
void LetSettle(const fs::path& file) {
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            const auto stamp = StampFile(file);
            return stamp && StampSettled(*stamp, FileClockNowNs());
        },
        10s));
}

class SettingsCache : public ::testing::Test {
protected:
    test::CareRoot root;
    fs::path ini = root.Path() / "cache.ini";
};

TEST_F(SettingsCache, ProfileEditedInPlaceWithItsOldTimesIsReadAgain) {
    WriteInPlace(ini, "[S]\nK=1\n");
    LetSettle(ini);
    ASSERT_EQ(ReadProfileInt(ini, "S", "K", -1), 1);
    ASSERT_EQ(ReadProfileInt(ini, "S", "K", -1), 1);

    struct stat before {};
    ASSERT_EQ(::stat(ini.c_str(), &before), 0);
    WriteInPlace(ini, "[S]\nK=2\n");   // same inode, same size
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, ini.c_str(), times, 0), 0);
    EXPECT_EQ(ReadProfileInt(ini, "S", "K", -1), 2);

    LetSettle(ini);
    ASSERT_TRUE(WriteProfileString(ini, "S", "K", "3"));   // replaced by rename
    EXPECT_EQ(ReadProfileInt(ini, "S", "K", -1), 3);
    fs::remove(ini);
    EXPECT_EQ(ReadProfileInt(ini, "S", "K", -1), -1);
}

TEST_F(SettingsCache, HiveChangedByAnotherProcessIsReadAgain) {
    ASSERT_EQ(RegSet(Hive::LocalMachine, "SOFTWARE\\Cache", "V", RegValue::Dword(1)), RegResult::Ok);
    LetSettle(LocalMachineHivePath());
    RegValue v;
    ASSERT_EQ(RegQuery(Hive::LocalMachine, "SOFTWARE\\Cache", "V", v), RegResult::Ok);
    ASSERT_EQ(v.dword, 1u);

    auto child = test::ChildProcess::Fork([] {
        return RegSet(Hive::LocalMachine, "SOFTWARE\\Cache", "V", RegValue::Dword(2)) == RegResult::Ok ? 0 : 1;
    });
    ASSERT_EQ(child.Wait(), 0);
    ASSERT_EQ(RegQuery(Hive::LocalMachine, "SOFTWARE\\Cache", "V", v), RegResult::Ok);
    EXPECT_EQ(v.dword, 2u);

    // A hive damaged after a good reading is reported, not answered from memory.
    LetSettle(LocalMachineHivePath());
    ASSERT_EQ(RegQuery(Hive::LocalMachine, "SOFTWARE\\Cache", "V", v), RegResult::Ok);
    WriteInPlace(LocalMachineHivePath(), "not a hive [");
    EXPECT_EQ(RegQuery(Hive::LocalMachine, "SOFTWARE\\Cache", "V", v), RegResult::Failed);
}

}  // namespace
}  // namespace care::platform
