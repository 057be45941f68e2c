// Reading the mount table: the fields the volume list relies on, with the
// kernel's escapes and optional fields, and lines that must not be trusted.
#include <gtest/gtest.h>

#include "platform/volumes/volume_mounts.h"

namespace care::platform {
namespace {

TEST(VolumesMountInfo, ParsesFieldsEscapesAndOptionalTags) {
    const std::string text =
        "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard\n"
        // optional fields before the separator, a blank in the mount point
        "46 28 7:0 / /tmp/my\\040disk rw,relatime shared:5 master:2 - fuseblk /dev/loop0 rw,allow_other\n"
        // a bind mount of a subfolder of the same device
        "47 28 7:0 /sub /mnt/bind rw - fuseblk /dev/loop0 rw\n"
        // a backslash in the source, no optional fields
        "48 28 259:3 / /media/x rw - ext4 /dev/odd\\134name rw\n"
        "garbage line\n"
        "49 28 7:x / /bad rw - ext4 /dev/loop9 rw\n"   // unreadable device number
        "50 28 7:1 / /cut rw shared:1\n"                // no separator
        "\n";
    const auto table = ParseMountInfo(text);
    ASSERT_EQ(table.size(), 4u);

    EXPECT_EQ(table[1].mountId, 46);
    EXPECT_EQ(table[1].major, 7u);
    EXPECT_EQ(table[1].minor, 0u);
    EXPECT_EQ(table[1].root, "/");
    EXPECT_EQ(table[1].mountPoint, "/tmp/my disk");
    EXPECT_EQ(table[1].fsType, "fuseblk");
    EXPECT_EQ(table[1].source, "/dev/loop0");
    EXPECT_EQ(table[2].root, "/sub");
    EXPECT_EQ(table[3].source, "/dev/odd\\name");
    EXPECT_EQ(table[3].major, 259u);

    const auto loop0 = MountsOfDevice(table, 7, 0);
    ASSERT_EQ(loop0.size(), 2u);
    EXPECT_EQ(loop0[0].mountPoint, "/tmp/my disk");
    EXPECT_EQ(loop0[1].mountPoint, "/mnt/bind");
    EXPECT_TRUE(MountsOfDevice(table, 7, 1).empty());
}

TEST(VolumesMountInfo, ReadsThisProcessTable) {
    const auto table = ReadMountTable();
    ASSERT_FALSE(table.empty());
    bool root = false;
    for (const auto& m : table) root |= m.mountPoint == "/";
    EXPECT_TRUE(root);
    EXPECT_TRUE(ReadMountTable("/nonexistent/mountinfo").empty());
}

}  // namespace
}  // namespace care::platform
