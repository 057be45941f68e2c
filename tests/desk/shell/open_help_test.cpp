// How the help opens for each release type, as argument vectors.
#include <gtest/gtest.h>

#include "desk/shell/open_help.h"

namespace care::desk {
namespace {

using Argv = std::vector<std::string>;

TEST(OpenHelp, PlanFollowsTheReleaseType) {
    struct Case {
        uint32_t release;
        std::string help;
        bool trayExists;
        bool hasOpener;
        std::optional<Argv> plan;
    } cases[] = {
        // The tray program takes only web addresses: any other first argument
        // would select one of its own modes.
        {2, "https://help.test/x", true, true, Argv{"/opt/care/carenotifier", "https://help.test/x"}},
        {2, "HTTP://help.test/x", true, true, Argv{"/opt/care/carenotifier", "HTTP://help.test/x"}},
        {2, "Remove.html", true, true, std::nullopt},
        {2, "help.html", true, true, std::nullopt},
        {2, "https://help.test/x", false, true, std::nullopt},
        {2, "", true, true, std::nullopt},
        {1, "help.html", false, false, Argv{"xdg-open", "/opt/care/help.html"}},
        {7, "help.html", false, false, Argv{"xdg-open", "/opt/care/help.html"}},
        {0, "Http://help.test/x", false, true, Argv{"/usr/bin/xdg-open", "Http://help.test/x"}},
        {0, "help.html", false, true, Argv{"/usr/bin/xdg-open", "/opt/care/help.html"}},
        {0, "-x.html", false, true, Argv{"/usr/bin/xdg-open", "/opt/care/-x.html"}},
        {0, "help.html", false, false, std::nullopt},
        {0, "", false, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.release) + " " + c.help);
        HelpSource source;
        source.releaseType = c.release;
        source.helpText = c.help;
        source.programDir = "/opt/care";
        source.trayProgram = "/opt/care/carenotifier";
        source.trayExists = c.trayExists;
        if (c.hasOpener) source.httpOpener = "/usr/bin/xdg-open";
        source.fileOpener = "xdg-open";
        EXPECT_EQ(PlanOpenHelp(source), c.plan);
    }
}

}  // namespace
}  // namespace care::desk
