/*
 * Gathers a block device's facts from a sysfs tree rooted at a caller-given path. ReadSysfsBlock
 * resolves the class/block link and reads the size. For a partition it also reads the number and
 * start, then moves to the parent disk directory for the removable flag, identity strings, bus
 * type and queue limits. Missing attributes read as empty text or zero rather than failing; only
 * an unresolvable link yields no result. For USB disks a walk up from the device supplies vendor
 * and product IDs.
 */
#include "platform/storage/kernel/sysfs.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

namespace care::platform::kernel {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    // Reads the whole file in binary, so NUL bytes and raw page contents survive for
    // SerialFromVpd80.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A text attribute without the surrounding blanks and newline.
std::string ReadText(const fs::path& p) {
    std::string s = ReadFile(p).value_or("");
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    // The explicit length 5 puts the NUL in the set, so trailing NUL padding is trimmed along with
    // blanks.
    const auto last = s.find_last_not_of(" \t\r\n\0", std::string::npos, 5);
    return s.substr(first, last - first + 1);
}

uint64_t ReadNumber(const fs::path& p, int base = 10) {
    const std::string s = ReadText(p);
    uint64_t v = 0;
    // A missing file or non-numeric text leaves v at 0; parsing stops at the first invalid
    // character, so "12abc" gives 12.
    std::from_chars(s.data(), s.data() + s.size(), v, base);
    return v;
}

bool IsComponent(const std::string& component, const char* prefix) {
    const std::size_t n = std::char_traits<char>::length(prefix);
    // Matches the prefix followed by one or more digits only: usb1 and ata3 match, while usb,
    // usb1-2 and ata3x do not.
    return component.size() > n && component.compare(0, n, prefix) == 0 &&
           component.find_first_not_of("0123456789", n) == std::string::npos;
}

// Serial number from the unit serial number page (80h) the kernel cached.
std::string SerialFromVpd80(const fs::path& p) {
    const auto page = ReadFile(p);
    if (!page || page->size() < 4) return {};
    // Byte 3 holds the page length, bounded by what the file holds so a short file cannot be read
    // past its end.
    const std::size_t len = std::min<std::size_t>(static_cast<uint8_t>((*page)[3]), page->size() - 4);
    std::string s = page->substr(4, len);
    const auto first = s.find_first_not_of(' ');
    const auto last = s.find_last_not_of(" \0", std::string::npos, 2);
    // Leading blanks and trailing blanks or NULs are dropped; an all-blank serial gives an empty
    // string.
    return first == std::string::npos ? std::string{} : s.substr(first, last - first + 1);
}

}  // namespace

uint32_t BusTypeFromDevicePath(std::string_view diskName, const fs::path& resolvedDevice) {
    if (diskName.starts_with("nvme")) return kBusNvme;
    bool usb = false, ata = false;
    for (const auto& part : resolvedDevice) {
        const std::string c = part.string();
        if (IsComponent(c, "usb")) usb = true;
        if (IsComponent(c, "ata")) ata = true;
    }
    // USB takes precedence when a path passes both a usbN and an ataN component.
    if (usb) return kBusUsb;
    if (ata) return kBusSata;
    return kBusScsi;
}

std::optional<SysfsBlockInfo> ReadSysfsBlock(const fs::path& sysRoot, std::string_view name) {
    std::error_code ec;
    const fs::path link = sysRoot / "class" / "block" / std::string(name);
    // canonical follows the class/block symlink into the device tree, so the partition check and
    // parent_path below work on real directories.
    const fs::path node = fs::canonical(link, ec);
    if (ec) return std::nullopt;

    SysfsBlockInfo info;
    info.name = std::string(name);
    info.sizeSectors = ReadNumber(node / "size");
    fs::path diskNode = node;
    if (fs::exists(node / "partition", ec)) {
        info.partitionNumber = static_cast<uint32_t>(ReadNumber(node / "partition"));
        info.startSector = ReadNumber(node / "start");
        // A partition's directory sits inside its disk's, so the disk is the parent.
        diskNode = node.parent_path();
    }
    info.disk = diskNode.filename().string();

    DeviceProperty& p = info.property;
    p.removableMedia = ReadText(diskNode / "removable") == "1";
    const fs::path device = fs::canonical(diskNode / "device", ec);
    // When the device link cannot be resolved, the unresolved path is still used for attribute
    // reads, and the bus type gets an empty path, giving SCSI unless the name starts with nvme.
    const fs::path deviceDir = ec ? diskNode / "device" : device;
    p.busType = BusTypeFromDevicePath(info.disk, ec ? fs::path{} : device);

    if (info.disk.starts_with("nvme")) {
        // The namespace's device link leads to the controller.
        p.productId = ReadText(deviceDir / "model");
        p.productRevision = ReadText(deviceDir / "firmware_rev");
        p.serialNumber = ReadText(deviceDir / "serial");
    } else {
        p.vendorId = ReadText(deviceDir / "vendor");
        p.productId = ReadText(deviceDir / "model");
        p.productRevision = ReadText(deviceDir / "rev");
        p.serialNumber = SerialFromVpd80(deviceDir / "vpd_pg80");
    }
    if (p.busType == kBusUsb) {
        // The USB device is the nearest ancestor with idVendor/idProduct.
        for (fs::path d = deviceDir; d.has_relative_path() && d != d.root_path(); d = d.parent_path()) {
            if (fs::exists(d / "idVendor", ec)) {
                // The USB IDs are hexadecimal text.
                p.usbVendorId = static_cast<uint16_t>(ReadNumber(d / "idVendor", 16));
                p.usbProductId = static_cast<uint16_t>(ReadNumber(d / "idProduct", 16));
                // The USB serial is used only when the VPD page gave none.
                if (p.serialNumber.empty()) p.serialNumber = ReadText(d / "serial");
                break;
            }
            if (d == sysRoot) break;
        }
    }
    // The queue limit is in KiB; 1280 gives 1,310,720 bytes, and a missing file gives 0.
    info.maxTransferBytes = static_cast<uint32_t>(ReadNumber(diskNode / "queue" / "max_hw_sectors_kb") * 1024);
    // alignmentMask stays 0 when no dma_alignment attribute exists.
    if (fs::exists(diskNode / "queue" / "dma_alignment", ec))
        info.alignmentMask = static_cast<uint32_t>(ReadNumber(diskNode / "queue" / "dma_alignment"));
    return info;
}

}  // namespace care::platform::kernel
