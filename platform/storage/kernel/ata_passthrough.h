// The direct ATA path of the kernel backend: the task file goes to libata as
// an ATA PASS-THROUGH(16) command with CK_COND, so the registers come back in
// the sense data whether the command succeeded or not.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/storage/device.h"

namespace care::platform::kernel {

// SAT PROTOCOL values used for the direct path.
inline constexpr uint8_t kProtocolNonData = 3;
inline constexpr uint8_t kProtocolPioIn = 4;
inline constexpr uint8_t kProtocolPioOut = 5;
inline constexpr uint8_t kProtocolDma = 6;

// The CDB for a request: protocol from the data and DMA flags, EXTEND for a
// 48-bit command, CK_COND always, and for data commands T_DIR, BYTE_BLOCK and
// T_LENGTH = 2 (transfer length in the Sector Count field, in blocks).
std::array<uint8_t, 16> AtaPassThrough16Cdb(const AtaPassThrough& req);

// Registers from the sense data libata returns for ATA PASS-THROUGH:
// descriptor format with the ATA Status Return descriptor; fixed format at the
// standard offsets when VALID is set (newer kernels); fixed format without
// VALID at the offsets older kernels use (Error, Status, Device, Count in
// bytes 8-11, LBA Low in byte 17; LBA Mid and High fall outside the reported
// length and read as 0). std::nullopt for ILLEGAL REQUEST (no ATA behind the
// device) or sense without registers.
std::optional<AtaSenseRegisters> LibataSenseRegisters(std::span<const uint8_t> sense);

// Sends the request with SG_IO and fills the returned registers: Answered
// with them; NotSupported when the command was refused as a command (ILLEGAL
// REQUEST: no translation layer for ATA behind this device, or a command the
// kernel filters); otherwise why it did not complete.
PassThroughResult SendAtaPassThrough(int fd, AtaPassThrough& req);

}  // namespace care::platform::kernel
