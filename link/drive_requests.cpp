// Requests that read drive data: drive record, IDENTIFY, SCT status,
// temperature and its history, SMART data and device logs.
#include <cstring>

#include "common/request_records.h"
#include "link/carelink.h"
#include "link/request_call.h"

using namespace care;
using namespace care::link;

namespace {

// Codes 5, 21 and 24: one sector from offset 16 when the service succeeded.
int GetDriveSector(Trace trace, RequestCode code, int drive, void* out) {
    return CallService(trace, [&] {
        auto r = NewRecord<DriveSectorRequest>(code);
        r.nDrive = drive;
        const Answer a = Send(r);
        if (a.Accepted()) std::memcpy(out, r.data, sizeof r.data);
        return a.Result();
    });
}

}  // namespace

extern "C" {

int SSDSVCGetDriveInfo(int drive, void* reply) {
    return CallService(Trace::Pass, [&] {
        auto r = NewRecord<DriveInfoRequest>(kReqGetDriveInfo);
        r.nDrive = drive;
        const Answer a = Send(r);
        if (a.Accepted()) std::memcpy(reply, r.reply, sizeof r.reply);
        return a.Result();
    });
}

int SSDSVCGetIdentify(int drive, void* identify) {
    return GetDriveSector(Trace::Pass, kReqGetIdentify, drive, identify);
}

int SSDSVCReadLogExt(int drive, void* sctStatus) {
    return GetDriveSector(Trace::Pass, kReqReadLogExt, drive, sctStatus);
}

int SSDSVCGetTempHistory(int drive, void* history) {
    return GetDriveSector(Trace::Skip, kReqGetTempHistory, drive, history);
}

int SSDSVCGetTemperature(int drive, int* temperature) {
    return CallService(Trace::Skip, [&] {
        auto r = NewRecord<TemperatureRequest>(kReqGetTemperature);
        r.nDrive = drive;
        const Answer a = Send(r);
        if (a.Accepted()) *temperature = r.nTemperature;
        return a.Result();
    });
}

int SSDSVCGetSMART(int drive, void* data, uint32_t length, unsigned char feature, unsigned char logAddress) {
    return CallService(Trace::Pass, [&] {
        const uint64_t size = uint64_t{kSmartRecordOverhead} + length;
        if (!FitsRequestBlock(size)) return result::kRefused;
        auto record = NewHeapRecord(kReqGetSmart, static_cast<uint32_t>(size));
        if (!record) return result::kNoMemory;
        SmartRequestHead head;
        std::memcpy(&head, record.get(), sizeof head);
        head.nDrive = drive;
        head.nLength = length;
        head.nFeature = feature;
        head.nLogAddress = logAddress;
        std::memcpy(record.get(), &head, sizeof head);
        const Answer a = Send(record.get(), size);
        if (a.Accepted()) std::memcpy(data, record.get() + sizeof head, length);
        return a.Result();
    });
}

int SSDSVCGetLog(int drive, uint16_t logAddress, int* length, void* buffer) {
    return CallService(Trace::Skip, [&] {
        if (!length) return result::kRefused;
        // A length query carries no data area worth naming; a read carries
        // the caller's buffer size.
        const int32_t capacity = buffer ? *length : 0;
        if (capacity < 0) return result::kRefused;
        const uint64_t size = buffer ? sizeof(DeviceLogRequestHead) + uint64_t(capacity) : kDeviceLogQuerySize;
        if (!FitsRequestBlock(size)) return result::kRefused;
        auto record = NewHeapRecord(kReqGetLog, static_cast<uint32_t>(size));
        if (!record) return result::kNoMemory;
        DeviceLogRequestHead head;
        std::memcpy(&head, record.get(), sizeof head);
        head.nDrive = drive;
        head.nLogAddress = logAddress;
        head.nLength = capacity;
        std::memcpy(record.get(), &head, sizeof head);
        const Answer a = Send(record.get(), size);
        if (a.Accepted()) {
            if (buffer) std::memcpy(buffer, record.get() + sizeof head, static_cast<std::size_t>(capacity));
            std::memcpy(&head, record.get(), sizeof head);
            *length = head.nLength;
        }
        return a.Result();
    });
}

}  // extern "C"
