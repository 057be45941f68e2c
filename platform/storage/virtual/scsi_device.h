// The SCSI face of a virtual drive: what a disk answers through SCSI
// pass-through. Flavours with an ATA device translate to it as a SATL does
// (media commands become READ/WRITE DMA EXT, ATA PASS-THROUGH runs the ATA
// command); the SATA flavours stand behind the kernel's own SATL, which
// filters the trusted commands out of ATA PASS-THROUGH and translates
// SECURITY PROTOCOL IN/OUT into them. The USB stick serves the image
// directly and rejects ATA PASS-THROUGH as an unknown operation. (An NVMe
// drive's SCSI face is the platform's translation, nvme_translation.h.)
#pragma once

#include <cstdint>
#include <span>

#include "platform/storage/device.h"
#include "platform/storage/virtual/ata_device.h"
#include "platform/storage/virtual/command_log.h"
#include "platform/storage/virtual/disk_image.h"
#include "platform/storage/virtual/drive_clock.h"
#include "platform/storage/virtual/drive_config.h"

namespace care::platform::vdrive {

class ScsiDevice {
public:
    // `ata` is the device behind the translation, nullptr for SCSI-only drives.
    ScsiDevice(const DriveConfig& config, DiskImage& image, AtaDevice* ata, DriveClock clock, const CommandLog& log);

    // False when the request could not be carried (malformed CDB length,
    // buffer too small for the data phase, fault injection "transport").
    bool Execute(ScsiPassThrough& req);

private:
    bool Dispatch(ScsiPassThrough& req);
    bool Inquiry(ScsiPassThrough& req);
    bool ReadCapacity(ScsiPassThrough& req, bool sixteen);
    bool ModeSense(ScsiPassThrough& req, bool ten);
    bool ReadWrite(ScsiPassThrough& req, uint64_t lba, uint32_t blocks, bool write);
    bool AtaPassThrough(ScsiPassThrough& req);
    bool SecurityProtocol(ScsiPassThrough& req, bool send);
    // SATA flavours stand behind the kernel's own SCSI/ATA translation.
    bool KernelSatl() const;
    bool FailInjected(uint8_t opcode);

    void Good(ScsiPassThrough& req, uint32_t transferred = 0);
    void Check(ScsiPassThrough& req, uint8_t key, uint8_t asc, uint8_t ascq);
    // Copies a response into the data buffer, cut to the allocation length.
    void Respond(ScsiPassThrough& req, std::span<const uint8_t> response, uint32_t allocation);

    const DriveConfig& config_;
    DiskImage& image_;
    AtaDevice* ata_;
    DriveClock clock_;
    const CommandLog& log_;
    AtaOutput lastOutput_;   // outputs of the last passed-through command
    bool lastExtend_ = false;
};

}  // namespace care::platform::vdrive
