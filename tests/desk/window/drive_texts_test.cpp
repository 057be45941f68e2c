// The figures and texts of the drive lists: capacities, progress, the
// window position rule, row texts and the system-drive test.
#include <gtest/gtest.h>

#include <cstring>

#include "common/packed_field.h"
#include "desk/desk_test_app.h"
#include "desk/shell/drive_texts.h"
#include "desk/window/window_position.h"

namespace care::desk {
namespace {

TEST(FormatCapacity, RoundsToMegabytesAndTwoDecimalGigabytes) {
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 MB"},
        {1, "1 MB"},                       // a non-zero count is at least 1 MB
        {524287, "1 MB"},
        {1572863, "1 MB"},                 // rounds to the nearest megabyte
        {1572864, "2 MB"},
        {1023ull << 20, "1023 MB"},
        {1073741824, "1.00 GB"},
        {256060514304ull, "238.47 GB"},
        {(1024ull + 1019) << 20, "2.00 GB"},   // 1.995 GB rounds up
        {4000787030016ull, "3726.02 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatCapacity(c.bytes), c.text) << c.bytes;
}

// Progress is done per thousand of total, rounded down: 1 of 3 gives 333. Any non-zero progress
// shows at least 1. The 0xFFFFFFFE of 0xFFFFFFFF case gives 999 only if done times 1000 is not
// computed in 32 bits, where it would wrap.
TEST(ProgressPermille, NeverWrapsAndNeverDividesByZero) {
    const struct {
        uint32_t total, done;
        int permille;
    } cases[] = {
        {100, 0, 0},
        {3, 1, 333},
        {3, 3, 1000},
        {3000000, 1, 1},            // any progress shows
        {0xFFFFFFFFu, 0xFFFFFFFEu, 999},
        {0, 0, 1000},               // nothing to do is done
        {0, 5, 1000},
        {100, 101, 1000},           // past the end stays full
        {100, 200, 1000},
    };
    for (const auto& c : cases) EXPECT_EQ(ProgressPermille(c.total, c.done), c.permille) << c.total << "/" << c.done;
}

// A saved position is used only when x is strictly between 0 and the screen width and y strictly
// between 0 and its height. So 0 and 1920 are refused on a 1920-wide screen, while 1919,1079 is
// kept.
TEST(SavedWindowPosition, MovesOnlyToAPositionOnTheScreen) {
    const QSize screen(1920, 1080);
    const struct {
        int x, y;
        bool moves;
    } cases[] = {
        {100, 200, true}, {0, 300, false},   {300, 0, false},  {-5, 100, false},
        {100, -5, false}, {1920, 10, false}, {10, 1080, false}, {1919, 1079, true},
    };
    for (const auto& c : cases) {
        const auto at = SavedWindowPosition(c.x, c.y, screen);
        EXPECT_EQ(at.has_value(), c.moves) << c.x << "," << c.y;
        // A position that is used comes back exactly as saved, never clamped.
        if (at) {
            EXPECT_EQ(*at, QPoint(c.x, c.y));
        }
    }
}

// Builds a 1 GiB drive record (2097152 sectors of 512 bytes) with one volume per letter index,
// counted in volumeCount. Index 2 is shown as C:, as the row-text case below shows.
_DRIVE_INFO_EX Drive(const char* model, uint32_t flags, std::initializer_list<int> letters) {
    _DRIVE_INFO_EX e{};
    std::strncpy(e.reply.info.model, model, sizeof e.reply.info.model - 1);
    e.reply.info.flags = flags;
    e.reply.info.bytesPerSector = 512;
    e.reply.info.sectorCount = 2097152;
    for (int l : letters) e.reply.volumes[e.reply.volumeCount++].letterIndex = l;
    return e;
}

TEST(DriveRowText, LettersBeforeTheNameOnlyWhenTheDriveHasVolumes) {
    EXPECT_EQ(DriveRowText(Drive("Model A", 0, {2, 3})), "(C: D:) Model A");
    EXPECT_EQ(DriveRowText(Drive("Model B", 0, {})), "Model B");
    EXPECT_EQ(FormatDriveLetters(Drive("Model B", 0, {})), "");

    // The maker's USB products and NVMe drives go by their friendly name.
    auto usb = Drive("INQUIRY TEXT", kDriveBrandUsb, {4});
    // The friendly name is stored as UTF-16, and the row text comes back as UTF-8, so é appears as
    // the two bytes C3 A9.
    const std::u16string name = u"Portable SSD \u00e9";
    StorePackedText(usb.reply.info, &_DRIVE_INFO::friendlyName, name);
    EXPECT_EQ(DriveRowText(usb), "(E:) Portable SSD \xc3\xa9");
}

// Each condition that holds is named, in a fixed order, joined by ", ". No condition gives an
// empty string.
TEST(DriveSecurityStatus, JoinsEachConditionThatHolds) {
    const StringTable strings = test::BuiltInStrings();
    auto e = Drive("M", 0, {});
    EXPECT_EQ(DriveSecurityStatus(e, strings), "");
    e.reply.info.identify[256] = 0x04;   // word 128 bit 2
    EXPECT_EQ(DriveSecurityStatus(e, strings), "Security Locked");
    // 0x0C adds bit 3 beside bit 2, and the flag adds the third condition.
    e.reply.info.identify[256] = 0x0C;
    e.reply.info.flags = kDriveSanitizeFrozen;
    EXPECT_EQ(DriveSecurityStatus(e, strings), "Security Locked, Security Frozen, Sanitize Frozen");
    // The record byte the lists read is element byte 403.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&e)[403], 0x0C);
}

// Index 2 is C:. In the second case the rotating drive holds C: among other letters, which is
// enough. No drives gives false.
TEST(IsSystemDriveOnHdd, OnlyWhenTheDriveHoldingCIsRotating) {
    EXPECT_FALSE(IsSystemDriveOnHdd({Drive("ssd", 0, {2}), Drive("hdd", kDriveRotating, {3})}));
    EXPECT_TRUE(IsSystemDriveOnHdd({Drive("ssd", 0, {3}), Drive("hdd", kDriveRotating, {4, 2})}));
    EXPECT_FALSE(IsSystemDriveOnHdd({}));
}

// SetRowImage writes outside the reply, so the reply stays byte for byte as sent. The last check
// pins where in the record the image is kept.
TEST(RowImage, LivesInTheWindowsOwnFieldAndLeavesTheReplyAsSent) {
    auto e = Drive("M", 0, {2});
    const _DRIVE_INFO_REPLY sent = e.reply;
    SetRowImage(e, 7);
    EXPECT_EQ(RowImage(e), 7);
    EXPECT_EQ(std::memcmp(&e.reply, &sent, sizeof sent), 0);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&e)[3236], 7);
}

}  // namespace
}  // namespace care::desk
