#include "agent/command/usb_device_lookup.h"

#include <array>
#include <cstring>
#include <string>

#include "agent/command/drive_environment.h"
#include "common/packed_field.h"
#include "platform/storage/storage.h"
#include "platform/volumes/device_path.h"
#include "platform/settings/text.h"

namespace care {

namespace {

constexpr char kDrivePathPrefix[] = "\\\\.\\PhysicalDrive";

std::string Trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::string FriendlyName(const platform::DeviceProperty& p) {
    std::string name = Trimmed(p.vendorId);
    const std::string product = Trimmed(p.productId);
    if (!name.empty() && !product.empty()) name += ' ';
    name += product;
    if (!name.empty()) name += ' ';
    return name + "USB Device";
}

}  // namespace

UsbDevNode FindUsbStorageDevNode(int32_t& vendorId, int32_t& productId, UsbDevNode after,
                                 std::span<char16_t, kUsbInterfacePathChars> interfacePath,
                                 std::span<char16_t, kUsbFriendlyNameChars> friendlyName,
                                 const platform::PhysicalDrives* drives) {
    const auto found = drives ? nullptr : platform::PhysicalDrives::Find();
    if (!drives) drives = found.get();
    for (const auto& drive : drives->Entries()) {
        const UsbDevNode node = drive.number + 1;
        if (node <= after) continue;
        auto device = drives->Open(drive.number);
        const auto property = device ? device->QueryDeviceProperty() : std::nullopt;
        if (!property || property->busType != platform::kBusUsb) continue;
        vendorId = property->usbVendorId;
        productId = property->usbProductId;
        platform::CopyToField(interfacePath, platform::Utf8ToUtf16(kDrivePathPrefix + std::to_string(drive.number)));
        platform::CopyToField(friendlyName, platform::Utf8ToUtf16(FriendlyName(*property)));
        return node;
    }
    return 0;
}

void BuildUsbDeviceList(std::vector<_USBID_LIST>& list, const platform::PhysicalDrives* drives) {
    // One finding serves the whole walk.
    const auto found = drives ? nullptr : platform::PhysicalDrives::Find();
    if (!drives) drives = found.get();
    list.clear();
    UsbDevNode node = 0;
    for (int i = 0; i < kMaxUsbStorageNodes; ++i) {
        int32_t vendorId = 0, productId = 0;
        char16_t path[kUsbInterfacePathChars] = {};
        std::array<char16_t, kUsbFriendlyNameChars> name{};
        node = FindUsbStorageDevNode(vendorId, productId, node, path, name, drives);
        if (node == 0) break;
        auto device = platform::OpenStorage(platform::Utf16ToUtf8(platform::FromField(path)), nullptr, nullptr, drives);
        if (!device) continue;
        const auto number = device->GetDeviceNumber();
        const auto property = device->QueryDeviceProperty();
        if (!number || !property || property->removableMedia) continue;
        _USBID_LIST entry{};
        StorePackedArray(entry, &_USBID_LIST::friendlyName, name);
        entry.diskNumber = static_cast<int32_t>(number->deviceNumber);
        entry.vendorId = vendorId;
        entry.productId = productId;
        list.push_back(entry);
    }
}

int FindUsbDevice(int diskNumber, _USBID_LIST& entry, DriveSources* sources) {
    std::vector<_USBID_LIST> fresh;
    const std::vector<_USBID_LIST>* list = &fresh;
    if (sources) {
        if (!sources->usbDevices) BuildUsbDeviceList(sources->usbDevices.emplace(), sources->drives.get());
        list = &*sources->usbDevices;
    } else {
        BuildUsbDeviceList(fresh);
    }
    for (const auto& e : *list) {
        if (e.diskNumber == diskNumber) {
            entry = e;
            return 1;
        }
    }
    return 0;
}

}  // namespace care
