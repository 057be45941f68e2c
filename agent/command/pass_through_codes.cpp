#include "agent/command/pass_through_codes.h"

#include "common/result_codes.h"

namespace care {

namespace {
constexpr uint8_t kAtaErr = 0x01;
constexpr uint8_t kCheckCondition = 0x02;
}  // namespace

int AtaDirectCode(platform::PassThroughResult result, uint8_t returnedStatus) {
    if (result.kind != platform::PassThroughKind::Answered) return result::kDriveAtaFailed;
    return (returnedStatus & kAtaErr) ? result::kDriveError : result::kDriveOk;
}

int ScsiCode(platform::PassThroughResult result, uint8_t scsiStatus) {
    using K = platform::PassThroughKind;
    if (result.kind == K::Answered && scsiStatus == 0) return result::kDriveOk;
    if (result.kind == K::Refused && scsiStatus == kCheckCondition) return result::kDriveError;
    return result::kRefused;
}

}  // namespace care
