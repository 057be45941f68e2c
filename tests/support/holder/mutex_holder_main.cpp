// care_mutex_holder NAME: takes the named mutex, says so by writing a byte
// to descriptor 3, and holds it until killed (the mutex is then abandoned).
// A program of its own, started by fork and exec: a forked copy of a test
// process that has other threads may find a lock of the allocator held by
// a thread that did not come along, and wait for it forever.
#include <unistd.h>

#include "platform/objects/named_objects.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    auto mutex = care::platform::NamedMutex::Create(argv[1], false);
    if (!mutex || mutex->Lock(std::nullopt) != care::platform::WaitResult::Signaled) return 1;
    const char c = 1;
    if (write(3, &c, 1) != 1) return 1;
    for (;;) pause();
}
