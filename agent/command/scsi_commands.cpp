#include "agent/command/scsi_commands.h"

#include <algorithm>
#include <cstring>

#include "agent/command/ata_request.h"
#include "common/result_codes.h"

namespace care {

namespace {

constexpr uint32_t kScsiTimeout = 10;
constexpr uint8_t kInquiry = 0x12;
constexpr uint8_t kReadCapacity10 = 0x25;
constexpr uint8_t kRead10 = 0x28;
constexpr uint8_t kWrite10 = 0x2A;
constexpr uint8_t kSynchronizeCache10 = 0x35;
constexpr uint8_t kRead16 = 0x88;
constexpr uint8_t kServiceActionIn16 = 0x9E;
constexpr uint8_t kReadCapacity16 = 0x10;

_SCSI_REQUEST MakeScsiRequest(uint8_t cdbLength, int32_t direction, uint8_t* data, uint32_t length) {
    _SCSI_REQUEST r;
    std::memset(&r, 0, sizeof r);
    r.cdbLength = cdbLength;
    r.direction = direction;
    r.dataBuffer = data;
    r.dataLength = length;
    r.timeout = kScsiTimeout;
    return r;
}

void PutBe(uint8_t* p, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, value >>= 8) p[i] = static_cast<uint8_t>(value);
}

uint64_t GetBe(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

std::optional<_SCSI_REQUEST> BlockRequest(uint8_t opcode, int32_t direction, uint32_t blocks, uint64_t lba,
                                          uint8_t* data, std::size_t size) {
    const uint64_t length = uint64_t{blocks} * 512;
    if (size < length || length > UINT32_MAX) return std::nullopt;
    const bool ten = opcode != kRead16;
    _SCSI_REQUEST r = MakeScsiRequest(ten ? 10 : 16, direction, data, static_cast<uint32_t>(length));
    r.cdb[0] = opcode;
    if (ten) {
        PutBe(r.cdb + 2, lba, 4);
        PutBe(r.cdb + 7, blocks, 2);
    } else {
        PutBe(r.cdb + 2, lba, 8);
        PutBe(r.cdb + 10, blocks, 4);
    }
    return r;
}

// Sends and keeps the sense data of a CHECK CONDITION in the accessor.
int Send(CDriveAccess& access, CDriveHandle& handle, _SCSI_REQUEST& r) {
    const int code = handle.ScsiPassThrough(r);
    if (code == result::kDriveError) std::copy(std::begin(r.sense), std::end(r.sense), access.senseData.begin());
    return code;
}

}  // namespace

_SCSI_REQUEST ReadCapacity10Request(std::span<uint8_t, 8> data) {
    _SCSI_REQUEST r = MakeScsiRequest(10, kDataIn, data.data(), 8);
    r.cdb[0] = kReadCapacity10;
    return r;
}

_SCSI_REQUEST ReadCapacity16Request(std::span<uint8_t, 32> data) {
    _SCSI_REQUEST r = MakeScsiRequest(16, kDataIn, data.data(), 32);
    r.cdb[0] = kServiceActionIn16;
    r.cdb[1] = kReadCapacity16;
    PutBe(r.cdb + 10, 32, 4);  // allocation length
    return r;
}

_SCSI_REQUEST InquiryRequest(std::span<uint8_t, 44> data) {
    _SCSI_REQUEST r = MakeScsiRequest(6, kDataIn, data.data(), 44);
    r.cdb[0] = kInquiry;
    PutBe(r.cdb + 3, 44, 2);  // allocation length
    return r;
}

std::optional<_SCSI_REQUEST> Read10Request(uint16_t blocks, uint32_t lba, std::span<uint8_t> data) {
    return BlockRequest(kRead10, kDataIn, blocks, lba, data.data(), data.size());
}

std::optional<_SCSI_REQUEST> Write10Request(uint16_t blocks, uint32_t lba, std::span<const uint8_t> data) {
    return BlockRequest(kWrite10, kDataOut, blocks, lba, const_cast<uint8_t*>(data.data()), data.size());
}

std::optional<_SCSI_REQUEST> ReadBlocksRequest(uint32_t blocks, uint64_t lba, std::span<uint8_t> data) {
    // READ(10) has a 32-bit LBA and a 16-bit count; anything wider needs READ(16).
    const bool fitsTen = (lba >> 32) == 0 && blocks <= 0xFFFF;
    return BlockRequest(fitsTen ? kRead10 : kRead16, kDataIn, blocks, lba, data.data(), data.size());
}

_SCSI_REQUEST SynchronizeCache10Request() {
    _SCSI_REQUEST r = MakeScsiRequest(10, kDataIn, nullptr, 0);   // no data phase
    r.cdb[0] = kSynchronizeCache10;
    return r;
}

int ScsiReadCapacity10(CDriveAccess& access, uint32_t& lastLba, uint32_t& blockLength, CDriveHandle* handle) {
    uint8_t data[8] = {};
    _SCSI_REQUEST r = ReadCapacity10Request(data);
    const int code = Send(access, access.Handle(handle), r);
    if (Succeeded(code)) {
        lastLba = static_cast<uint32_t>(GetBe(data, 4));
        blockLength = static_cast<uint32_t>(GetBe(data + 4, 4));
    }
    return code;
}

int ScsiReadCapacity16(CDriveAccess& access, uint64_t& lastLba, uint32_t& blockLength, CDriveHandle* handle) {
    uint8_t data[32] = {};
    _SCSI_REQUEST r = ReadCapacity16Request(data);
    const int code = Send(access, access.Handle(handle), r);
    const uint64_t last = GetBe(data, 8);
    const auto length = static_cast<uint32_t>(GetBe(data + 8, 4));
    if (Succeeded(code) && last != 0 && length != 0) {
        lastLba = last;
        blockLength = length;
        return code;
    }
    uint32_t last10 = 0, length10 = 0;
    const int code10 = ScsiReadCapacity10(access, last10, length10, handle);
    if (Succeeded(code10)) {
        lastLba = last10;
        blockLength = length10;
    }
    return code10;
}

int ScsiInquiry(CDriveAccess& access, std::span<uint8_t, 44> data, CDriveHandle* handle) {
    access.senseData.fill(0);
    _SCSI_REQUEST r = InquiryRequest(data);
    return Send(access, access.Handle(handle), r);
}

int ScsiWrite10(CDriveAccess& access, uint16_t blocks, uint32_t lba, std::span<const uint8_t> data) {
    access.senseData.fill(0);
    auto r = Write10Request(blocks, lba, data);
    return r ? Send(access, access.driveHandle, *r) : result::kRefused;
}

int ScsiRead10(CDriveAccess& access, uint16_t blocks, uint32_t lba, std::span<uint8_t> data) {
    auto r = Read10Request(blocks, lba, data);
    return r ? Send(access, access.driveHandle, *r) : result::kRefused;
}

int ScsiSynchronizeCache10(CDriveAccess& access) {
    _SCSI_REQUEST r = SynchronizeCache10Request();
    return Send(access, access.driveHandle, r);
}

int ScsiReadBlocks(CDriveAccess& access, uint32_t blocks, uint64_t lba, std::span<uint8_t> data) {
    auto r = ReadBlocksRequest(blocks, lba, data);
    return r ? Send(access, access.driveHandle, *r) : result::kRefused;
}

}  // namespace care
