#include "notifier/command_modes.h"

#include "common/http_url.h"
#include "platform/settings/text.h"
#include "platform/system/process_run.h"

namespace care::notifier {

TrayMode ChooseTrayMode(std::string_view commandLine) {
    if (commandLine.size() >= 4 && platform::EqualsNoCase(commandLine.substr(0, 4), "http"))
        return TrayMode::OpenAddress;
    if (!commandLine.empty() && commandLine.front() == 'R') return TrayMode::Removal;
    return TrayMode::Tray;
}

bool OpenWebAddress(const std::string& address) {
    if (!IsHttpUrl(address)) return false;
    return platform::RunForExitStatus({"xdg-open", address}) == 0;
}

int OpenAddressMode(const std::string& commandLine) {
    return !IsHttpUrl(commandLine) || OpenWebAddress(commandLine) ? 0 : 1;
}

}  // namespace care::notifier
