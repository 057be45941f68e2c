#include "desk/shell/open_help.h"

#include <system_error>

#include "common/app_settings.h"
#include "common/drive_list.h"
#include "common/http_url.h"
#include "platform/objects/roots.h"
#include "platform/settings/text.h"
#include "platform/system/process_run.h"

namespace care::desk {

namespace {

// The help text is read into a buffer of this many characters.
constexpr std::size_t kHelpChars = 260;
constexpr std::string_view kOpener = "xdg-open";

}  // namespace

std::optional<std::vector<std::string>> PlanOpenHelp(const HelpSource& source) {
    const std::string besideProgram = (source.programDir / source.helpText).string();
    if (source.releaseType == 2) {
        if (!source.trayExists || source.helpText.empty() || !IsHttpUrl(source.helpText)) return std::nullopt;
        return std::vector<std::string>{source.trayProgram.string(), source.helpText};
    }
    if (source.releaseType != 0) return std::vector<std::string>{source.fileOpener, besideProgram};
    if (source.helpText.empty()) return std::nullopt;
    const bool web = source.helpText.size() >= 4 && platform::EqualsNoCase(source.helpText.substr(0, 4), "http");
    if (!source.httpOpener) return std::nullopt;
    return std::vector<std::string>{*source.httpOpener, web ? source.helpText : besideProgram};
}

void OpenHelp() {
    HelpSource source;
    source.releaseType = ReadReleaseType();
    source.helpText = GetAppIniString("HelpFileName").substr(0, kHelpChars - 1);
    source.programDir = platform::ProgramDir();
    source.trayProgram = GetAppIniFilePath("TrayFileName");
    std::error_code ec;
    source.trayExists = std::filesystem::is_regular_file(source.trayProgram, ec);
    if (const auto opener = platform::FindProgram(kOpener)) source.httpOpener = opener->string();
    source.fileOpener = std::string(kOpener);
    if (const auto argv = PlanOpenHelp(source)) platform::StartDetached(*argv);
}

}  // namespace care::desk
