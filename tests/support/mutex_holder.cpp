#include "support/mutex_holder.h"

#include "platform/objects/object_file.h"
#include "support/test_program.h"

namespace care::test {

int LockersOf(std::string_view name) {
    // Mapped without holding, so the look keeps nothing alive.
    auto file = platform::OpenObjectFile(name, platform::ObjectKind::Mutex, nullptr, false);
    if (!file) return 0;
    const platform::MutexState& m = file->Header().mutex;
    return static_cast<int>(m.next.load() - m.serving.load());
}

MutexHolder MutexHolder::Start(std::string_view name) {
    // The holder runs as a program of its own (see holder/mutex_holder_main.cpp).
    Notice owned;
    auto child = StartTestProgram("care_mutex_holder", {std::string(name)}, owned.WriteEnd());
    const bool held = owned.Await(std::chrono::seconds(10));
    return MutexHolder(std::move(child), held);
}

}  // namespace care::test
