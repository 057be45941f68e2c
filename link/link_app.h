// The client library's application object and the request exchange.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "common/request_block.h"
#include "common/service_presence.h"
#include "platform/objects/kept_handle.h"
#include "platform/objects/named_objects.h"
#include "platform/objects/spin_wait.h"
#include "platform/objects/wait_bound.h"

namespace care::link {

inline constexpr std::chrono::milliseconds kAnswerTimeout = kClientCallLimit;

// The time limit of one exported call, from its start: its trace points,
// its wait for the client mutex and its exchange all take from it, so the
// call ends within it whatever another process holds.
// It is also the bound of the platform's waits on the object namespace
// made for the call (opening the service's objects and the client mutex,
// probing the doorbell).
class CallTimer {
public:
    explicit CallTimer(std::chrono::milliseconds limit = kAnswerTimeout);
    CallTimer(const CallTimer&) = delete;
    CallTimer& operator=(const CallTimer&) = delete;
    std::chrono::steady_clock::time_point End() const { return bound_.Deadline(); }

private:
    platform::WaitBound bound_;
};

class CZelSSDCtrlApp {
public:
    // The library's one object, built on first use (library load).
    static CZelSSDCtrlApp& Instance();

    // Takes the client mutex "Global\ZelSVCcMutex"; a mutex left by a dead
    // client is taken over. The wait is bounded by `limit`, the call's time
    // limit unless told otherwise (a client stopped while holding the mutex
    // holds nobody back longer), and by what is left of a running
    // CallTimer; this thread's exchanges until the unlock get only what is
    // left of it. The mutex is opened (or created) at the first call that
    // can: one that could not (another process held the object namespace
    // past its time) runs without it, and the next call tries again.
    bool LockClient(std::chrono::milliseconds limit = kAnswerTimeout);
    void UnlockClient();
    bool HasClientMutex() const { return clientMutex_.Made(); }

    // Carries `size` bytes of `record` to the service and the answer back.
    // 2000 (the service's result is then in nStatus), 2004 service absent,
    // 255 no answer in time, an answer lost (torn), a request refused as
    // torn twice (it is sent once more after the first), or a size the
    // block cannot hold. Only the bytes the service wrote are copied back.
    int Exchange(void* record, std::size_t size, std::chrono::milliseconds timeout = kAnswerTimeout);
    // The same with the record given in pieces, written straight into the
    // block one after another up to `size` bytes (zeros after the last
    // piece), and only the first `answerSize` bytes of the answer copied to
    // `answer`: a large request whose answer is its header is not copied
    // through a record of its own on the way in nor carried back whole.
    int Exchange(std::span<const std::span<const std::byte>> parts, std::size_t size, void* answer,
                 std::size_t answerSize, std::chrono::milliseconds timeout = kAnswerTimeout);

private:
    CZelSSDCtrlApp();

    // The service's objects, opened once and kept while the service that
    // made them runs: the doorbell is watched (not held, so a dead service's
    // doorbell really goes), the block and the answer event are held.
    struct ServiceObjects {
        std::string serviceName;
        platform::NamedEvent doorbell;
        platform::NamedEvent answer;
        platform::NamedMapping block;
        // The worker found serving when the objects were last found good
        // (its thread id, 0: none, and its start count in the block).
        int32_t worker = 0;
        uint64_t workerStart = 0;
    };
    // The objects of the running service, re-opened when it was re-created;
    // null when it does not run. While the worker found serving before
    // still serves, this makes no system call.
    ServiceObjects* Connect();
    // One exchange of the request in the block, from the claim to the
    // answer; kTorn (in the .cpp) when the service refused it untouched.
    int Attempt(ServiceObjects& objects, std::span<const std::span<const std::byte>> parts, std::size_t size,
                void* answer, std::size_t answerSize, std::chrono::steady_clock::time_point deadline);
    // The next Connect looks the service up again.
    void Distrust() {
        if (objects_) objects_->worker = 0;
    }

    // The client mutex, once opened; null when it cannot be by `deadline`.
    platform::NamedMutex* ClientMutex(std::chrono::steady_clock::time_point deadline);

    platform::KeptHandle<platform::NamedMutex> clientMutex_;
    platform::Spinner answerSpin_;   // under objectsMutex_
    std::timed_mutex objectsMutex_;  // threads of this process share the cache
    std::optional<ServiceObjects> objects_;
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
    // The mutex exists and stayed held by another client for the whole
    // time limit.
    bool timedOut() const { return !locked_ && CZelSSDCtrlApp::Instance().HasClientMutex(); }

private:
    bool locked_;
};

}  // namespace care::link
