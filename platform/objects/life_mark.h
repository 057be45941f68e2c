// A mark in shared memory that one thread holds for as long as it runs. It
// is a robust futex word: the holder's thread id while it runs, cleared by
// the kernel when the thread ends, however it ends (killed, crashed). So
// another process learns with one load, without a system call, whether the
// thread it talked to still runs.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace care::platform {

struct LifeMark {
    pthread_mutex_t mutex;  // robust and process-shared while held
};

// Makes the calling thread the holder; whatever the mark held before (a
// holder that ended) is set up afresh. The memory must stay mapped until
// DropLifeMark or the thread's end. False when it cannot be set up.
bool HoldLifeMark(LifeMark& mark);
// The holder lets go.
void DropLifeMark(LifeMark& mark);
// The thread id of the running holder; 0 when there is none.
int32_t LifeMarkHolder(const LifeMark& mark);

// The thread id that holds the robust, process-shared mutex `m`; 0 when
// nobody does or its holder ended holding it. The kernel marks a dead
// holder's mutexes before anyone can learn of its end otherwise (a join
// returns, its thread id stops naming it), so this is the surest sign.
int32_t RobustHolder(const pthread_mutex_t& m);

}  // namespace care::platform
