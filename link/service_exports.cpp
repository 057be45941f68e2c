// Exports that manage the service itself rather than send it a request.
// None passes the trace point; all take the client mutex, and all are
// bounded as every call is: their waits for the client mutex and the object
// namespace come out of the call's time limit.
#include <string>

#include "common/result_codes.h"
#include "link/carelink.h"
#include "link/link_app.h"
#include "common/service_install.h"
#include "platform/service/service_control.h"
#include "platform/settings/text.h"

using namespace care;
using namespace care::link;
namespace service_error = care::platform::service_error;

namespace {

// Characters of a converted narrow path, terminator included.
constexpr std::size_t kNarrowPathChars = 270;

template <class Body>
int UnderClientMutex(Body&& body) noexcept {
    try {
        const CallTimer call;
        ClientLock lock;
        // Another client held the mutex for the whole time limit.
        if (lock.timedOut()) return static_cast<int>(result::kRefused);
        return body();
    } catch (...) {
        return result::kRefused;
    }
}

int InstallWide(std::u16string_view path) {
    const std::string utf8 = platform::Utf16ToUtf8(path);
    if (platform::Utf8ToUtf16(utf8) != path) return service_error::kNoUnicodeTranslation;
    return InstallService(std::filesystem::path(utf8), {});
}

}  // namespace

extern "C" {

int SSDSVCInstall(const char16_t* programPath) {
    return UnderClientMutex([&] {
        if (!programPath) return service_error::kInvalidParameter;
        return InstallWide(programPath);
    });
}

// The narrow path is in the system's encoding, UTF-8 here.
int SSDSVCInstallA(const char* programPath) {
    return UnderClientMutex([&] {
        if (!programPath) return service_error::kInvalidParameter;
        const std::string_view narrow(programPath);
        const std::u16string wide = platform::Utf8ToUtf16(narrow);
        if (platform::Utf16ToUtf8(wide) != narrow) return service_error::kNoUnicodeTranslation;
        if (wide.size() >= kNarrowPathChars) return service_error::kInsufficientBuffer;
        return InstallWide(wide);
    });
}

int SSDSVCUnInstall(void) {
    return UnderClientMutex([] { return UninstallService(); });
}

int SSDSVCIsExist(void) {
    return UnderClientMutex([] { return IsServiceRunning(); });
}

}  // extern "C"
