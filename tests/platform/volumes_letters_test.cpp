// Drive letters: which letter each volume gets, what is remembered, and that
// the memory in the machine hive makes letters stable across enumerations.
#include <gtest/gtest.h>

#include "platform/volumes/drive_letters.h"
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

}  // namespace
}  // namespace care::platform
