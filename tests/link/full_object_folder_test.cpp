// The object folder's file system full (a small tmpfs filled up): the
// service refuses to start with a message that says so, and every client
// call, the presence check included, answers 2004 or 255. Nobody dies of
// SIGBUS on a page that could not be allocated.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "link/carelink.h"
#include "link/fresh_process.h"
#include "support/care_root.h"
#include "support/service_process.h"
#include "support/volume_images.h"

namespace care {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A 4 MiB tmpfs on a folder, unmounted when the test ends however it ends.
class SmallTmpfs {
public:
    explicit SmallTmpfs(fs::path where) : where_(std::move(where)) {
        fs::create_directories(where_);
        ok_ = mount("tmpfs", where_.c_str(), "tmpfs", 0, "size=4m,mode=0770") == 0;
    }
    ~SmallTmpfs() {
        if (ok_) umount2(where_.c_str(), MNT_DETACH);
    }
    bool ok() const { return ok_; }

private:
    fs::path where_;
    bool ok_ = false;
};

bool AnswersCleanly(int rc) { return rc == 2004 || rc == 255; }

TEST(FullObjectFolder, TheServiceSaysSoAndClientsAnswerWithoutASignal) {
    if (!test::InFreshProcess()) {
        if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
        test::CareRoot root;
        SmallTmpfs objects(root.Path() / "objects");
        ASSERT_TRUE(objects.ok());
        test::RunTool({"dd", "if=/dev/zero", "of=" + (root.Path() / "objects" / "filler").string(), "bs=64k"});
        // Clients and service run in a fresh process whose library state
        // belongs to this root; a signal there fails the test, not the run.
        EXPECT_EQ(test::RunCurrentTestFresh(), 0);
        return;
    }
    const char* careRoot = std::getenv("CARE_ROOT");
    ASSERT_NE(careRoot, nullptr);
    const fs::path errors = fs::path(careRoot) / "careagent.err";
    const pid_t service = test::ServiceProcess::Spawn(nullptr, errors.c_str());
    ASSERT_GT(service, 0);
    int status = 0;
    ASSERT_TRUE(test::WaitUntil([&] { return waitpid(service, &status, WNOHANG) == service; }, 60s))
        << "the service kept running without its objects";
    EXPECT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_NE(WIFEXITED(status) ? WEXITSTATUS(status) : 0, 0);
    std::ifstream in(errors);
    const std::string message(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(message.find("no space left"), std::string::npos) << message;

    EXPECT_PRED1(AnswersCleanly, SSDSVCIsExist());
    int trimStatus[7] = {};
    EXPECT_PRED1(AnswersCleanly, SSDSVCTrimGetStatus(trimStatus));
}

}  // namespace
}  // namespace care
