// Starting programs by argument vector, the firewall no-op, and the
// restart call with its reboot faked.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/language_library.h"
#include "common/process_helpers.h"

namespace care {
namespace {

namespace fs = std::filesystem;

TEST(RunProgramAndWait, ArgumentsArriveUntouchedAndTheCallWaits) {
    std::string tmpl = (fs::temp_directory_path() / "careproc.XXXXXX").string();
    const fs::path dir = mkdtemp(tmpl.data());
    const fs::path out = dir / "args";
    // The child sleeps before writing: the file is whole only if the call waited.
    const std::vector<std::string> argv = {"sh", "-c", "sleep 0.3; printf '%s\\n' \"$@\" > \"$0\"", out.string(),
                                           "two words", "\"; touch " + (dir / "injected").string() + "; \"", "$HOME"};
    EXPECT_TRUE(RunProgramAndWait(argv));
    std::ifstream in(out);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), "two words\n" + argv[5] + "\n$HOME\n");
    EXPECT_FALSE(fs::exists(dir / "injected"));
    fs::remove_all(dir);

    EXPECT_FALSE(RunProgramAndWait({"/nonexistent/program"}));
    EXPECT_FALSE(RunProgramAndWait({}));
}

TEST(ProcessHelpers, FirewallIsANoOpAndRestartUsesTheGivenReboot) {
    EXPECT_FALSE(IsFirewallCommandAvailable());
    EXPECT_FALSE(AddFirewallException());
    int reboots = 0;
    EXPECT_TRUE(RestartSystem([&] {
        ++reboots;
        return false;
    }));
    EXPECT_EQ(reboots, 1);
}

TEST(LoadLanguageDll, FindsTheFileBesideTheProgramOnly) {
    const fs::path program = fs::read_symlink("/proc/self/exe");
    const fs::path lng = fs::path(program).replace_extension(".lng");
    fs::remove(lng);
    EXPECT_EQ(LoadLanguageDll(), std::nullopt);
    std::ofstream(lng) << "3160\tJPN\n";
    EXPECT_EQ(LoadLanguageDll(), lng);
    fs::remove(lng);
}

}  // namespace
}  // namespace care
