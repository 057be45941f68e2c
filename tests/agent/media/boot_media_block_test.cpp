// The stamp's label rule and drive-list block as bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "agent/media/boot_media_stamp.h"

namespace care::host {
namespace {

// Copies only the text's characters, with no terminator, into the entry's text array.
_DRVLIST_POSITIVE Positive(const char* text) {
    _DRVLIST_POSITIVE p;
    std::memcpy(p.text.data(), text, std::strlen(text));
    return p;
}

// 'A' is added when every drive is listed; otherwise 'U' is added when useUsb is 1. A FAT32 label
// under release type 2 gets no suffix, while an ISO label (fat32 false, 32-character field)
// ignores the release type. A label too long for its field is cut so the suffix still fits: 12
// letters into 11 keep ten letters plus 'U'. A character outside ASCII becomes '?'.
TEST(BootMediaLabel, SuffixFollowsThePolicyAndSurvivesALongLabel) {
    const struct {
        bool allDrives;
        int32_t useUsb;
        uint32_t releaseType;
        bool fat32;
        std::u16string label;
        std::size_t field;
        std::string expected;
    } cases[] = {
        {true, 1, 0, true, u"SSDENG", 11, "SSDENGA"},
        {false, 1, 0, true, u"SSDENG", 11, "SSDENGU"},
        {false, 1, 2, true, u"SSDENG", 11, "SSDENG"},    // FAT32 under release type 2: no USB suffix
        {false, 1, 2, false, u"SSDENG", 32, "SSDENGU"},  // ISO ignores the release type
        {false, 0, 0, true, u"SSDENG", 11, "SSDENG"},
        {false, 1, 0, true, u"ABCDEFGHIJKL", 11, "ABCDEFGHIJU"},   // cut, the suffix kept
        {false, 0, 0, true, u"ABCDEFGHIJKL", 11, "ABCDEFGHIJK"},
        {false, 0, 0, true, u"Z\u00e9", 11, "Z?"},
    };
    for (const auto& c : cases) {
        StampContents contents;
        contents.allDrives = c.allDrives;
        contents.useUsb = c.useUsb;
        contents.releaseType = c.releaseType;
        EXPECT_EQ(StampedLabel(c.label, contents, c.fat32, c.field), c.expected) << c.expected;
    }
}

// The block is a 105-byte header, then 33-byte drive entries (32 characters and a zero), then
// 35-byte firmware entries (two bytes, 32 characters and a zero). The header holds the total size
// at 0, the version label at 4, the two entry byte counts at 37 and 41, and the release type at
// 45.
TEST(BootMediaBlock, HeaderEntriesAndNoFirmwareUnderReleaseTypeOne) {
    StampContents c;
    c.versionLabel = GetVersionLabel("A model name far too long to fit into the field");
    c.positives = {Positive("04ED75751410D560FBFAD4B1058FD03E"), Positive("1111111111111111111111111111111122")};
    c.firmware = {{3, 7, "F1F7D9C20868D05E46D730A4575D2409"}};
    for (uint32_t release : {0u, 1u}) {
        c.releaseType = release;
        const std::vector<uint8_t> b = BuildDriveListBlock(c);
        // Release type 1 leaves the firmware entry out, giving 105 + 66 = 171 bytes against 206
        // for release 0.
        const std::size_t firmware = release == 1 ? 0 : 35;
        ASSERT_EQ(b.size(), 105 + 2 * 33 + firmware);
        int32_t size = 0, positiveBytes = 0, firmwareBytes = 0;
        std::memcpy(&size, &b[0], 4);
        std::memcpy(&positiveBytes, &b[37], 4);
        std::memcpy(&firmwareBytes, &b[41], 4);
        EXPECT_EQ(size, static_cast<int32_t>(b.size()));
        EXPECT_EQ(positiveBytes, 66);
        EXPECT_EQ(firmwareBytes, static_cast<int32_t>(firmware));
        EXPECT_EQ(b[45], release);
        EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(&b[4])), 31u);   // cut to 31, terminated
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[105]), 32), "04ED75751410D560FBFAD4B1058FD03E");
        EXPECT_EQ(b[105 + 32], 0);
        // The 34-character text is cut to 32, so the entry keeps its zero at byte 32.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[138]), 32), "11111111111111111111111111111111");
        EXPECT_EQ(b[138 + 32], 0);   // only the first 32 bytes of an entry
        if (firmware) {
            EXPECT_EQ(b[171], 3);
            EXPECT_EQ(b[172], 7);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[173]), 32), "F1F7D9C20868D05E46D730A4575D2409");
            EXPECT_EQ(b[205], 0);
        }
    }
}

// Each of the 16 characters takes two bytes, high byte first, and the rest of the field is filled
// with blanks (0x00 0x20).
TEST(BootMediaBlock, JolietTextIsBigEndianAndBlankFilled) {
    uint8_t field[32];
    FillJolietText(sizeof field, u"AB", field);
    EXPECT_EQ(field[0], 0);
    EXPECT_EQ(field[1], 'A');
    EXPECT_EQ(field[3], 'B');
    for (int i = 4; i < 32; i += 2) {
        EXPECT_EQ(field[i], 0);
        EXPECT_EQ(field[i + 1], ' ');
    }
}

}  // namespace
}  // namespace care::host
