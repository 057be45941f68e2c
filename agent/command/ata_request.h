// The ATA command record: one task file for the direct path and one for the
// SCSI/ATA translation (SAT) path, filled by a builder and sent by
// CDriveHandle::AtaPassThrough.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace care {

// Register positions in a task file (in: Features ... Command; out: Error ... Status).
inline constexpr int kRegFeatures = 0;
inline constexpr int kRegError = 0;
inline constexpr int kRegCount = 1;
inline constexpr int kRegLbaLow = 2;
inline constexpr int kRegLbaMid = 3;
inline constexpr int kRegLbaHigh = 4;
inline constexpr int kRegDevice = 5;
inline constexpr int kRegCommand = 6;
inline constexpr int kRegStatus = 6;

// Data direction of a record.
inline constexpr int32_t kDataNone = 0;
inline constexpr int32_t kDataOut = 1;  // to the drive
inline constexpr int32_t kDataIn = 2;   // from the drive

// SAT CDB byte 2 values the builders use.
inline constexpr uint8_t kSatNoData = 0x00;
inline constexpr uint8_t kSatBlocksIn = 0x0E;   // T_DIR in, BYTE_BLOCK, T_LENGTH = count field
inline constexpr uint8_t kSatBlocksOut = 0x06;  // BYTE_BLOCK, T_LENGTH = count field
inline constexpr uint8_t kSatCheckCondition = 0x20;  // CK_COND: return the registers
// SAT protocol override: protocol 15 (return response information), shifted.
inline constexpr uint8_t kSatReturnResponseInfo = 0x1E;

#pragma pack(push, 1)
struct _ATA_REQUEST {
    uint8_t currentTaskFile[8];      // Features, Count, LBA Low, Mid, High, Device, Command, reserved
    uint8_t previousTaskFile[8];     // high-order bytes of a 48-bit command, same order
    uint8_t currentTaskFileOut[8];   // Error, Count, LBA Low, Mid, High, Device, Status, reserved
    uint32_t timeout;                // seconds
    int32_t direction;               // kDataNone, kDataOut, kDataIn
    uint32_t dataLength;             // bytes; the SAT path stores the length moved on a data-in command
    uint8_t drdyRequired;
    uint8_t useDma;
    uint8_t noMultiple;
    uint8_t command48Bit;
    uint8_t satProtocol;             // 0: derived from direction and DMA; else CDB byte 1 as is
    uint8_t satByte2;                // T_DIR, BYTE_BLOCK, T_LENGTH, CK_COND
    uint8_t satCurrent[8];           // Features, Count, LBA Low, Mid, High, Device, Command, reserved
    uint8_t satPrevious[8];          // Features, Count, LBA Low, Mid, High, reserved x3
    uint8_t previousTaskFileOut[8];
    uint8_t* dataBuffer;             // the caller's buffer of dataLength bytes
};
#pragma pack(pop)

static_assert(sizeof(_ATA_REQUEST) == 66 + sizeof(void*));
static_assert(offsetof(_ATA_REQUEST, currentTaskFileOut) == 16);
static_assert(offsetof(_ATA_REQUEST, timeout) == 24);
static_assert(offsetof(_ATA_REQUEST, direction) == 28);
static_assert(offsetof(_ATA_REQUEST, dataLength) == 32);
static_assert(offsetof(_ATA_REQUEST, drdyRequired) == 36);
static_assert(offsetof(_ATA_REQUEST, satProtocol) == 40);
static_assert(offsetof(_ATA_REQUEST, satByte2) == 41);
static_assert(offsetof(_ATA_REQUEST, satCurrent) == 42);
static_assert(offsetof(_ATA_REQUEST, satPrevious) == 50);
static_assert(offsetof(_ATA_REQUEST, previousTaskFileOut) == 58);
static_assert(offsetof(_ATA_REQUEST, dataBuffer) == 66);

// Features, Count, LBA Low, LBA Mid, LBA High, Device, Command.
using AtaRegisters = std::array<uint8_t, 7>;

// A zero-filled record with the same registers in the direct and the SAT
// set, DRDY required, and the data, direction and timeout given.
_ATA_REQUEST MakeAtaRequest(const AtaRegisters& regs, int32_t direction, uint8_t* data, uint32_t length,
                            uint32_t timeoutSeconds, uint8_t satByte2);

}  // namespace care
