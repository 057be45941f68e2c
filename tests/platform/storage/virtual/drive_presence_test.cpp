// The presence check an open virtual drive makes before every command: it
// keeps its answer while the list file is unchanged, and the first command
// after the drive is taken off the list (or put back) sees the change.
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "platform/storage/virtual/drive_list_cache.h"
#include "vdrive_fixture.h"

namespace care::platform::vdrive::test {
namespace {

class DrivePresenceTest : public VDriveTest {};

TEST_F(DrivePresenceTest, FollowsTheListFromOneCommandToTheNext) {
    const std::string drive0 = "[Drive0]\nImage=stick.img\nSectors=100\n";
    // Of another length: every list below differs in size from the one before.
    const std::string drive1 = "[Drive1]\nImage=another.img\nSectors=100\n";
    const auto write = [&](const std::string& sections) {
        std::ofstream(list_, std::ios::trunc) << "[VirtualDrives]\nRealDrives=0\n" << sections;
    };
    write(drive0 + drive1);
    const std::string key = CurrentDriveList(list_)->drives.at(0).key;
    DrivePresence present(list_, key);

    // nullopt: the list file is removed.
    struct Step {
        const char* what;
        std::optional<std::string> sections;   // the list written before the command
        bool expected;
    };
    const Step steps[] = {
        {"listed", drive0 + drive1, true},
        {"taken off, the other drive kept", drive1, false},
        {"put back", drive0, true},
        {"the list gone", std::nullopt, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.sections) write(*s.sections);
        else std::filesystem::remove(list_);
        EXPECT_EQ(present(), s.expected);
        EXPECT_EQ(present(), s.expected) << "asked again with nothing changed";
    }
}

// A drive that keeps taking commands has the list watched instead of looked
// at: every way of changing the list still shows on the next command.
TEST_F(DrivePresenceTest, AWatchedListStillShowsEveryChange) {
    const std::string drive0 = "[Drive0]\nImage=stick.img\nSectors=100\n";
    const std::string drive1 = "[Drive1]\nImage=another.img\nSectors=100\n";
    const auto text = [](const std::string& sections) { return "[VirtualDrives]\nRealDrives=0\n" + sections; };
    std::ofstream(list_) << text(drive0 + drive1);
    const std::string key = CurrentDriveList(list_)->drives.at(0).key;
    DrivePresence present(list_, key);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(present()) << "command " << i;

    const auto inPlace = [&](const std::string& sections) { std::ofstream(list_, std::ios::trunc) << text(sections); };
    const auto renamedOver = [&](const std::string& sections) {
        const auto fresh = list_.parent_path() / "vdrives.new";
        std::ofstream(fresh) << text(sections);
        std::filesystem::rename(fresh, list_);
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        bool expected;
    };
    const Step steps[] = {
        {"another file in the folder", [&] { std::ofstream(list_.parent_path() / "other.txt") << "x"; }, true},
        {"renamed over, drive taken off", [&] { renamedOver(drive1); }, false},
        {"edited in place, drive put back", [&] { inPlace(drive0 + drive1); }, true},
        {"removed", [&] { std::filesystem::remove(list_); }, false},
        {"written anew", [&] { inPlace(drive0); }, true},
        {"edited in place again, drive taken off", [&] { inPlace(drive1); }, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        EXPECT_EQ(present(), s.expected);
        EXPECT_EQ(present(), s.expected) << "asked again with nothing changed";
    }
}

}  // namespace
}  // namespace care::platform::vdrive::test
