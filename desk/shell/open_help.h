// Handing files and addresses to the desktop (the help, the licence text,
// a downloaded installer, a folder) and telling the user when that failed:
// the opener is waited for and its exit status looked at, and a failure is
// shown with the file or address it concerned.
#pragma once

#include <QString>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class QWidget;

namespace care::desk {

class MessageSeam;
class StringTable;
struct DeskServices;

// The desktop's opener of files (by their type) and of web addresses.
inline constexpr const char* kDesktopOpener = "xdg-open";
// Its exit statuses beside 0 (xdg-open(1)): the command line was wrong, a
// file it was given does not exist, a tool it needs (a program for the
// type, a browser) was not found, the action failed. The tray program's
// address mode ends with these too.
inline constexpr int kOpenerSyntaxError = 1, kOpenerFileMissing = 2, kOpenerToolMissing = 3, kOpenerFailed = 4;

// What is opened: a file or a folder has to exist before anything starts.
enum class OpenTarget { Address, File, Folder };

// What to start to open one file, folder or address.
struct OpenPlan {
    std::vector<std::string> argv;   // argv[0] opens it
    std::string target;              // as the user is told it
    OpenTarget kind = OpenTarget::Address;
    bool operator==(const OpenPlan&) const = default;
};

enum class OpenFailure { None, Missing, NoLauncher, LauncherFailed };

struct OpenResult {
    OpenFailure failure = OpenFailure::None;
    int status = 0;                  // the launcher's exit status when it failed
    std::string launcher;            // argv[0] of the plan: what was (or could not be) started
    bool Opened() const { return failure == OpenFailure::None; }
};

// Runs a plan and waits for its launcher.
OpenResult RunOpenPlan(const OpenPlan& plan);

// Opens a file, a folder or an http(s) address the desktop's way (xdg-open).
OpenResult OpenWithDesktop(const std::string& target, OpenTarget kind);

// The message for a failed open, naming what could not be opened and what
// went wrong (an opener's status said in words).
QString OpenFailureText(const StringTable& strings, const std::string& target, const OpenResult& result);

// Opens a file, folder or address and shows the failure, if any, through
// the seam. True when it opened.
bool OpenAndTell(const StringTable& strings, MessageSeam& messages, QWidget* parent, const std::string& target,
                 OpenTarget kind);
bool OpenAndTell(const StringTable& strings, MessageSeam& messages, QWidget* parent, const OpenPlan& plan);

struct HelpSource {
    uint32_t releaseType = 0;
    std::string helpText;                   // [App] HelpFileName
    std::filesystem::path programDir;
    std::filesystem::path trayProgram;      // [App] TrayFileName beside the program
    std::string opener = kDesktopOpener;
};

// How the help opens, by the release type: an http(s) address goes to the
// tray program with release 2 and to the browser with release 0; every
// other text names a file beside the program, opened the desktop's way
// (the tray program takes only addresses: its first argument otherwise
// selects a mode of its own). Other releases always open the file.
OpenPlan PlanOpenHelp(const HelpSource& source);

// Gathers the source from the settings, opens the help and tells the user
// when it could not be opened.
void OpenHelp(const StringTable& strings, MessageSeam& messages, QWidget* parent);
void OpenHelp(const DeskServices& services, QWidget* parent);

}  // namespace care::desk
