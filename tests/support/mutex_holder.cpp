/*
 * Test helpers on a named mutex. LockersOf and InQueueOf read its shared ticket state straight
 * from the object file. MutexHolder and MutexVisitor start the care_mutex_holder program with a
 * notice's write end as descriptor 3: the holder waits for its one byte, and the visitor passes
 * its step bytes on.
 */
#include "support/mutex_holder.h"

#include <signal.h>

#include "platform/objects/object_file.h"
#include "support/test_program.h"

namespace care::test {

namespace {

// The holder runs as a program of its own (see holder/mutex_holder_main.cpp)
// with `args`, armed at `stopAt` when it is not empty.
ChildProcess Hold(const std::vector<std::string>& args, const std::string& stopAt, Notice& notice) {
    const auto env = EnvironmentArmedAt(stopAt);
    return StartTestProgram("care_mutex_holder", args, notice.WriteEnd(), &env);
}

}  // namespace

int LockersOf(std::string_view name) {
    // Mapped without holding, so the look keeps nothing alive.
    auto file = platform::OpenObjectFile(name, platform::ObjectKind::Mutex, nullptr, false);
    if (!file) return 0;
    const platform::MutexState& m = file->Header().mutex;
    // Tickets from serving up to next are the holder and its waiters: serving 5 and next 8 give 3.
    return static_cast<int>(m.next.load() - m.serving.load());
}

bool InQueueOf(std::string_view name, int pid) {
    auto file = platform::OpenObjectFile(name, platform::ObjectKind::Mutex, nullptr, false);
    if (!file) return false;
    const platform::MutexState& m = file->Header().mutex;
    // A waiter slot is reused modulo kMutexWaiterSlots, so both its state and its process are read
    // through SlotValue for ticket t before the pid is compared.
    for (uint32_t t = m.serving.load(); t != m.next.load(); ++t) {
        const platform::MutexWaiter& w = m.waiters[t % platform::kMutexWaiterSlots];
        if (platform::SlotValue(w.state.load(), t) && platform::SlotValue(w.process.load(), t) == uint32_t(pid))
            return true;
    }
    return false;
}

MutexHolder MutexHolder::Start(std::string_view name) {
    Notice owned;
    auto child = Hold({std::string(name)}, {}, owned);
    // Waits up to ten seconds for the child's byte; held stays false when none came, and the child
    // is kept either way.
    const bool held = owned.Await(std::chrono::seconds(10));
    return MutexHolder(std::move(child), held);
}

MutexVisitor::MutexVisitor(const std::vector<std::string>& args, const std::string& stopAt)
    : child_(Hold(args, stopAt, steps_)) {}

bool MutexVisitor::Stopped() const { return ProcessState(child_.Pid()) == 'T'; }

void MutexVisitor::Continue() { kill(child_.Pid(), SIGCONT); }

}  // namespace care::test
