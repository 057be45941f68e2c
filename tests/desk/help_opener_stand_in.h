// A stand-in file opener first on PATH that notes every help it is asked to
// open, under release type 1 (the help is a file beside the program, handed
// to the opener). Needs a private CARE_ROOT; PATH comes back when it ends.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <stdlib.h>

#include "common/app_settings.h"
#include "desk/desk_test_app.h"
#include "platform/settings/registry.h"

namespace care::desk::test {

class HelpOpenerStandIn {
public:
    explicit HelpOpenerStandIn(const std::filesystem::path& folder) : noted_(folder / "help-opened.txt") {
        const std::filesystem::path tools = folder / "help-tools";
        std::filesystem::create_directories(tools);
        std::ofstream(tools / "xdg-open") << "#!/bin/sh\necho \"$@\" >> '" << noted_.string() << "'\n";
        std::filesystem::permissions(tools / "xdg-open", std::filesystem::perms::owner_all);
        if (const char* path = getenv("PATH")) oldPath_ = path;
        setenv("PATH", (tools.string() + ":" + oldPath_).c_str(), 1);
        platform::RegSet(platform::Hive::LocalMachine, GetAppRegKey(), "ReleaseType", platform::RegValue::Dword(1));
    }
    ~HelpOpenerStandIn() { setenv("PATH", oldPath_.c_str(), 1); }

    // Waits until the opener was started and says what it was given.
    std::string WaitForOpen() const {
        std::string text;
        ProcessEventsUntil([&] {
            std::ifstream in(noted_);
            std::stringstream s;
            s << in.rdbuf();
            text = s.str();
            return !text.empty();
        });
        return text;
    }

private:
    std::filesystem::path noted_;
    std::string oldPath_;
};

}  // namespace care::desk::test
