// The ATA device of a virtual drive: decodes a command's fields, runs it
// against the drive state and the image, and answers with the normal or
// error outputs. Transports (direct task files, SAT) carry the fields and
// the data; they ask Transfer() what the command moves and check their
// buffers against it first, as a host adapter would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/settings/file_stamp.h"
#include "platform/storage/device.h"
#include "platform/storage/virtual/ata_registers.h"
#include "platform/storage/virtual/command_log.h"
#include "platform/storage/virtual/disk_image.h"
#include "platform/storage/virtual/drive_clock.h"
#include "platform/storage/virtual/drive_config.h"
#include "platform/storage/virtual/drive_state.h"

namespace care::platform::vdrive {

enum class DataDirection { None, In, Out };

struct AtaTransfer {
    DataDirection direction = DataDirection::None;
    std::size_t bytes = 0;
};

// Commands whose fields are the 48-bit (EXT) layout.
bool IsExtCommand(uint8_t command);

class AtaDevice {
public:
    AtaDevice(const DriveConfig& config, DiskImage& image, DriveClock clock, const CommandLog& log);
    ~AtaDevice();
    AtaDevice(const AtaDevice&) = delete;
    AtaDevice& operator=(const AtaDevice&) = delete;

    // Direction and size of the data phase the command has.
    AtaTransfer Transfer(const AtaInput& in) const;

    // Runs one command; `data` holds Transfer().bytes. std::nullopt when the
    // command never completed on the link (fault injection "transport", or
    // the state could not be locked). `via` names the transport in the log.
    std::optional<AtaOutput> Execute(const AtaInput& in, std::span<uint8_t> data, std::string_view via);

    // Raw block access beside the command set (the disk's Read/Write): the
    // same refusals as READ/WRITE commands (locked, sanitizing).
    IoError ReadMedia(uint64_t offset, std::span<uint8_t> out);
    IoError WriteMedia(uint64_t offset, std::span<const uint8_t> in);

private:
    // Refuses media access while the drive is locked or sanitizing.
    IoError MediaAccessible();
    struct Pending {
        uint64_t sectorsRead = 0, sectorsWritten = 0, readCommands = 0, writeCommands = 0;
    };

    AtaOutput Dispatch(DriveState& s, const AtaInput& in, std::span<uint8_t> data, int64_t now, bool& counters);
    AtaOutput Smart(DriveState& s, const AtaInput& in, std::span<uint8_t> data, int64_t now, bool& counters);
    AtaOutput Media(DriveState& s, const AtaInput& in, std::span<uint8_t> data);
    AtaOutput DataSetManagement(const AtaInput& in, std::span<const uint8_t> data);
    AtaOutput SetFeatures(DriveState& s, const AtaInput& in);
    AtaOutput Trusted(const AtaInput& in, std::span<uint8_t> data);
    bool Gate(const DriveState& s, const AtaInput& in) const;
    // Whether the call of the fault-injected command with this index (from
    // 0) fails: from FailAfter on, for FailTimes calls or for good.
    bool FailsThisCall(uint32_t call) const;
    void MergePending(DriveState& s);
    void FlushPending();
    void Wipe();

    const DriveConfig& config_;
    DiskImage& image_;
    DriveClock clock_;
    const CommandLog& log_;
    Pending pending_;
    // The state file as it was when the media was last found open (neither
    // locked nor sanitizing): while it stays that file, the media stays
    // open without the state being read again.
    bool mediaOpen_ = false;
    std::optional<FileStamp> mediaStamp_;
};

}  // namespace care::platform::vdrive
