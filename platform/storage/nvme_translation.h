// SCSI commands for an NVMe namespace, answered from NVMe admin commands and
// the namespace's blocks the way a SCSI-to-NVMe translation layer answers
// them: standard INQUIRY (vendor "NVMe", product from the model, revision
// from the firmware, the serial's first characters in the vendor-specific
// bytes), the supported-pages and unit-serial-number pages, READ CAPACITY
// (10/16) from Identify Namespace, READ/WRITE (10/16), TEST UNIT READY and
// SECURITY PROTOCOL IN/OUT as Security Receive/Send. Any other command is
// NotSupported, with ILLEGAL REQUEST / INVALID COMMAND OPERATION CODE sense.
// Both backends use it: Linux has no such layer, and a virtual NVMe drive
// must answer exactly what a real one does through this platform.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "platform/storage/device.h"

namespace care::platform {

struct NvmeNamespaceAccess {
    uint32_t nsid = 1;
    std::function<PassThroughResult(NvmeAdminCommand&)> admin;
    std::function<IoError(uint64_t offset, std::span<uint8_t>)> read;
    std::function<IoError(uint64_t offset, std::span<const uint8_t>)> write;
};

// Size and logical block size of a namespace from its Identify Namespace data.
struct NvmeNamespaceFormat {
    uint64_t blocks = 0;
    uint32_t blockSize = 512;
};
std::optional<NvmeNamespaceFormat> ParseNvmeNamespaceFormat(std::span<const uint8_t> identifyNamespace);

class NvmeScsiTranslator {
public:
    explicit NvmeScsiTranslator(NvmeNamespaceAccess access) : access_(std::move(access)) {}
    PassThroughResult Execute(ScsiPassThrough& req);

private:
    PassThroughResult Inquiry(ScsiPassThrough& req);
    PassThroughResult ReadCapacity(ScsiPassThrough& req, bool sixteen);
    PassThroughResult ReadWrite(ScsiPassThrough& req, uint64_t lba, uint32_t blocks, bool write);
    PassThroughResult Security(ScsiPassThrough& req, bool send);
    // Identify Controller (CNS 01h) or Namespace (CNS 00h) into `out`;
    // a failed admin command is answered on `req` and returned.
    std::optional<PassThroughResult> Identify(ScsiPassThrough& req, uint32_t cns, std::span<uint8_t, 4096> out);
    std::optional<PassThroughResult> Format(ScsiPassThrough& req, NvmeNamespaceFormat& out);

    NvmeNamespaceAccess access_;
    std::optional<NvmeNamespaceFormat> format_;   // learned once per open
};

// Fixed-format sense (70h) with the key and additional sense code; the
// request ends in CHECK CONDITION.
PassThroughResult RefuseWithSense(ScsiPassThrough& req, uint8_t key, uint8_t asc, uint8_t ascq,
                                  PassThroughKind kind = PassThroughKind::Refused);

}  // namespace care::platform
