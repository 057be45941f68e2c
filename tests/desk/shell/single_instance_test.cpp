// Two real caredesk processes over a running service: the second hands over
// to the first and ends; a crashed instance's lock does not keep the next
// one out.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QLockFile>

#include "desk/desk_test_app.h"
#include "desk/shell/single_instance.h"
#include "support/care_root.h"
#include "support/service_process.h"

extern char** environ;

namespace care::desk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kInstanceName[] = "SSDCareDeskInstance";   // [App] AppMutex of the shipped settings

class Caredesk {
public:
    Caredesk() {
        const std::string program = std::string(CARE_BIN_DIR) + "/caredesk";
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    }
    ~Caredesk() {
        if (pid_ > 0) Kill();
    }
    // The exit status when it ends within `limit`; -1 otherwise.
    int WaitFor(std::chrono::milliseconds limit) {
        for (auto waited = 0ms; waited < limit; waited += 20ms) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
    bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    void Kill() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

class SingleInstance : public ::testing::Test {
protected:
    SingleInstance() {
        std::string tmpl = (fs::temp_directory_path() / "careruntime.XXXXXX").string();
        runtime_ = mkdtemp(tmpl.data());
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // caredesk opens its window only where the service runs; this one
    // serves no drive at all.
    void SetUp() override {
        std::ofstream(root_.Path() / "vdrives.ini") << "[VirtualDrives]\nRealDrives=0\n";
        ASSERT_TRUE(service_.Start());
    }
    ~SingleInstance() override {
        unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(runtime_);
    }
    // Waits until an instance answers on the socket.
    static bool AwaitListening() {
        for (int i = 0; i < 1000; ++i) {
            if (BringRunningInstanceToFront(kInstanceName)) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    fs::path runtime_;
    care::test::CareRoot root_;
    care::test::ServiceProcess service_;
};

TEST_F(SingleInstance, SecondStartActivatesTheFirstAndEnds) {
    EXPECT_FALSE(BringRunningInstanceToFront(kInstanceName));
    Caredesk first;
    ASSERT_TRUE(AwaitListening());
    EXPECT_TRUE(fs::exists(runtime_ / "SSDCareDeskInstance.lock"));

    // Without an answer the second would stop at message 530; it ends at once
    // only when the first instance said it came to the front.
    Caredesk second;
    EXPECT_EQ(second.WaitFor(30s), 0);
    EXPECT_TRUE(first.Running());
}


// The check leaves the lock free for the main window to take; a holder that
// does not answer is another user's instance.
TEST_F(SingleInstance, CheckPassesWhenFreeAndWarnsWhenNobodyAnswers) {
    StringTable strings;
    strings.Merge("530\tAnother user is now using this program.\n");
    desk::test::RecordingSeam seam;
    EXPECT_TRUE(CheckSingleInstance(strings, seam));
    EXPECT_TRUE(seam.shown.empty());

    QLockFile silent(InstanceLockPath(kInstanceName));
    ASSERT_TRUE(silent.tryLock(0)) << "the check must not keep the lock";
    EXPECT_FALSE(CheckSingleInstance(strings, seam));
    ASSERT_EQ(seam.shown.size(), 1u);
    EXPECT_EQ(seam.shown[0], "Another user is now using this program.");
}

TEST_F(SingleInstance, LockOfACrashedInstanceIsTakenOver) {
    {
        Caredesk crashed;
        ASSERT_TRUE(AwaitListening());
        crashed.Kill();
    }
    EXPECT_FALSE(BringRunningInstanceToFront(kInstanceName));
    Caredesk next;
    ASSERT_TRUE(AwaitListening());
    EXPECT_TRUE(next.Running());
}

}  // namespace
}  // namespace care::desk
