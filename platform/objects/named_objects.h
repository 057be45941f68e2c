// Named kernel-style objects shared between processes: events, mutexes,
// semaphores and shared memory blocks, with the lifetime of the originals
// (an object exists while some process holds a handle to it).
//
// Each object is one small file in the object namespace directory
// (ObjectDir()), mapped shared. Every handle holds a shared OFD lock on its
// file; a creator that can take the lock exclusively knows every earlier
// holder is gone and starts the object afresh in a new file. Waits are timed on
// CLOCK_MONOTONIC.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace care::platform {

enum class WaitResult { Signaled, Timeout, Abandoned, Failed };

// Why a Create or Open failed (or that Create found an existing object).
// InvalidName: empty, or too long for the object namespace.
// NoSpace: the object folder's file system is full.
enum class ObjectError { None, NotFound, AccessDenied, WrongKind, InvalidName, NoSpace, Failed };

// A timeout of std::nullopt waits forever.
using Timeout = std::optional<std::chrono::milliseconds>;

struct ObjectFile;  // the mapped file behind a handle (private)

// Turns of a mutex (NamedMutex::SetTurns).
struct MutexTurns {
    uint32_t locks = 1;
    int64_t longestNs = 0;
    uint32_t holdLimitMs = 0;   // NamedMutex::SetHoldLimit; 0: none
};

class NamedEvent {
public:
    NamedEvent() = default;
    NamedEvent(NamedEvent&&) noexcept;
    NamedEvent& operator=(NamedEvent&&) noexcept;
    ~NamedEvent();

    // Creates the event, or opens it when it already exists (then `existed`
    // is set and the reset mode and state of the existing object stay).
    static std::optional<NamedEvent> Create(std::string_view name, bool manualReset, bool initialState,
                                            bool* existed = nullptr, ObjectError* error = nullptr);
    // Opens an existing event; never creates one.
    static std::optional<NamedEvent> Open(std::string_view name, ObjectError* error = nullptr);
    // Opens an existing event without holding it: the event still ends when
    // its last holder closes, which StillExists() then reports. For a process
    // that keeps a handle to another process's object across calls.
    static std::optional<NamedEvent> Watch(std::string_view name, ObjectError* error = nullptr);
    // False once every holder has closed (or died); a watching handle then
    // refers to nothing and is re-opened by name. One system call.
    bool StillExists() const;

    bool Set();
    bool Reset();
    WaitResult Wait(Timeout timeout);
    explicit operator bool() const { return file_ != nullptr; }

private:
    std::unique_ptr<ObjectFile> file_;
    explicit NamedEvent(std::unique_ptr<ObjectFile> f);
};

// Recursive, process-shared mutex owned by a thread. When the owning thread
// dies the next locker gets WaitResult::Abandoned and owns the mutex.
// Lockers are served in the order they arrive; one that dies or times out
// while waiting gives up its place.
class NamedMutex {
public:
    NamedMutex() = default;
    NamedMutex(NamedMutex&&) noexcept;
    NamedMutex& operator=(NamedMutex&&) noexcept;
    ~NamedMutex();

    static std::optional<NamedMutex> Create(std::string_view name, bool initialOwner, bool* existed = nullptr,
                                            ObjectError* error = nullptr);
    static std::optional<NamedMutex> Open(std::string_view name, ObjectError* error = nullptr);

    // Signaled or Abandoned both mean the calling thread now owns the mutex.
    WaitResult Lock(Timeout timeout);
    // False when the calling thread does not own the mutex.
    bool Unlock();
    explicit operator bool() const { return file_ != nullptr; }

    // Locks through this handle hold the mutex in turns of up to `locks`
    // locks and `longest` (1 lock, the default: strictly in arrival order).
    // A thread that locks again within its turn goes first; the turn passes
    // after its last lock, at its time limit, or when the thread lets go
    // and does not come back within the time limit. Arrival order holds
    // from turn to turn, and a hand-over to a sleeping waiter costs a
    // wake-up once per turn, ahead of time, rather than once per lock.
    void SetTurns(uint32_t locks, std::chrono::microseconds longest);

    // Locks through this handle may be taken away: a thread at the head of
    // the queue that has made no progress for `limit` (its turn came, it
    // took it, locked again or let go) is taken for stuck (a stopped
    // process, say), and a waiter passes its turn to the next in line, who
    // owns the mutex from then on. A stuck owner's later Unlock returns
    // false and only lets go of what it still held; a thread stuck before it
    // owned or after it let go finds its turn gone when it goes on, lets go
    // of what it took and queues again (within its Lock's timeout). For a
    // mutex whose holders' work is bounded by the same limit and stays safe
    // when one of them outlives its turn.
    void SetHoldLimit(std::chrono::milliseconds limit);   // up to 6 days

    // True when, at the moment of the look, nobody owns the mutex, waits for
    // it or keeps a turn of it. Writes nothing: for a caller that only needs
    // to come after any present holder, a free mutex needs no lock.
    bool LooksFree() const;

private:
    std::unique_ptr<ObjectFile> file_;
    MutexTurns turns_;
    // The stop points of this handle's locks: "<name>/drawn" (a ticket
    // drawn, before it is registered), "<name>/arrived" (the turn came,
    // before the owner is stored) and "<name>/releasing" (the owner
    // cleared, before the turn is passed on); made once, locks are hot.
    std::array<std::string, 3> points_;
    NamedMutex(std::unique_ptr<ObjectFile> f, std::string_view name);
};

class NamedSemaphore {
public:
    NamedSemaphore() = default;
    NamedSemaphore(NamedSemaphore&&) noexcept;
    NamedSemaphore& operator=(NamedSemaphore&&) noexcept;
    ~NamedSemaphore();

    static std::optional<NamedSemaphore> Create(std::string_view name, int32_t initialCount, int32_t maximumCount,
                                                bool* existed = nullptr, ObjectError* error = nullptr);
    static std::optional<NamedSemaphore> Open(std::string_view name, ObjectError* error = nullptr);

    WaitResult Wait(Timeout timeout);
    // False when the count would pass the maximum (nothing released then).
    bool Release(int32_t count = 1, int32_t* previous = nullptr);
    explicit operator bool() const { return file_ != nullptr; }

private:
    std::unique_ptr<ObjectFile> file_;
    explicit NamedSemaphore(std::unique_ptr<ObjectFile> f);
};

// A block of shared memory of fixed size, zero-filled when created.
class NamedMapping {
public:
    NamedMapping() = default;
    NamedMapping(NamedMapping&&) noexcept;
    NamedMapping& operator=(NamedMapping&&) noexcept;
    ~NamedMapping();

    static std::optional<NamedMapping> Create(std::string_view name, std::size_t size, bool* existed = nullptr,
                                              ObjectError* error = nullptr);
    static std::optional<NamedMapping> Open(std::string_view name, ObjectError* error = nullptr);

    std::span<std::byte> Bytes() const;
    explicit operator bool() const { return file_ != nullptr; }

private:
    std::unique_ptr<ObjectFile> file_;
    explicit NamedMapping(std::unique_ptr<ObjectFile> f);
};

// What a look at the namespace says of an object: held by a live process,
// absent (no namespace, no file, or a stale file), or unknown when the
// namespace or the file could not be looked at or the name is not one an
// object can have. A caller that must not act while the object exists
// takes Unknown as Live.
enum class ObjectPresence { Absent, Live, Unknown };

// Looks only: creates nothing.
ObjectPresence ProbeNamedObject(std::string_view name);

// True when some live process is known to hold an object of that name
// (ProbeNamedObject says Live). Creates nothing.
bool NamedObjectExists(std::string_view name);

// False only when the object is known to be absent: the probe of callers
// that must hold back while the object may exist. Creates nothing.
bool NamedObjectMayExist(std::string_view name);

}  // namespace care::platform
