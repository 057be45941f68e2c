// A damaged drive state file or a bad value in the drive list: the drive is
// left offline or out, with a message that names the file (and the section
// and key), and it never comes back as a new drive with its password gone.
#include <fstream>
#include <sstream>
#include <cstring>

#include "platform/storage/virtual/drive_config.h"
#include "platform/storage/virtual/drive_state.h"
#include "vdrive_fixture.h"

namespace care::platform::vdrive::test {
namespace {

// kSetPassword is the command byte that sets a user password. kEnabled is the bit of identify word
// 128 that the test reads as "password still set".
constexpr uint8_t kSetPassword = 0xF1;
constexpr uint16_t kEnabled = 0x02;

// The file is read in binary so bytes compare exactly. A missing file yields an empty string.
std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Only the first match is replaced. If the text is not found, the input comes back unchanged, and
// the ASSERT_NE on the damaged state then stops the case.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

class DriveDamage : public VDriveTest {};

TEST_F(DriveDamage, DamagedStateKeepsTheDriveOfflineAndNamesTheFile) {
    struct Case {
        const char* name;
        std::string (*damage)(const std::string& state);
    } cases[] = {
        {"empty", [](const std::string&) { return std::string(); }},
        {"cut inside the password",
         [](const std::string& s) { return s.substr(0, s.find("security.user=") + 20); }},
        {"cut at a line end", [](const std::string& s) { return s.substr(0, s.find("security.user=")); }},
        {"garbage", [](const std::string&) { return std::string("\x7f" "ELF\x02\x01\x01\0\0\xff\xfe", 11); }},
        {"attempts out of range",
         [](const std::string& s) { return Replace(s, "security.attemptsLeft=5", "security.attemptsLeft=9"); }},
        {"flag out of range",
         [](const std::string& s) { return Replace(s, "security.enabled=1", "security.enabled=7"); }},
        {"sanitize phase out of range",
         [](const std::string& s) { return Replace(s, "sanitize.phase=0", "sanitize.phase=3"); }},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own image name, so state left by an earlier case cannot affect this
        // one.
        const std::string image = "d" + std::to_string(index++) + ".img";
        WriteList("Image=" + image + "\nSectors=4096\n");
        {
            // The inner scope releases this drive before its state file is read and overwritten.
            auto disk = Open();
            ASSERT_TRUE(disk);
            std::vector<uint8_t> block(512);
            // The password text goes at offset 2 of the 512-byte data block.
            std::memcpy(block.data() + 2, "secret", 6);
            ASSERT_TRUE(Ata(*disk, {kSetPassword, 0, 1, 0, 0xA0}, &block, true).Ok());
        }
        const auto stateFile = StateFilePath(dir_ / image);
        const std::string good = ReadText(stateFile);
        // The good state must show security enabled. This confirms the password took, and it gives
        // the "flag out of range" replacement something to act on.
        ASSERT_NE(good.find("security.enabled=1"), std::string::npos);
        const std::string bad = c.damage(good);
        // Every damage must actually change the file; otherwise the case would test nothing.
        ASSERT_NE(bad, good);
        std::ofstream(stateFile, std::ios::binary | std::ios::trunc) << bad;

        ::testing::internal::CaptureStderr();
        auto disk = Open();
        std::vector<uint8_t> id(512);
        // A drive that did not open is scored through a default-constructed AtaReply, with no
        // command sent.
        const AtaReply identify = disk ? Ata(*disk, {0xEC, 0, 1, 0, 0xA0}, &id) : AtaReply{};
        const std::string message = ::testing::internal::GetCapturedStderr();
        const bool online = identify.Ok();
        const bool passwordKept = online && (Word(id, 128) & kEnabled) != 0;
        // This names the worst outcome on its own: the drive answering again but without its
        // password.
        EXPECT_FALSE(online && !passwordKept) << "back as a new drive without its password";
        EXPECT_FALSE(online) << "a damaged state is not used";
        EXPECT_NE(message.find(stateFile.string()), std::string::npos) << message;
        // The damaged text must still be on disk byte for byte, so Open() neither rewrote nor
        // deleted it.
        EXPECT_EQ(ReadText(stateFile), bad) << "the damaged file is left for repair";
    }
}

TEST_F(DriveDamage, UnusableStateLockFileKeepsTheDriveOfflineAndNamesTheFile) {
    WriteList("Image=d.img\nSectors=4096\n");
    const auto lockFile = LockFilePath(dir_ / "d.img");
    // A directory at the lock file's path cannot be used as a lock file, which makes the lock
    // unusable.
    std::filesystem::create_directory(lockFile);
    ::testing::internal::CaptureStderr();
    auto disk = Open();
    std::vector<uint8_t> id(512);
    const bool online = disk && Ata(*disk, {0xEC, 0, 1, 0, 0xA0}, &id).Ok();
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(online);
    EXPECT_NE(message.find(lockFile.string()), std::string::npos) << message;
    EXPECT_TRUE(std::filesystem::is_directory(lockFile)) << "left for repair";
}

TEST_F(DriveDamage, BadListEntryIsReportedWithItsSectionAndKey) {
    struct Case {
        const char* line;
        const char* key;
    } cases[] = {
        {"Flavour=Floppy", "Flavour"},
        {"SectorSize=513", "SectorSize"},
        {"PhysicalSectorSize=1536", "PhysicalSectorSize"},
        {"CapacityBytes=lots", "CapacityBytes"},
        {"Attr05=1,2", "Attr05"},
        {"TempHistory=30,warm", "TempHistory"},
        {"BadSectors=9-x", "BadSectors"},
        {"MaxTransfer=100", "MaxTransfer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Drive0 stays valid. Drive3 is valid except for the one bad line appended, so only that
        // key can be blamed.
        WriteList("Image=d.img\nSectors=4096\n", std::string("[Drive3]\nImage=e.img\nSectors=4096\n") + c.line);
        ::testing::internal::CaptureStderr();
        IoError error = IoError::None;
        EXPECT_FALSE(LoadDriveConfig(list_, "Drive3", &error));
        const std::string message = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(error, IoError::InvalidArgument);
        EXPECT_NE(message.find(list_.string()), std::string::npos) << message;
        // The message must name the section in brackets followed by the key, for example "[Drive3]
        // SectorSize".
        EXPECT_NE(message.find(std::string("[Drive3] ") + c.key), std::string::npos) << message;
        // The bad entry must not stop another section of the same list from loading.
        EXPECT_TRUE(LoadDriveConfig(list_, "Drive0")) << "the other drives stay";
    }
}

}  // namespace
}  // namespace care::platform::vdrive::test
