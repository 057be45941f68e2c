// Requests of the USB media writer: the USB drive list, raw sector writes
// to a locked USB disk, and stamping a boot image.
#include <cstring>
#include <span>
#include <string_view>

#include "common/packed_field.h"
#include "common/request_records.h"
#include "link/carelink.h"
#include "link/request_call.h"

using namespace care;
using namespace care::link;

namespace {

// Copies a terminated string into a fixed field of a packed request that
// keeps room for its terminator; false (nothing copied) when it does not fit.
template <class Record, std::size_t N>
bool CopyToField(Record& record, char16_t (Record::*field)[N], const char16_t* text) {
    if (!text) return false;
    const std::u16string_view s(text);
    if (s.size() >= N) return false;
    StorePackedText(record, field, s);
    return true;
}

// The fields of request 12 before its sectors.
#pragma pack(push, 1)
struct WriteUsbHead {
    _SSD_REQUEST header;
    uint32_t nStartSector;
    uint16_t nSectorCount;
};
#pragma pack(pop)
static_assert(sizeof(WriteUsbHead) == offsetof(WriteUsbRequest, data) &&
              offsetof(WriteUsbHead, nSectorCount) == offsetof(WriteUsbRequest, nSectorCount));

}  // namespace

extern "C" {

// Copied whenever the service answered.
int SSDSVCGetUSBInfo(void* list) {
    return CallService(Trace::Pass, [&] {
        auto r = NewRecord<UsbInfoRequest>(kReqGetUsbInfo);
        const Answer a = Send(r);
        if (a.Delivered()) std::memcpy(list, r.list, sizeof r.list);
        return a.Result();
    });
}

int SSDSVCOpenUSB(const char16_t* devicePath, int letterMask) {
    return CallService(Trace::Pass, [&] {
        auto r = NewRecord<OpenUsbRequest>(kReqOpenUsb);
        r.nLetterMask = letterMask;
        if (!CopyToField(r, &OpenUsbRequest::szDevicePath, devicePath)) return result::kRefused;
        return Send(r).Result();
    });
}

// The sectors go from the caller's buffer straight into the request block,
// and only the status comes back: a disk image is written through here
// 32 KiB at a time.
int SSDSVCWriteUSB(uint32_t startSector, uint16_t sectorCount, const void* data) {
    return CallService(Trace::Pass, [&] {
        if (sectorCount > kUsbMaxSectors || (sectorCount > 0 && !data)) return result::kRefused;
        auto head = NewRecord<WriteUsbHead>(kReqWriteUsb);
        head.header.nSize = sizeof(WriteUsbRequest);
        head.nStartSector = startSector;
        head.nSectorCount = sectorCount;
        const std::span<const std::byte> parts[] = {
            std::as_bytes(std::span(&head, 1)),
            {static_cast<const std::byte*>(data), std::size_t{sectorCount} * 512}};
        return SendForStatus(parts, sizeof(WriteUsbRequest)).Result();
    });
}

int SSDSVCCloseUSB(void) { return SendHeaderOnly(kReqCloseUsb); }

int SSDSVCSetLanguage(const char16_t* targetPath, const char16_t* label, int mediaKind) {
    return CallService(Trace::Pass, [&] {
        auto r = NewRecord<SetLanguageRequest>(kReqSetLanguage);
        r.nMediaKind = mediaKind;
        if (!CopyToField(r, &SetLanguageRequest::szTargetPath, targetPath) ||
            !CopyToField(r, &SetLanguageRequest::szLabel, label))
            return result::kRefused;
        return Send(r).Result();
    });
}

}  // extern "C"
