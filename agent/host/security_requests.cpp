#include "agent/host/security_requests.h"

#include <cstring>
#include <string_view>

#include "agent/command/ata_security.h"
#include "agent/host/request_drive.h"
#include "agent/host/service_app.h"
#include "common/request_records.h"

namespace care::host {

namespace {

constexpr std::size_t kPasswordOffset = offsetof(PasswordRequest, password);

// Opens the drive, runs `command` with the password text when that worked,
// and closes the drive. The text ends at the field's first zero byte and
// never runs past the field.
template <class Command>
void WithPassword(RequestView& r, Command&& command) {
    auto field = RecordBytes(r, kPasswordOffset, kPasswordFieldBytes);
    if (field.size() != kPasswordFieldBytes) {
        r.SetStatus(result::kRefused);
        return;
    }
    const char* text = reinterpret_cast<const char*>(field.data());
    const std::string_view password(text, strnlen(text, kPasswordFieldBytes));

    CDriveAccess access;
    DriveCloser closer(access);
    int rc = OpenRequestDrive(access, r.Drive());
    if (Succeeded(rc)) rc = command(access, password);
    r.SetStatus(rc);
}

}  // namespace

void SetDrivePassword(CZelSSDSvcApp&, RequestView& r) {
    WithPassword(r, [](CDriveAccess& access, std::string_view password) {
        return AtaSecuritySetPassword(access, password);
    });
}

void UnlockDrivePassword(CZelSSDSvcApp&, RequestView& r) {
    WithPassword(r, [](CDriveAccess& access, std::string_view password) {
        int rc = AtaSecurityUnlock(access, password);
        if (Succeeded(rc)) rc = AtaSecurityDisablePassword(access, password);
        // The drive's partitions are readable now: have the system read them.
        if (Succeeded(rc)) access.driveHandle.Device()->UpdateProperties();
        return rc;
    });
}

}  // namespace care::host
