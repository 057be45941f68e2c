// The help of caredesk: how it is opened depends on the release type.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace care::desk {

struct HelpSource {
    uint32_t releaseType = 0;
    std::string helpText;                   // [App] HelpFileName
    std::filesystem::path programDir;
    std::filesystem::path trayProgram;      // [App] TrayFileName beside the program
    bool trayExists = false;
    std::optional<std::string> httpOpener;  // program that opens http addresses
    std::string fileOpener;                 // program that opens a file by its type
};

// The command to start, as an argument vector; nothing when no help opens.
// Release 2 hands the help to the tray program, which takes only an http(s)
// address (its first argument otherwise selects a mode of its own); release 0
// opens an http address in the browser, or the file beside the program;
// other releases open the file beside the program.
std::optional<std::vector<std::string>> PlanOpenHelp(const HelpSource& source);

// Gathers the source from the settings and starts the plan, without waiting.
// A failed start shows nothing.
void OpenHelp();

}  // namespace care::desk
