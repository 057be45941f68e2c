#include "notifier/command_modes.h"

#include "common/http_url.h"
#include "desk/shell/open_help.h"
#include "platform/settings/text.h"

namespace care::notifier {

TrayMode ChooseTrayMode(std::string_view commandLine) {
    if (commandLine.size() >= 4 && platform::EqualsNoCase(commandLine.substr(0, 4), "http"))
        return TrayMode::OpenAddress;
    if (!commandLine.empty() && commandLine.front() == 'R') return TrayMode::Removal;
    return TrayMode::Tray;
}

bool OpenWebAddress(const std::string& address) {
    if (!IsHttpUrl(address)) return false;
    return desk::OpenWithDesktop(address, desk::OpenTarget::Address).Opened();
}

int OpenAddressMode(const std::string& commandLine) {
    if (!IsHttpUrl(commandLine)) return 0;
    const desk::OpenResult result = desk::OpenWithDesktop(commandLine, desk::OpenTarget::Address);
    switch (result.failure) {
        case desk::OpenFailure::None: return 0;
        case desk::OpenFailure::LauncherFailed: return result.status;
        // No opener at all: what the opener itself says when a tool it
        // needs is missing.
        default: return desk::kOpenerToolMissing;
    }
}

}  // namespace care::notifier
