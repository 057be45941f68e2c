// Which kernel uevents count as device changes, and the remote-session test.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "platform/system/device_events.h"
#include "platform/system/session_rights.h"

namespace care::platform {
namespace {

// Passing the size keeps the embedded NUL separators inside the message.
std::optional<uint32_t> EventOf(const std::string& fields) { return DeviceEventOf(fields.data(), fields.size()); }

// Only add, remove and change of a usb_device or a block disk become events; partitions,
// interfaces and bind are ignored. The last case shows a final field without a trailing NUL is
// still parsed.
TEST(DeviceEvents, UsbDevicesAndDisksOnly) {
    using namespace std::string_literals;
    const struct {
        std::string msg;
        std::optional<uint32_t> event;
    } cases[] = {
        {"add@/devices/usb1/1-1\0ACTION=add\0SUBSYSTEM=usb\0DEVTYPE=usb_device\0"s, kDeviceArrival},
        {"remove@/block/sdb\0ACTION=remove\0SUBSYSTEM=block\0DEVTYPE=disk\0"s, kDeviceRemoveComplete},
        {"change@/block/sdb\0ACTION=change\0SUBSYSTEM=block\0DEVTYPE=disk\0"s, kDeviceNodesChanged},
        {"add@/block/sdb/sdb1\0ACTION=add\0SUBSYSTEM=block\0DEVTYPE=partition\0"s, std::nullopt},
        {"add@/devices/usb1/1-1:1.0\0ACTION=add\0SUBSYSTEM=usb\0DEVTYPE=usb_interface\0"s, std::nullopt},
        {"bind@/block/sdb\0ACTION=bind\0SUBSYSTEM=block\0DEVTYPE=disk\0"s, std::nullopt},
        {"add@/block/sdb\0ACTION=add\0SUBSYSTEM=block\0DEVTYPE=disk"s, kDeviceArrival},   // unterminated last field
    };
    // c_str() stops at the first NUL, so a failure prints only the action@path header.
    for (const auto& c : cases) EXPECT_EQ(EventOf(c.msg), c.event) << c.msg.c_str();
}

// The disk name comes from DEVNAME, or else from the last path component for block disks; a USB
// device gives an empty name.
TEST(DeviceEvents, NameTheDiskFromItsNodeOrItsPath) {
    using namespace std::string_literals;
    const struct {
        std::string msg;
        std::string disk;
    } cases[] = {
        {"change@/devices/virtual/block/loop3\0ACTION=change\0SUBSYSTEM=block\0DEVTYPE=disk\0DEVNAME=loop3\0"s, "loop3"},
        {"add@/devices/pci0/ata1/block/sdb\0ACTION=add\0SUBSYSTEM=block\0DEVTYPE=disk\0"s, "sdb"},
        {"add@/devices/usb1/1-1\0ACTION=add\0SUBSYSTEM=usb\0DEVTYPE=usb_device\0DEVNAME=bus/usb/001/002\0"s, ""},
    };
    for (const auto& c : cases) {
        const auto e = ParseDeviceEvent(c.msg.data(), c.msg.size());
        ASSERT_TRUE(e.has_value()) << c.msg.c_str();
        EXPECT_EQ(e->disk, c.disk);
    }
}

// The three variables are saved and cleared first, so the host's own session does not decide the
// first expectation. They are restored at the end, because non-fatal EXPECT failures still reach
// that line.
TEST(SessionRights, AnSshLoginIsRemote) {
    const char* keys[] = {"SSH_CONNECTION", "SSH_CLIENT", "XDG_SESSION_ID"};
    std::string saved[3];
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        const char* v = getenv(keys[i]);
        had[i] = v != nullptr;
        if (v) saved[i] = v;
        unsetenv(keys[i]);
    }
    EXPECT_FALSE(IsRemoteSession());
    // SSH_CONNECTION on its own is enough to count as remote.
    setenv("SSH_CONNECTION", "10.0.0.2 50000 10.0.0.1 22", 1);
    EXPECT_TRUE(IsRemoteSession());
    unsetenv("SSH_CONNECTION");
    for (int i = 0; i < 3; ++i) had[i] ? (void)setenv(keys[i], saved[i].c_str(), 1) : (void)unsetenv(keys[i]);
}

TEST(SessionRights, RootAdministers) {
    // IsAdministrator is only checked with an effective UID of 0.
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    EXPECT_TRUE(IsAdministrator());
}

}  // namespace
}  // namespace care::platform
