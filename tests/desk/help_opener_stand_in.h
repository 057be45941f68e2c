// The desktop's opener stood in for (desk/shell/stand_in_opener.h) under
// release type 1, where the help is a file beside the program handed to
// the opener. Needs a private CARE_ROOT; PATH comes back when it ends.
#pragma once

#include <filesystem>
#include <string>

#include "common/app_settings.h"
#include "desk/shell/stand_in_opener.h"
#include "platform/settings/registry.h"

namespace care::desk::test {

class HelpOpenerStandIn {
public:
    explicit HelpOpenerStandIn(const std::filesystem::path& /*folder*/) : opener_(0) {
        platform::RegSet(platform::Hive::LocalMachine, GetAppRegKey(), "ReleaseType", platform::RegValue::Dword(1));
    }

    // What the opener was given: the help is opened, and its opener waited
    // for, before the key's handler returns.
    std::string WaitForOpen() const { return opener_.Opened(); }

private:
    StandInOpener opener_;
};

}  // namespace care::desk::test
