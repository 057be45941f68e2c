// Kinds of pass-through failures, and the NVMe identify helper built on the
// admin pass-through.
#include <cerrno>

#include "platform/storage/device.h"

namespace care::platform {

PassThroughKind PassThroughKindFromErrno(int error) {
    switch (error) {
        case ENODEV:
        case ENXIO:
        case ENOENT:
        case ESHUTDOWN: return PassThroughKind::DeviceGone;
        case ETIMEDOUT: return PassThroughKind::TimedOut;
        case EACCES:
        case EPERM: return PassThroughKind::AccessDenied;
        case ENOTTY:
        case EOPNOTSUPP:
        case ENOSYS: return PassThroughKind::NotSupported;
        default: return PassThroughKind::Failed;
    }
}

bool StorageDevice::NvmeIdentifyController(std::span<uint8_t, 4096> out) {
    NvmeAdminCommand cmd;
    cmd.opcode = 0x06;   // Identify
    cmd.cdw10 = 0x01;    // CNS 01h: controller
    cmd.data = out;
    return NvmeAdminPassThrough(cmd).kind == PassThroughKind::Answered && cmd.status == 0;
}

}  // namespace care::platform
