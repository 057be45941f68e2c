#include "platform/system/device_events.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace care::platform {

int OpenUeventSocket() {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (fd < 0) return -1;
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = 1;   // kernel uevents
    // Bursts of events (many disks at once) fit; a root process may go
    // beyond the system's limit, others get what the limit allows.
    const int buffer = 4 << 20;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<DeviceEvent> ParseDeviceEvent(const char* msg, std::size_t len) {
    std::string action, subsystem, devtype, devname, devpath;
    for (std::size_t i = 0; i < len;) {
        const std::string field(msg + i, strnlen(msg + i, len - i));
        i += field.size() + 1;
        if (i == field.size() + 1 && field.find('@') != std::string::npos) devpath = field.substr(field.find('@') + 1);
        if (field.rfind("ACTION=", 0) == 0) action = field.substr(7);
        else if (field.rfind("DEVPATH=", 0) == 0) devpath = field.substr(8);
        else if (field.rfind("SUBSYSTEM=", 0) == 0) subsystem = field.substr(10);
        else if (field.rfind("DEVTYPE=", 0) == 0) devtype = field.substr(8);
        else if (field.rfind("DEVNAME=", 0) == 0) devname = field.substr(8);
    }
    const bool usb = subsystem == "usb" && devtype == "usb_device";
    const bool disk = subsystem == "block" && devtype == "disk";
    if (!usb && !disk) return std::nullopt;
    DeviceEvent e;
    if (action == "add") e.type = kDeviceArrival;
    else if (action == "remove") e.type = kDeviceRemoveComplete;
    else if (action == "change") e.type = kDeviceNodesChanged;
    else return std::nullopt;
    // DEVNAME is the node under /dev ("sdb"); else the kernel name ends the path.
    if (disk) {
        const std::string& name = devname.empty() ? devpath : devname;
        e.disk = name.substr(name.rfind('/') + 1);
        if (e.disk.empty()) return std::nullopt;
    }
    return e;
}

std::optional<uint32_t> DeviceEventOf(const char* msg, std::size_t len) {
    const auto e = ParseDeviceEvent(msg, len);
    if (!e) return std::nullopt;
    return e->type;
}

void DrainDeviceEvents(int fd, const std::function<void(const DeviceEvent&)>& onEvent) {
    char msg[8192];
    for (;;) {
        const ssize_t n = ::recv(fd, msg, sizeof msg, 0);
        if (n > 0) {
            if (auto e = ParseDeviceEvent(msg, static_cast<std::size_t>(n))) onEvent(*e);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The socket overflowed and the kernel dropped messages: any of them
        // may have been ours, so a change is reported and reading goes on.
        if (n < 0 && errno == ENOBUFS) {
            onEvent(DeviceEvent{});
            continue;
        }
        return;
    }
}

void DrainDeviceEvents(int fd, const std::function<void(uint32_t type)>& onEvent) {
    DrainDeviceEvents(fd, [&](const DeviceEvent& e) { onEvent(e.type); });
}

}  // namespace care::platform
