// Requests of the ATA security feature set: set a password, unlock a drive.
#include <cstring>

#include "common/request_records.h"
#include "link/carelink.h"
#include "link/request_call.h"

using namespace care;
using namespace care::link;

namespace {

int SendPassword(RequestCode code, int drive, const char* password, int length) {
    return CallService(Trace::Skip, [&] {
        if (length < 0 || static_cast<std::size_t>(length) > kPasswordFieldBytes || (length > 0 && !password))
            return result::kRefused;
        auto r = NewRecord<PasswordRequest>(code);
        r.nDrive = drive;
        if (length > 0) std::memcpy(r.password, password, static_cast<std::size_t>(length));
        // The service clears the password from the shared block itself, as
        // soon as it has taken it; nothing the client could do there afterwards
        // would be safe (another client's exchange may own the block by then).
        const Answer a = Send(r);
        explicit_bzero(&r, sizeof r);
        return a.Result();
    });
}

}  // namespace

extern "C" {

int SSDSVCSetPassword(int drive, const char* password, int length) {
    return SendPassword(kReqSetPassword, drive, password, length);
}

int SSDSVCUnlockPassword(int drive, const char* password, int length) {
    return SendPassword(kReqUnlockPassword, drive, password, length);
}

}  // extern "C"
