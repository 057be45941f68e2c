/*
 * Builds an open plan (launcher command line, shown target and kind), checks that a file or folder
 * target exists, runs the launcher and waits for its exit status. Any failure is then turned into
 * a message from the string table. OpenAndTell ties these steps together, and OpenHelp first picks
 * the help's plan from the release type and the settings.
 */
#include "desk/shell/open_help.h"

#include <optional>
#include <system_error>

#include "common/app_settings.h"
#include "common/drive_list.h"
#include "common/http_url.h"
#include "desk/shell/desk_services.h"
#include "desk/shell/message_seam.h"
#include "desk/shell/string_table.h"
#include "platform/objects/roots.h"
#include "platform/settings/text.h"
#include "platform/system/process_run.h"

namespace care::desk {

namespace {

// The help text is read into a buffer of this many characters.
constexpr std::size_t kHelpChars = 260;

enum : uint32_t { kFileMissing = 3920, kNoLauncher = 3921, kLauncherFailed = 3922 };

// What each of the opener's statuses tells the user; others are given as
// the bare number.
uint32_t LauncherFailureText(int status) {
    // Each known opener status has its own text id. An unknown status falls back to the generic
    // text, which is also given the bare number.
    switch (status) {
        case kOpenerSyntaxError: return 3924;
        case kOpenerFileMissing: return 3925;
        case kOpenerToolMissing: return 3926;
        case kOpenerFailed: return 3927;
        default: return kLauncherFailed;
    }
}

}  // namespace

OpenResult RunOpenPlan(const OpenPlan& plan) {
    OpenResult result;
    result.launcher = plan.argv.empty() ? std::string() : plan.argv.front();
    std::error_code ec;
    // The error_code overloads never throw: a target that is absent or cannot be examined counts
    // as not present. An address is never checked.
    const bool present = plan.kind == OpenTarget::Address ||
                         (plan.kind == OpenTarget::File ? std::filesystem::is_regular_file(plan.target, ec)
                                                        : std::filesystem::is_directory(plan.target, ec));
    if (!present) {
        result.failure = OpenFailure::Missing;
        return result;
    }
    const std::optional<int> status = platform::RunForExitStatus(plan.argv);
    // No status means the launcher could not be run at all; the status is kept only when it was
    // non-zero.
    if (!status) {
        result.failure = OpenFailure::NoLauncher;
    } else if (*status != 0) {
        result.failure = OpenFailure::LauncherFailed;
        result.status = *status;
    }
    return result;
}

OpenResult OpenWithDesktop(const std::string& target, OpenTarget kind) {
    return RunOpenPlan({{kDesktopOpener, target}, target, kind});
}

QString OpenFailureText(const StringTable& strings, const std::string& target, const OpenResult& result) {
    std::string text;
    switch (result.failure) {
    case OpenFailure::None: return {};
    // The texts take their arguments in this order: the target, then the launcher, then the status
    // as a decimal number.
    case OpenFailure::Missing: text = FormatText(strings.Get(kFileMissing), {target}); break;
    case OpenFailure::NoLauncher: text = FormatText(strings.Get(kNoLauncher), {target, result.launcher}); break;
    case OpenFailure::LauncherFailed:
        text = FormatText(strings.Get(LauncherFailureText(result.status)),
                          {target, result.launcher, std::to_string(result.status)});
        break;
    }
    return QString::fromStdString(text);
}

bool OpenAndTell(const StringTable& strings, MessageSeam& messages, QWidget* parent, const OpenPlan& plan) {
    const OpenResult result = RunOpenPlan(plan);
    if (!result.Opened()) messages.Show(parent, OpenFailureText(strings, plan.target, result), MessageIcon::Error);
    return result.Opened();
}

bool OpenAndTell(const StringTable& strings, MessageSeam& messages, QWidget* parent, const std::string& target,
                 OpenTarget kind) {
    // Builds the same plan as OpenWithDesktop, but shows any failure to the user.
    return OpenAndTell(strings, messages, parent, OpenPlan{{kDesktopOpener, target}, target, kind});
}

OpenPlan PlanOpenHelp(const HelpSource& source) {
    const std::string besideProgram = (source.programDir / source.helpText).string();
    // Only a well-formed http(s) address is handed on as one; any other text
    // names a file beside the program. The tray program takes only
    // addresses (any other first argument selects a mode of its own), so a
    // help file opens the desktop's way in every edition.
    const bool web = IsHttpUrl(source.helpText);
    // Release types 2 and 0 differ only in the launcher. For example, release 1 with an address
    // gets the File plan for programDir joined with that text.
    if (web && source.releaseType == 2)
        return OpenPlan{{source.trayProgram.string(), source.helpText}, source.helpText, OpenTarget::Address};
    if (web && source.releaseType == 0)
        return OpenPlan{{source.opener, source.helpText}, source.helpText, OpenTarget::Address};
    return OpenPlan{{source.opener, besideProgram}, besideProgram, OpenTarget::File};
}

void OpenHelp(const StringTable& strings, MessageSeam& messages, QWidget* parent) {
    HelpSource source;
    source.releaseType = ReadReleaseType();
    // At most kHelpChars - 1 characters are kept, for example 259 of a 300-character setting;
    // substr leaves a shorter text whole.
    source.helpText = GetAppIniString("HelpFileName").substr(0, kHelpChars - 1);
    source.programDir = platform::ProgramDir();
    source.trayProgram = GetAppIniFilePath("TrayFileName");
    OpenAndTell(strings, messages, parent, PlanOpenHelp(source));
}

// Takes the strings and the message seam from the services bundle.
void OpenHelp(const DeskServices& services, QWidget* parent) { OpenHelp(services.strings, services.messages, parent); }

}  // namespace care::desk
