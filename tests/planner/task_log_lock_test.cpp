// The log lock: nested opens on one thread, and a holder that dies.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>

#include "task_log_fixture.h"

namespace care::test {
namespace {

// SSDLogOpen then SSDLogClose on another thread; the open's result. While
// the lock is held elsewhere this waits the full 10 s and gives 3004.
int OpenAndCloseOnAnotherThread() {
    return std::async(std::launch::async, [] {
               const int result = SSDLogOpen();
               if (result == 3000) SSDLogClose();
               return result;
           })
        .get();
}

// The same in a child process: its exit status is 0 when the open succeeded.
int OpenAndCloseInAnotherProcess() {
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int result = SSDLogOpen();
        if (result == 3000) SSDLogClose();
        _exit(result == 3000 ? 0 : 1);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A forked child that is killed and reaped when the test leaves, however it
// leaves; it also dies with the test program.
class Child {
public:
    Child() : pid_(fork()) {
        if (pid_ == 0) prctl(PR_SET_PDEATHSIG, SIGKILL);
    }
    ~Child() {
        if (pid_ > 0) Kill();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool IsChild() const { return pid_ == 0; }
    pid_t pid() const { return pid_; }
    // SIGKILL and reap; the wait status.
    int Kill() {
        int status = 0;
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_;
};

// Each open needs its own close; the inner close leaves the log open and
// the outer one lets others in.
TEST_F(TaskLogTest, NestedOpensOnOneThreadPairWithTheirOwnCloses) {
    ASSERT_EQ(SSDLogOpen(), 3000);
    SSDLOG_INFO info = MakeEntry(ListedModel(), "S", 1, 2000, 0);
    ASSERT_EQ(SSDLogCreate(&info), 3000);

    ASSERT_EQ(SSDLogOpen(), 3000) << "the owner opens again at once";
    EXPECT_EQ(SSDLogGetCount(), 1) << "and loads again";
    ASSERT_EQ(SSDLogClose(), 3000);

    EXPECT_EQ(SSDLogGetCount(), 1) << "the outer open still holds the log";
    SSDLOG_INFO got;
    EXPECT_EQ(SSDLogGetItem(0, &got), 3000);
    EXPECT_EQ(SSDLogClose(), 3000);
    EXPECT_EQ(SSDLogGetItem(0, &got), 255);

    EXPECT_EQ(OpenAndCloseOnAnotherThread(), 3000) << "the log is still held after the last close";
    EXPECT_EQ(OpenAndCloseInAnotherProcess(), 0);
}

// A close from a thread that never opened changes nothing for the owner.
TEST_F(TaskLogTest, CloseFromAThreadThatDidNotOpenIsIgnored) {
    ASSERT_EQ(SSDLogOpen(), 3000);
    std::async(std::launch::async, [] { EXPECT_EQ(SSDLogClose(), 3000); }).get();
    EXPECT_EQ(SSDLogGetItem(-1, nullptr), 3001) << "still open for the owner";
    EXPECT_EQ(SSDLogClose(), 3000);
    EXPECT_EQ(SSDLogGetItem(-1, nullptr), 255);
    EXPECT_EQ(OpenAndCloseOnAnotherThread(), 3000);
}

// A reader killed while it holds the log: the next open takes the log over
// (no 3004 while owned) and releases it properly on close.
TEST_F(TaskLogTest, AReaderKilledWhileHoldingTheLogDoesNotBlockTheNextOpen) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    Child reader;
    ASSERT_GE(reader.pid(), 0);
    if (reader.IsChild()) {
        close(ready[0]);
        const int result = SSDLogOpen();
        (void)!write(ready[1], &result, sizeof result);
        if (result != 3000) _exit(1);
        for (;;) pause();  // holds the log until killed
    }
    close(ready[1]);
    int readerResult = 0;
    ASSERT_EQ(read(ready[0], &readerResult, sizeof readerResult), static_cast<ssize_t>(sizeof readerResult));
    close(ready[0]);
    ASSERT_EQ(readerResult, 3000);
    const int status = reader.Kill();
    ASSERT_TRUE(WIFSIGNALED(status));

    ASSERT_EQ(SSDLogOpen(), 3000);
    SSDLOG_INFO info = MakeEntry(ListedModel(), "S", 1, 2000, 0);
    EXPECT_EQ(SSDLogCreate(&info), 3000);
    EXPECT_EQ(SSDLogScan(), 3000);
    EXPECT_EQ(SSDLogGetCount(), 1);
    EXPECT_EQ(SSDLogClose(), 3000);

    EXPECT_EQ(OpenAndCloseInAnotherProcess(), 0) << "the taken-over log was not released";
    EXPECT_EQ(OpenAndCloseOnAnotherThread(), 3000);
}

}  // namespace
}  // namespace care::test
