#include "agent/host/usb_media_requests.h"

#include <cstring>
#include <optional>
#include <string>

#include "agent/host/request_drive.h"
#include "agent/host/service_app.h"
#include "agent/media/usb_media_list.h"
#include "agent/media/usb_media_target.h"
#include "common/packed_field.h"
#include "common/request_records.h"
#include "common/result_codes.h"
#include "platform/settings/text.h"

namespace care::host {

namespace {

constexpr uint32_t kUsbSectorBytes = 512;
static_assert(sizeof(_USB_DRIVE_LIST) == sizeof(UsbInfoRequest::list));

// The path field up to its terminator; nullopt when the field has none.
std::optional<std::u16string> PathField(RequestView& r) {
    const auto bytes = r.View(offsetof(OpenUsbRequest, szDevicePath), kUsbPathChars * sizeof(char16_t));
    if (bytes.size() != kUsbPathChars * sizeof(char16_t)) return std::nullopt;
    std::u16string field(kUsbPathChars, u'\0');
    std::memcpy(field.data(), bytes.data(), bytes.size());
    const auto end = field.find(u'\0');
    if (end == std::u16string::npos) return std::nullopt;
    field.resize(end);
    return field;
}

// The entry of `list` with this path and exactly this letter mask.
const _USB_DRIVE_INFO* FindListed(const _USB_DRIVE_LIST& list, const std::u16string& path, uint32_t mask) {
    for (int i = 0; i < list.count; ++i) {
        const _USB_DRIVE_INFO& e = list.entries[i];
        if (e.letterMask == mask && PackedText(e, &_USB_DRIVE_INFO::devicePath) == path) return &e;
    }
    return nullptr;
}

}  // namespace

void GetUsbInfo(CZelSSDSvcApp&, RequestView& r) {
    _USB_DRIVE_LIST list;
    r.SetStatus(GetUsbDriveList(list, SnapshotDriveEnvironment()));
    r.Put(offsetof(UsbInfoRequest, list), list);
}

// Only a disk that the list offers now, with all the letters it lists, is
// opened: the client cannot name another device, nor leave one of the
// disk's volumes mounted while its sectors are overwritten.
void OpenUsb(CZelSSDSvcApp& app, RequestView& r) {
    const auto path = PathField(r);
    const uint32_t mask = r.U32(offsetof(OpenUsbRequest, nLetterMask));
    if (!path || path->empty()) {
        r.SetStatus(result::kRefused);
        return;
    }
    const DriveEnvironment environment = SnapshotDriveEnvironment();
    _USB_DRIVE_LIST list;
    GetUsbDriveList(list, environment);
    const _USB_DRIVE_INFO* entry = FindListed(list, *path, mask);
    if (!entry) {
        r.SetStatus(result::kRefused);
        return;
    }
    r.SetStatus(OpenUsbDrive(app.usbTarget, platform::Utf16ToUtf8(*path), mask, entry->blockLength, environment));
}

// Writes whole 512-byte sectors only: the count must fit the record and the
// open disk must use that sector size.
void WriteUsb(CZelSSDSvcApp& app, RequestView& r) {
    const uint32_t lba = r.U32(offsetof(WriteUsbRequest, nStartSector));
    const uint16_t count = r.U16(offsetof(WriteUsbRequest, nSectorCount));
    // The sectors of the service's checked copy, written byte for byte.
    const auto bytes = r.View(offsetof(WriteUsbRequest, data), std::size_t{count} * kUsbSectorBytes);
    const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const bool sectorsFit = count <= kUsbMaxSectors && data.size() == std::size_t{count} * kUsbSectorBytes;
    const bool open = app.usbTarget.disk.disk.driveHandle.IsOpen();
    if (!sectorsFit || (open && app.usbTarget.blockLength != kUsbSectorBytes)) {
        r.SetStatus(result::kRefused);
        return;
    }
    r.SetStatus(WriteUsbSectors(app.usbTarget, lba, count, data));
}

void CloseUsb(CZelSSDSvcApp& app, RequestView& r) { r.SetStatus(CloseUsbDrive(app.usbTarget)); }

}  // namespace care::host
