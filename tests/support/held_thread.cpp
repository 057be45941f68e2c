/*
 * Seizes one thread with ptrace, interrupts it and waits for its stop. It keeps the ids only while
 * it holds the thread, and Release detaches it and clears tid_ so that later calls do nothing.
 */
#include "support/held_thread.h"

#include <sys/ptrace.h>
#include <sys/wait.h>

#include <cerrno>

namespace care::test {

HeldThread::HeldThread(pid_t pid, pid_t tid) {
    if (ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0) return;
    pid_ = pid;
    tid_ = tid;
    int status = 0;
    pid_t got = -1;
    if (ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) == 0) {
        while ((got = waitpid(tid, &status, __WALL)) < 0 && errno == EINTR) {
        }
    }
    // A failed interrupt leaves got at -1, so the thread is let go here too.
    if (got != tid || !WIFSTOPPED(status)) Release();
}

void HeldThread::Release() {
    if (tid_ <= 0) return;
    if (ptrace(PTRACE_DETACH, tid_, nullptr, nullptr) != 0 && tid_ != pid_) {
        int status = 0;
        while (waitpid(tid_, &status, __WALL) < 0 && errno == EINTR) {
        }
    }
    tid_ = 0;
}

}  // namespace care::test
