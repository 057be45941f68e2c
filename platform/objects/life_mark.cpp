#include "platform/objects/life_mark.h"

#include <linux/futex.h>

#include <cstddef>

namespace care::platform {

bool HoldLifeMark(LifeMark& mark) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return false;
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    const bool made = pthread_mutex_init(&mark.mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    // A fresh robust mutex: the lock puts it on this thread's robust list,
    // which the kernel walks when the thread ends.
    return made && pthread_mutex_lock(&mark.mutex) == 0;
}

void DropLifeMark(LifeMark& mark) { pthread_mutex_unlock(&mark.mutex); }

static_assert(sizeof(decltype(pthread_mutex_t{}.__data.__lock)) == sizeof(uint32_t) &&
                  offsetof(pthread_mutex_t, __data.__lock) == 0,
              "the futex word of a glibc mutex is its first 32 bits");

int32_t LifeMarkHolder(const LifeMark& mark) { return RobustHolder(mark.mutex); }

int32_t RobustHolder(const pthread_mutex_t& m) {
    // glibc keeps the futex word of a mutex in __data.__lock; for a robust
    // mutex it holds the owner's thread id, and the kernel replaces it with
    // FUTEX_OWNER_DIED when that thread ends holding it.
    const uint32_t word = __atomic_load_n(reinterpret_cast<const uint32_t*>(&m.__data.__lock), __ATOMIC_ACQUIRE);
    if (word & FUTEX_OWNER_DIED) return 0;
    return static_cast<int32_t>(word & FUTEX_TID_MASK);
}

}  // namespace care::platform
