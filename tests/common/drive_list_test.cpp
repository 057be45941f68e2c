// The supported-drive list: the group search, the model lookups with their
// capability flags and AllDrv fallback, the in-memory list, the release type
// and the shipped list itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/app_settings.h"
#include "common/drive_list.h"
#include "common/md5_text.h"
#include "drive_list_fixture.h"
#include "platform/settings/registry.h"

namespace care::test {
namespace {

// Every listed digest is found at its own key, and digests outside the list
// (before the first, after the last, between two neighbours) are not, for
// groups that are scanned only (up to 11 entries) and bisected first.
TEST_F(DriveListTest, GroupSearchFindsEveryEntryAndNothingElse) {
    for (int base : {0, 2000}) {
        for (int size : {1, 2, 10, 11, 12, 13, 25, 64}) {
            const auto digests = SortedDigests(size, "Group" + std::to_string(base));
            WriteList(GroupLines(base, digests));
            SCOPED_TRACE("base " + std::to_string(base) + ", " + std::to_string(size) + " entries");
            for (int i = 0; i < size; ++i) {
                int key = -7;
                EXPECT_EQ(FindDriveListEntry(base, digests[i], &key, File()), 1) << "entry " << i;
                EXPECT_EQ(key, base + i);
                // Sorts right after entry i and before entry i + 1.
                EXPECT_EQ(FindDriveListEntry(base, digests[i] + "0", nullptr, File()), 0) << "after entry " << i;
            }
            EXPECT_EQ(FindDriveListEntry(base, "00000000000000000000000000000000", nullptr, File()), 0);
            EXPECT_EQ(FindDriveListEntry(base, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", nullptr, File()), 0);
            EXPECT_EQ(FindDriveListEntry(base + 2000, digests[0], nullptr, File()), 0) << "other group";
        }
    }
}

TEST_F(DriveListTest, GroupWithoutTypeMaxFindsNothing) {
    const auto digests = SortedDigests(12);
    for (const auto& typeMax : std::vector<std::string>{"", "0TypeMax=-1", "0TypeMax=-5"}) {
        auto lines = GroupLines(0, digests, false);
        if (!typeMax.empty()) lines.push_back(typeMax);
        WriteList(lines);
        for (const auto& d : digests) EXPECT_EQ(FindDriveListEntry(0, d, nullptr, File()), 0) << typeMax;
    }
}

// A hole in a group stops the search instead of skipping to other keys.
TEST_F(DriveListTest, GroupWithAHoleFindsOnlyWhatTheSearchReachesFirst) {
    const auto digests = SortedDigests(11);
    auto lines = GroupLines(0, digests);
    lines.erase(lines.begin() + 1 + 5);  // key 5 (after the TypeMax line)
    WriteList(lines);
    EXPECT_EQ(FindDriveListEntry(0, digests[3], nullptr, File()), 1);
    EXPECT_EQ(FindDriveListEntry(0, digests[8], nullptr, File()), 0);
    EXPECT_EQ(FindDriveListEntry(0, digests[10], nullptr, File()), 1) << "the last key is read directly";
}

struct ModelCase {
    const char* name;
    std::vector<std::string> extra;  // lines besides the group
    std::string model;
    int result;
    int key;
    uint32_t flags;
};

// Group 0 holds "Listed SSD" (padded to 40) at key 0 and its neighbours.
TEST_F(DriveListTest, ModelLookupReportsKeyAndCapabilityFlags) {
    const std::string listed = Model40("Listed SSD");
    std::vector<std::string> digests = {Md5HexUpper(listed), Md5HexUpper(Model40("Other A")),
                                        Md5HexUpper(Model40("Other B"))};
    std::sort(digests.begin(), digests.end());
    const int key = int(std::find(digests.begin(), digests.end(), Md5HexUpper(listed)) - digests.begin());
    const std::string s = std::to_string(key) + "S=";

    const ModelCase cases[] = {
        {"no capability key means all", {}, listed, 1, key, 0x2F000},
        {"4095 means all", {s + "4095"}, listed, 1, key, 0x2F000},
        {"TRIM and over-provisioning", {s + "5"}, listed, 1, key, 0x25000},
        {"scan and secure erase", {s + "10"}, listed, 1, key, 0x2A000},
        {"no capability", {s + "0"}, listed, 1, key, 0x20000},
        {"text after a NUL is not model text", {}, listed + std::string("\0junk", 5), 1, key, 0x2F000},
        {"trimmed model is another text", {}, "Listed SSD", 0, -1, 0},
        {"unlisted", {}, Model40("Unknown SSD"), 0, -1, 0},
        {"unlisted, AllDrv accepts", {"AllDrv=1"}, Model40("Unknown SSD"), 1, 0, 0x2F000},
        {"AllDrv other than 1 is off", {"AllDrv=2"}, Model40("Unknown SSD"), 0, -1, 0},
    };
    for (const auto& c : cases) {
        auto lines = GroupLines(0, digests);
        lines.insert(lines.end(), c.extra.begin(), c.extra.end());
        WriteList(lines);
        CDriveList list(File());
        int outKey = 99;
        uint32_t flags = 0;
        EXPECT_EQ(FindModelInDriveList(c.model, &outKey, list, &flags, File()), c.result) << c.name;
        EXPECT_EQ(outKey, c.key) << c.name;
        EXPECT_EQ(flags, c.flags) << c.name;
    }
}

TEST_F(DriveListTest, OtherGroupsAndTheirFallbacks) {
    const std::string hdd = Model40("Spinning Disk 2TB");
    const std::string usbSsd = Model40("Pocket SSD 1TB");
    // The USB hard disk is listed by its first 10 characters; another by its first 12.
    const std::string usbHdd10 = "PD10-CODE0 Portable Disk";
    const std::string usbHdd12 = "PD12-CODE-12 Portable Disk";
    std::vector<std::string> usbHdd = {Md5HexUpper(Model40(usbHdd10.substr(0, 10))),
                                       Md5HexUpper(Model40(usbHdd12.substr(0, 12)))};
    std::sort(usbHdd.begin(), usbHdd.end());

    std::vector<std::string> lines = GroupLines(2000, {Md5HexUpper(hdd)});
    for (auto& l : GroupLines(4000, {Md5HexUpper(usbSsd)})) lines.push_back(l);
    for (auto& l : GroupLines(6000, usbHdd)) lines.push_back(l);

    for (int allDrv : {0, 1}) {
        auto withFlag = lines;
        withFlag.push_back("AllDrv=" + std::to_string(allDrv));
        WriteList(withFlag);
        CDriveList list(File());
        SCOPED_TRACE("AllDrv=" + std::to_string(allDrv));
        EXPECT_EQ(FindRotatingModelInDriveList(hdd, list, File()), 1);
        EXPECT_EQ(FindRotatingModelInDriveList(usbSsd, list, File()), allDrv);
        EXPECT_EQ(FindBrandUsbSsdInDriveList(usbSsd, list, File()), 1);
        EXPECT_EQ(FindBrandUsbSsdInDriveList(hdd, list, File()), allDrv);
        EXPECT_EQ(FindBrandUsbHddInDriveList(usbHdd10 + "  ", File()), 1);
        EXPECT_EQ(FindBrandUsbHddInDriveList(usbHdd12, File()), 1);
        EXPECT_EQ(FindBrandUsbHddInDriveList(usbHdd10.substr(0, 10), File()), 1) << "short model, padded";
        EXPECT_EQ(FindBrandUsbHddInDriveList(hdd, File()), 0) << "no AllDrv fallback";
        EXPECT_EQ(FindModelInDriveList(hdd, nullptr, list, nullptr, File()), allDrv) << "not a solid-state model";
    }
}

TEST_F(DriveListTest, MissingFileListsNothing) {
    RemoveList();
    CDriveList list(File());
    list.Load();
    EXPECT_FALSE(list.AllDrv());
    EXPECT_TRUE(list.Entries().empty());
    int key = 5;
    EXPECT_EQ(FindModelInDriveList(Model40("Any"), &key, list, nullptr, File()), 0);
    EXPECT_EQ(key, -1);
    EXPECT_EQ(FindDriveListEntry(0, Md5HexUpper(Model40("Any")), nullptr, File()), 0);
}

TEST_F(DriveListTest, ListReadsAllDrvAtOnceAndEntriesOnLoad) {
    const std::string longValue(70, 'L');
    WriteList({"AllDrv=1", "0=AAAA", "1=" + longValue, "2=CCCC", "4=after the gap"});
    CDriveList list(File());
    EXPECT_TRUE(list.AllDrv());
    EXPECT_TRUE(list.Entries().empty());

    list.Load();
    ASSERT_EQ(list.Entries().size(), 3u);
    EXPECT_EQ(list.Entries()[0].Text(), "AAAA");
    EXPECT_EQ(list.Entries()[1].Text(), longValue.substr(0, 58));
    EXPECT_EQ(list.Entries()[2].Text(), "CCCC");

    // Load reads the file again: the flag and the entries follow it.
    WriteList({"AllDrv=0", "0=DDDD"});
    list.Load();
    EXPECT_FALSE(list.AllDrv());
    ASSERT_EQ(list.Entries().size(), 1u);
    EXPECT_EQ(list.Entries()[0].Text(), "DDDD");
}

TEST_F(DriveListTest, ReleaseTypeComesFromTheSuiteKey) {
    using platform::Hive;
    using platform::RegValue;
    EXPECT_EQ(ReadReleaseType(), 0u) << "absent";
    ASSERT_EQ(platform::RegSet(Hive::LocalMachine, GetAppRegKey(), "ReleaseType", RegValue::Dword(2)),
              platform::RegResult::Ok);
    EXPECT_EQ(ReadReleaseType(), 2u);
    ASSERT_EQ(platform::RegSet(Hive::LocalMachine, GetAppRegKey(), "ReleaseType", RegValue::Sz("1")),
              platform::RegResult::Ok);
    EXPECT_EQ(ReadReleaseType(), 0u) << "not a DWORD";
    ASSERT_EQ(platform::RegSet(Hive::CurrentUser, GetAppRegKey(), "ReleaseType", RegValue::Dword(1)),
              platform::RegResult::Ok);
    EXPECT_EQ(ReadReleaseType(), 0u) << "the user's hive does not count";
}

// The list shipped beside the programs: generated from the model list, and it
// serves the demo drives through the default path beside this program.
TEST_F(DriveListTest, ShippedListServesTheDemoDrives) {
    const std::filesystem::path source = CARE_SOURCE_DIR;
    const std::filesystem::path shipped = DriveListPath();
    ASSERT_TRUE(std::filesystem::exists(shipped)) << shipped;
    {
        std::ifstream a(shipped), b(source / "dist" / "ZelStoDrv.ini");
        std::stringstream sa, sb;
        sa << a.rdbuf();
        sb << b.rdbuf();
        EXPECT_EQ(sa.str(), sb.str()) << "the build copies dist/ZelStoDrv.ini beside the programs";
    }

    CDriveList list;
    EXPECT_FALSE(list.AllDrv());
    int key = -1;
    uint32_t flags = 0;
    EXPECT_EQ(FindModelInDriveList(Model40("SSDCare Demo SATA SSD 256GB"), &key, list, &flags), 1);
    EXPECT_GE(key, 0);
    EXPECT_EQ(flags & 0x20000u, 0x20000u);
    EXPECT_EQ(FindRotatingModelInDriveList(Model40("SSDCare Demo HDD 1TB"), list), 1);
    EXPECT_EQ(FindModelInDriveList(Model40("SSDCare Demo HDD 1TB"), nullptr, list), 0);

    list.Load();
    EXPECT_EQ(list.Entries().size(), 12u) << "group 0 holds twelve models";

    if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    const std::string check = "python3 '" + (source / "tools" / "make_drive_list.py").string() + "' --check";
    EXPECT_EQ(std::system(check.c_str()), 0) << "dist/ZelStoDrv.ini is out of date with tools/drive_models.txt";
}

}  // namespace
}  // namespace care::test
