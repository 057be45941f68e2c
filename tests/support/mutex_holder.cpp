#include "support/mutex_holder.h"

#include <unistd.h>

#include "platform/objects/named_objects.h"
#include "platform/objects/object_file.h"

namespace care::test {

namespace {

ChildProcess Hold(const std::string& name, Notice& owned) {
    return ChildProcess::Fork([&] {
        // Created unowned and then taken, so an existing mutex is owned too.
        auto mutex = platform::NamedMutex::Create(name, false);
        if (!mutex || mutex->Lock(std::nullopt) != platform::WaitResult::Signaled) return 1;
        owned.Give();
        pause();
        return 0;
    });
}

}  // namespace

int LockersOf(std::string_view name) {
    // Mapped without holding, so the look keeps nothing alive.
    auto file = platform::OpenObjectFile(name, platform::ObjectKind::Mutex, nullptr, false);
    if (!file) return 0;
    const platform::MutexState& m = file->Header().mutex;
    return static_cast<int>(m.next.load() - m.serving.load());
}

MutexHolder MutexHolder::Start(std::string_view name) {
    Notice owned;
    auto child = Hold(std::string(name), owned);
    const bool held = owned.Await(std::chrono::seconds(10));
    return MutexHolder(std::move(child), held);
}

}  // namespace care::test
