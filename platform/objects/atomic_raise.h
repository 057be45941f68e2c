// Raising a shared value that only ever moves up (a time, an extent) from
// several threads or processes at once.
#pragma once

#include <atomic>

namespace care::platform {

// Raises `field` to `value` unless it is that high already.
template <class T>
void RaiseTo(std::atomic<T>& field, T value) {
    T seen = field.load();
    while (seen < value && !field.compare_exchange_weak(seen, value)) {
    }
}

}  // namespace care::platform
