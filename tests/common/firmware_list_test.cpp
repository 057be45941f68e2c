// Firmware list: slices of the revision text by digest, the catch-all entry,
// and ranges from the file that do not fit the revision.
#include <gtest/gtest.h>

#include "common/firmware_list.h"
#include "common/md5_text.h"
#include "drive_list_fixture.h"

namespace care::test {
namespace {

std::vector<std::string> Entry(int k, int first, int last, const std::string& text) {
    const std::string n = std::to_string(k);
    return {"FW" + n + "=" + Md5HexUpper(text), "Begin" + n + "=" + std::to_string(first),
            "End" + n + "=" + std::to_string(last)};
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST_F(DriveListTest, FirmwareListLoadsUpToTheFirstMissingEntry) {
    WriteList(Join({Entry(0, 0, 3, "SCD1"), Entry(1, 4, 7, "0042"), Entry(3, 0, 0, "Q")}));
    std::vector<_SSD_IMGFW> list(5);
    ASSERT_EQ(LoadFirmwareList(list, File()), 2);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].first, 4);
    EXPECT_EQ(list[1].last, 7);
    EXPECT_EQ(list[1].digest, Md5HexUpper(std::string_view("0042")));
}

struct FirmwareCase {
    const char* name;
    std::vector<std::string> lines;
    std::string firmware;
    int result;
    int entry;
};

TEST_F(DriveListTest, FirmwareMatchesSliceThenCatchAll) {
    const auto list = Join({Entry(0, 0, 2, "SC1"), Entry(1, 4, 7, "0042"), Entry(2, 2, 5, "1   "),
                            Entry(3, 0, 3, "ZZZZ")});
    const auto noCatchAll = Join({Entry(0, 0, 2, "SC1")});
    const FirmwareCase cases[] = {
        {"leading slice", list, "SC1A0100", 1, 0},
        {"first matching entry wins", list, "SC1B0042", 1, 0},
        {"trailing slice", list, "XYZW0042", 1, 1},
        {"blanks are part of the text", list, "AB1     ", 1, 2},
        {"no slice matches: catch-all", list, "QQQQQQQQ", 1, 3},
        {"no slice and no catch-all", noCatchAll, "QQQQQQQQ", 0, -1},
        {"bytes past eight are ignored", list, "XYZW00420042", 1, 1},
        {"empty list", {"UseUSB=1"}, "SC1A0100", 0, -1},
    };
    for (const auto& c : cases) {
        WriteList(c.lines);
        int entry = 42;
        EXPECT_EQ(MatchFirmwareEntry(&entry, c.firmware, File()), c.result) << c.name;
        EXPECT_EQ(entry, c.entry) << c.name;
    }
}

// Ranges from the file that do not lie within the revision text match
// nothing (and read nothing outside it); the search goes on to the catch-all.
TEST_F(DriveListTest, FirmwareRangesOutsideTheRevisionMatchNothing) {
    const std::string firmware = "ABCDEFGH";
    const struct {
        const char* name;
        int first, last;
        std::string text;
        std::string revision;
    } cases[] = {
        {"last past the eighth byte", 6, 9, "GH", firmware},
        {"reversed range", 5, 2, "CDEF", firmware},
        {"negative first", -1, 1, "AB", firmware},
        {"last beyond one byte", 0, 300, firmware, firmware},
        {"revision shorter than the range", 2, 7, "CDEFGH", "ABCD"},
    };
    for (const auto& c : cases) {
        WriteList(Join({Entry(0, c.first, c.last, c.text), Entry(1, 0, 3, "ZZZZ")}));
        int entry = 42;
        EXPECT_EQ(MatchFirmwareEntry(&entry, c.revision, File()), 1) << c.name;
        EXPECT_EQ(entry, 1) << c.name;
    }
}

}  // namespace
}  // namespace care::test
