#include "support/mutex_holder.h"

#include <unistd.h>

#include "platform/objects/named_objects.h"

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

MutexHolder MutexHolder::Start(std::string_view name) {
    Notice owned;
    auto child = Hold(std::string(name), owned);
    const bool held = owned.Await(std::chrono::seconds(10));
    return MutexHolder(std::move(child), held);
}

}  // namespace care::test
