// The USB device lookup over virtual drives of every flavour: which drives
// are USB storage disks, which of them count as disks behind a bridge, and
// the ids and names that come with them.
#include <gtest/gtest.h>

#include "agent/command/usb_device_lookup.h"
#include "platform/settings/text.h"
#include "support/care_root.h"
#include "support/volume_images.h"

namespace care {
namespace {

std::string Text(std::span<const char16_t> field) { return platform::Utf16ToUtf8(platform::FromField(field)); }

test::VirtualDriveSpec Drive(const char* flavour, std::vector<std::string> extra = {}) {
    test::VirtualDriveSpec d;
    d.flavour = flavour;
    d.model = std::string("LOOKUP ") + flavour;
    d.capacity = 1 << 20;
    d.extra = std::move(extra);
    d.extra.push_back("Vendor=Acme");
    d.extra.push_back("Product=Portable");
    return d;
}

class VolumeUsbLookup : public ::testing::Test {
protected:
    void List(const std::vector<test::VirtualDriveSpec>& drives) {
        auto copy = drives;
        for (std::size_t i = 0; i < copy.size(); ++i) copy[i].image = root.Path() / ("usb" + std::to_string(i) + ".img");
        test::WriteVirtualDriveList(root.Path() / "vdrives.ini", copy);
    }

    test::CareRoot root;
};

TEST_F(VolumeUsbLookup, BridgedDisksAreListedSticksAreNot) {
    List({Drive("SataSsd"), Drive("UsbBridgeSsd", {"UsbVid=1B2C", "UsbPid=0A31"}),
          Drive("UsbStick", {"UsbVid=0951", "UsbPid=1666"}), Drive("Nvme"),
          Drive("UsbBridgeSsd")});   // a USB device that reports no ids

    // The walk visits every USB storage disk in drive order, sticks too.
    struct Node {
        int32_t vid, pid;
        const char* path;
    };
    const Node expected[] = {{0x1B2C, 0x0A31, "\\\\.\\PhysicalDrive1"},
                             {0x0951, 0x1666, "\\\\.\\PhysicalDrive2"},
                             {0, 0, "\\\\.\\PhysicalDrive4"}};
    UsbDevNode node = 0;
    for (const auto& e : expected) {
        int32_t vid = -1, pid = -1;
        char16_t path[kUsbInterfacePathChars], name[kUsbFriendlyNameChars];
        node = FindUsbStorageDevNode(vid, pid, node, path, name);
        ASSERT_NE(node, 0u);
        EXPECT_EQ(vid, e.vid);
        EXPECT_EQ(pid, e.pid);
        EXPECT_EQ(Text(path), e.path);
        EXPECT_EQ(Text(name), "Acme Portable USB Device");
    }
    int32_t vid = 0, pid = 0;
    char16_t path[kUsbInterfacePathChars], name[kUsbFriendlyNameChars];
    EXPECT_EQ(FindUsbStorageDevNode(vid, pid, node, path, name), 0u);

    // The list keeps the disks behind a bridge: a removable stick is none.
    std::vector<_USBID_LIST> list(3);
    BuildUsbDeviceList(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(int{list[0].diskNumber}, 1);
    EXPECT_EQ(int{list[0].vendorId}, 0x1B2C);
    EXPECT_EQ(int{list[0].productId}, 0x0A31);
    EXPECT_EQ(Text(list[0].friendlyName), "Acme Portable USB Device");
    EXPECT_EQ(int{list[1].diskNumber}, 4);
    EXPECT_EQ(int{list[1].vendorId}, 0);
    EXPECT_EQ(int{list[1].productId}, 0);

    struct Row {
        int disk, found;
    };
    for (const Row r : {Row{0, 0}, Row{1, 1}, Row{2, 0}, Row{3, 0}, Row{4, 1}, Row{5, 0}}) {
        SCOPED_TRACE(r.disk);
        _USBID_LIST entry{};
        EXPECT_EQ(FindUsbDevice(r.disk, entry), r.found);
        EXPECT_EQ(int{entry.diskNumber}, r.found ? r.disk : 0);
    }
}

TEST_F(VolumeUsbLookup, OnlyTheFirst24NodesAreExamined) {
    std::vector<test::VirtualDriveSpec> drives;
    for (int i = 0; i < 26; ++i) drives.push_back(Drive("UsbBridgeSsd", {"UsbVid=1B2C", "UsbPid=0A31"}));
    List(drives);
    std::vector<_USBID_LIST> list;
    BuildUsbDeviceList(list);
    ASSERT_EQ(list.size(), 24u);
    EXPECT_EQ(int{list.back().diskNumber}, 23);
    _USBID_LIST entry{};
    EXPECT_EQ(FindUsbDevice(23, entry), 1);
    EXPECT_EQ(FindUsbDevice(24, entry), 0);
}

}  // namespace
}  // namespace care
