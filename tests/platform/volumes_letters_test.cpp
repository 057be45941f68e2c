// Drive letters: which letter each volume gets, what is remembered, and that
// the memory in the machine hive makes letters stable across enumerations.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/volumes/drive_letters.h"
#include "platform/volumes/medium_id.h"
#include "platform/settings/registry.h"
#include "support/care_root.h"
#include "support/volume_images.h"

namespace care::platform {
namespace {

DriveLetterTable Table(std::initializer_list<std::pair<char, const char*>> entries) {
    DriveLetterTable t;
    for (const auto& [letter, id] : entries) t[letter - 'A'] = id;
    return t;
}

std::string Letters(const std::vector<char>& v) {
    std::string s;
    for (char c : v) s.push_back(c ? c : '-');
    return s;
}

TEST(VolumesLetters, AssignmentTable) {
    std::vector<std::string> many;
    for (int i = 0; i < 25; ++i) many.push_back("v" + std::to_string(i));
    DriveLetterTable allAbsent;
    for (int k = 2; k < 26; ++k) allAbsent[k] = "gone" + std::to_string(k);

    struct Case {
        const char* name;
        DriveLetterTable table;
        std::vector<std::string> ids;
        std::string letters;        // per id, '-' = none
        std::vector<int> changed;   // letter indexes
    };
    const Case cases[] = {
        {"fresh letters from C", {}, {"a", "b"}, "CD", {2, 3}},
        {"remembered letters kept whatever the order", Table({{'C', "b"}, {'D', "a"}}), {"a", "b"}, "DC", {}},
        {"absent volume keeps its letter reserved", Table({{'C', "gone"}}), {"a"}, "D", {3}},
        {"a newcomer never takes a returning volume's letter", Table({{'D', "b"}}), {"a", "b"}, "CD", {2}},
        {"A and B are never given", Table({{'A', "a"}, {'B', "b"}}), {"a", "b"}, "CD", {2, 3}},
        {"all letters remembered: the first absent one is taken over", allAbsent, {"a"}, "C", {2}},
        {"more volumes than letters", {}, many, std::string("CDEFGHIJKLMNOPQRSTUVWXYZ") + "-", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DriveLetterTable table = c.table;
        const auto a = AssignDriveLetters(c.ids, table);
        EXPECT_EQ(Letters(a.letters), c.letters);
        if (c.ids.size() < 25) {
            EXPECT_EQ(a.changed, c.changed);
        }
        for (std::size_t i = 0; i < c.ids.size(); ++i)
            if (a.letters[i]) {
                EXPECT_EQ(table[a.letters[i] - 'A'], c.ids[i]);
            }
    }
}

TEST(VolumesLetters, RememberedInTheMachineHive) {
    test::CareRoot root;
    EXPECT_EQ(Letters(GiveDriveLetters({"disk0@1048576", "disk0@22020096"})), "CD");
    // Stored as "X:" = id, readable by anyone who looks at the hive.
    RegValue v;
    ASSERT_EQ(RegQuery(Hive::LocalMachine, kDriveLetterKey, "D:", v), RegResult::Ok);
    EXPECT_EQ(v.text, "disk0@22020096");

    // The first volume goes away and a new one comes: C: stays reserved.
    EXPECT_EQ(Letters(GiveDriveLetters({"disk0@22020096", "disk1@1048576"})), "DE");
    // The first returns, listed last: it gets C: back.
    EXPECT_EQ(Letters(GiveDriveLetters({"disk0@22020096", "disk1@1048576", "disk0@1048576"})), "DEC");
    const auto table = ReadDriveLetterTable();
    EXPECT_EQ(table[2], "disk0@1048576");
    EXPECT_EQ(table[4], "disk1@1048576");

    // Entries for A: and B: (hand-edited) are ignored.
    ASSERT_EQ(RegSet(Hive::LocalMachine, kDriveLetterKey, "A:", RegValue::Sz("disk9@0")), RegResult::Ok);
    EXPECT_EQ(Letters(GiveDriveLetters({"disk9@0"})), "F");
}

TEST(VolumesLetters, LetterRememberedUnderTheFormerNamePassesToTheMedium) {
    DriveLetterTable table = Table({{'C', "/dev/sdb@1048576"}, {'D', "/dev/sdc@1048576"}});
    const std::vector<std::string> ids = {"mbr:1234abcd@1048576"};
    const std::vector<std::string> former = {"/dev/sdb@1048576"};
    const auto a = AssignDriveLetters(ids, table, &former);
    EXPECT_EQ(Letters(a.letters), "C");
    EXPECT_EQ(table[2], "mbr:1234abcd@1048576");
    EXPECT_EQ(table[3], "/dev/sdc@1048576") << "another volume's claim stays";
    EXPECT_EQ(a.changed, (std::vector<int>{2}));
}

// Which identity a volume's medium gives, from hand-made first sectors.
TEST(VolumesLetters, MediumIdentity) {
    std::vector<uint8_t> mbr(64 * 512, 0), boot(2048, 0);
    mbr[510] = 0x55, mbr[511] = 0xAA;
    const uint8_t sig[4] = {0xcd, 0xab, 0x34, 0x12};
    std::memcpy(&mbr[440], sig, 4);
    EXPECT_EQ(MediumVolumeIdOf(mbr.data(), mbr.size(), boot.data(), boot.size(), 1048576), "mbr:1234abcd@1048576");
    std::vector<uint8_t> unsigned_ = mbr;
    std::memset(&unsigned_[440], 0, 4);
    EXPECT_EQ(MediumVolumeIdOf(unsigned_.data(), unsigned_.size(), boot.data(), boot.size(), 1048576), "")
        << "no signature: the caller falls back to the disk's name";

    // GPT: protective MBR, header at LBA 1, entries at LBA 2.
    std::vector<uint8_t> gpt = unsigned_;
    gpt[446 + 4] = 0xEE;
    std::memcpy(&gpt[512], "EFI PART", 8);
    gpt[512 + 72] = 2;     // entries at LBA 2
    gpt[512 + 80] = 128;   // 128 entries
    gpt[512 + 84] = 128;   // of 128 bytes
    uint8_t* entry = &gpt[2 * 512 + 128];   // the second entry
    entry[0] = 0xAF;                         // a type GUID (not zero)
    for (int i = 0; i < 16; ++i) entry[16 + i] = static_cast<uint8_t>(i + 1);
    entry[32 + 1] = 0x08;                    // first LBA 2048
    EXPECT_EQ(MediumVolumeIdOf(gpt.data(), gpt.size(), boot.data(), boot.size(), 2048 * 512),
              "gpt:0102030405060708090a0b0c0d0e0f10");
    EXPECT_EQ(MediumVolumeIdOf(gpt.data(), gpt.size(), boot.data(), boot.size(), 4096 * 512), "");

    // A file system on the whole disk: its serial.
    std::vector<uint8_t> ntfs = boot;
    std::memcpy(&ntfs[3], "NTFS    ", 8);
    ntfs[0x48] = 0x11, ntfs[0x4F] = 0x88;
    EXPECT_EQ(MediumVolumeIdOf(ntfs.data(), ntfs.size(), ntfs.data(), ntfs.size(), 0), "fs:1100000000000088");
    std::vector<uint8_t> fat32 = boot;
    std::memcpy(&fat32[0x52], "FAT32   ", 8);
    fat32[0x43] = 0x5A;
    EXPECT_EQ(MediumVolumeIdOf(fat32.data(), fat32.size(), fat32.data(), fat32.size(), 0), "fs:5a000000");
    EXPECT_EQ(MediumVolumeIdOf(boot.data(), boot.size(), boot.data(), boot.size(), 0), "");
}

}  // namespace
}  // namespace care::platform
