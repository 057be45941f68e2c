// The client library's application object and the request exchange.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "common/service_presence.h"
#include "platform/objects/named_objects.h"

namespace care::link {

inline constexpr std::chrono::milliseconds kAnswerTimeout{30000};

class CZelSSDCtrlApp {
public:
    // The library's one object, built on first use (library load).
    static CZelSSDCtrlApp& Instance();

    // Takes the client mutex "Global\ZelSVCcMutex" without a time limit; a
    // mutex left by a dead client is taken over.
    bool LockClient();
    void UnlockClient();

    // Carries `size` bytes of `record` to the service and the answer back.
    // 2000 (the service's result is then in nStatus), 2004 service absent,
    // 255 no answer in time or a size the block cannot hold.
    int Exchange(void* record, std::size_t size, std::chrono::milliseconds timeout = kAnswerTimeout);

private:
    CZelSSDCtrlApp();
    std::optional<platform::NamedMutex> clientMutex_;
};

using care::IsServiceRunning;

// Holds the client mutex for one call.
class ClientLock {
public:
    ClientLock() : locked_(CZelSSDCtrlApp::Instance().LockClient()) {}
    ~ClientLock() {
        if (locked_) CZelSSDCtrlApp::Instance().UnlockClient();
    }
    ClientLock(const ClientLock&) = delete;
    ClientLock& operator=(const ClientLock&) = delete;

private:
    bool locked_;
};

}  // namespace care::link
