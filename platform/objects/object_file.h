// The file behind a named object: the layout of its shared header, and
// creating, opening and probing it in the object namespace directory.
//
// Lifetime: every handle holds a shared OFD lock on the file. A creator that
// can take the lock exclusively knows no live process holds the object and
// replaces the file with a fresh one; an opener that would get it
// exclusively reports NotFound instead. An unheld handle maps the file
// without a lock: it sees the object end, but never keeps it alive.
// Create, open, probe and last close are serialised by an flock on the
// namespace lock file, so their lock tests never race. That lock is waited
// for within bounds (namespace_lock.h: the calling thread's WaitBound, a
// holder stopped in it fails them, as Failed or Unknown, after a moment),
// never without end.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/objects/named_objects.h"

namespace care::platform {

enum class ObjectKind : uint32_t { Event = 1, Mutex = 2, Semaphore = 3, Mapping = 4 };

struct EventState {
    // Bit 0: signalled. Bits 1-31 count the Set calls, so a manual-reset
    // waiter woken by a Set returns even when a Reset follows at once.
    std::atomic<uint32_t> word;
    uint32_t manualReset;
    // Waiters asleep on `word`: a Set with none makes no system call (the
    // other side of the request road usually watches the block instead).
    std::atomic<uint32_t> sleepers;
};

struct SemaphoreState {
    std::atomic<uint32_t> count;
    uint32_t maximum;
};

// One locker in the arrival queue of a mutex, and while it owns the mutex
// the owner's own state. Each word is a SlotWord: the ticket it was written
// for and a 31-bit value. A thread writes only by compare-and-swap on a word
// of its own ticket (registering: of an earlier one), and a reader takes a
// value only under the ticket it asks about, so a thread stopped anywhere
// that wakes after its slot passed to a later ticket writes nothing there.
// A ticket kMutexWaiterSlots later takes the slot over only once the ticket
// registered there has left the queue; `state` is written last.
struct MutexWaiter {
    std::atomic<uint64_t> process;   // its process id
    std::atomic<uint64_t> thread;    // its thread id
    std::atomic<uint64_t> depth;     // recursion count of its ownership
    std::atomic<uint64_t> lockedAt;  // the handle it owns through (ObjectFile::id, in its process)
    // Its hold limit in ms (NamedMutex::SetHoldLimit; 0: none) and whether it
    // gave up waiting (timed out) or sleeps on the futex (else it runs or
    // spins: only a sleeper needs a wake-up when its turn comes).
    std::atomic<uint64_t> state;
};

inline constexpr uint32_t kSlotWritten = 0x8000'0000u;
inline constexpr uint32_t kWaiterLeft = 0x4000'0000u;
inline constexpr uint32_t kWaiterSleeping = 0x2000'0000u;
inline constexpr uint32_t kWaiterLimitMask = 0x1FFF'FFFFu;   // hold limits up to 6 days

inline constexpr uint64_t SlotWord(uint32_t ticket, uint32_t value) {
    return uint64_t{ticket} << 32 | kSlotWritten | (value & ~kSlotWritten);
}
inline constexpr bool SlotWritten(uint64_t word) { return (static_cast<uint32_t>(word) & kSlotWritten) != 0; }
inline constexpr uint32_t SlotTicket(uint64_t word) { return static_cast<uint32_t>(word >> 32); }
// The value `word` holds for `ticket`; none when it was written for another
// ticket, or never.
inline constexpr std::optional<uint32_t> SlotValue(uint64_t word, uint32_t ticket) {
    if (!SlotWritten(word) || SlotTicket(word) != ticket) return std::nullopt;
    return static_cast<uint32_t>(word) & ~kSlotWritten;
}

inline constexpr uint32_t kMutexWaiterSlots = 96;

// Invariants of a mutex's state:
// - The head of the queue is the ticket `serving`; only its holder may own
//   the mutex, and `owner` (ticket + 1 << 32 | holder) says what became of
//   that turn: an older ticket's word means not claimed yet; the head's
//   ticket with a thread id (bit 31: bare, see below) owned; with 0 let go
//   and not passed on (or kept between locks, `linger`); with
//   kMutexPassedOver taken away. The holder claims the turn, lets it go and
//   takes it back by compare-and-swap on `owner`, and the turn is taken away
//   only by compare-and-swap on it, so of a holder and a waiter that passes
//   it over exactly one wins, and a holder that lost finds out at its next
//   step.
// - `serving` moves on only from the head: by its holder after letting go, by
//   a waiter that ends a turn kept past its time, skips a holder that died or
//   gave up, or passes over a holder that made no progress for the hold limit
//   it locks with. A turn taken away is marked in `owner` before `serving`
//   moves, and its holder's later compare-and-swaps on either fail; only the
//   turn of an owner that died in it passes on as it stands, so that the
//   next owner hears Abandoned.
// - `progressNs` is the head's last progress: its turn came, it claimed it
//   or locked again (one that let go and did not pass the turn on is judged
//   by its last lock). It only moves forward, so a thread that read the
//   clock before it was stopped cannot make a live owner look stuck.
// - The pthread mutex is held by the owner unless the owner is bare; it may
//   also be held by threads that lost their turn: a deposed owner, named in
//   `deposed` until it lets go on its later unlocks, and a holder stopped
//   between taking it and claiming its turn or between letting go of the
//   turn and unlocking it, which unlocks what it took when it wakes. So a
//   head that finds it busy is bare: it owns by its turn alone.
// - A thread's depth and the handle it locked through live in its own
//   ticket's waiter slot.
// - Turns of many locks (`turnOf` and the fields after it) only pace the
//   hand-overs: they never decide who owns the mutex.
inline constexpr uint32_t kMutexPassedOver = 0x7FFF'FFFF;

struct MutexState {
    pthread_mutex_t mutex;  // robust, recursive, process-shared
    // Kept beside the pthread mutex because ownership must be known when a
    // handle closes: glibc's robust list of the owning thread points into the
    // mapping it locked through (the owner slot's lockedAt), which must not be
    // unmapped then.
    std::atomic<uint64_t> owner;      // see above; 0: never locked
    std::atomic<uint32_t> closedWhileOwned;  // the next locker hears Abandoned
    // Lockers are served in the order they arrive: each draws a ticket from
    // `next` and owns the mutex when `serving` reaches it. A waiter whose
    // thread died, or who gave up, is skipped by whoever sees it at the
    // head; an owner that died is skipped the same way, and the next one then
    // finds the pthread mutex abandoned.
    std::atomic<uint32_t> next;
    std::atomic<uint32_t> serving;  // futex word; waiters sleep on bit ticket % 32
    // Turns (NamedMutex::SetTurns): the owner that took ticket `turnOf` may
    // lock again without queueing until its turn has had its locks
    // (`turnLocks`) or reached `turnEndNs`, or the next in line asked for it
    // (`handOver`). A few locks before the end it tells the next in line
    // (`closing`), which then watches for the turn instead of sleeping. An
    // owner that lets go within its turn while others wait keeps the turn
    // (`linger`) and takes it back on its next lock; the one that clears
    // `linger` (the owner taking it back, or a waiter once the turn is
    // closing or over) decides where the turn goes. Each of `closing` and
    // `handOver` holds the ticket + 1 of the turn it speaks of.
    std::atomic<uint32_t> turnOf;
    std::atomic<uint32_t> turnLocks;
    std::atomic<int64_t> turnEndNs;  // 0: the owner takes no turns
    std::atomic<int64_t> turnLongestNs;  // the owner's time limit of a turn
    std::atomic<uint64_t> linger;    // ticket << 32 | thread id; 0: none
    std::atomic<uint32_t> closing;
    std::atomic<uint32_t> handOver;
    // Hold limit (NamedMutex::SetHoldLimit): a head that has made no
    // progress for its limit is stuck (stopped, say), and a waiter takes its
    // turn away and passes it on. A deposed owner may still hold the pthread
    // mutex: `deposed` then names it (thread id, and its recursion depth
    // << 32) until it lets go.
    std::atomic<int64_t> progressNs;
    std::atomic<uint64_t> deposed;
    MutexWaiter waiters[kMutexWaiterSlots];  // by ticket % kMutexWaiterSlots
};

struct ObjectHeader {
    uint32_t magic;  // written last, once the object is initialised
    uint32_t version;
    uint32_t kind;  // ObjectKind
    uint32_t reserved;
    uint64_t dataSize;  // bytes of a mapping, from the second page on
    EventState event;
    SemaphoreState semaphore;
    alignas(64) MutexState mutex;
};

struct ObjectFile {
    // This handle among the handles of this process (never 0): the owner of
    // a mutex names the handle it locked through (MutexWaiter::lockedAt).
    const uint32_t id;
    int fd = -1;
    std::byte* base = nullptr;  // the whole file, mapped shared
    std::size_t length = 0;
    std::filesystem::path dir;
    std::string fileName;
    // Set when a thread of this process still owns a mutex through this
    // mapping: the mapping then stays until the process ends.
    bool keepMapped = false;
    // Set once the object is fully open: the last holder to close removes
    // the file (a failed open leaves it to the next creator).
    bool removeIfLast = false;

    ObjectFile();
    ObjectFile(const ObjectFile&) = delete;
    ObjectFile& operator=(const ObjectFile&) = delete;
    // Unmaps and closes (dropping the shared lock); the last holder also
    // removes the file.
    ~ObjectFile();

    ObjectHeader& Header() const { return *reinterpret_cast<ObjectHeader*>(base); }
    std::span<std::byte> Data() const;
};

// Initialises the kind's state of a fresh, zero-filled object (version, kind
// and size are set; the magic follows it); false fails the creation.
using ObjectInit = std::function<bool(ObjectFile&)>;

// Creates the object, or opens it when a live process holds it (then
// *existed is set and `init` does not run).
std::unique_ptr<ObjectFile> CreateObjectFile(std::string_view name, ObjectKind kind, std::size_t dataSize,
                                             const ObjectInit& init, bool* existed, ObjectError* error);

// Opens an object that a live process holds; creates nothing. An unheld
// handle maps the object without keeping it alive.
std::unique_ptr<ObjectFile> OpenObjectFile(std::string_view name, ObjectKind kind, ObjectError* error,
                                           bool hold = true);

// True while a live process (other than through `file` itself) holds the
// object behind `file`. One system call: no namespace lock, no open.
bool ObjectFileHeld(const ObjectFile& file);

// Whether a live process holds an object of that name, of any kind.
ObjectPresence ProbeObjectFile(std::string_view name);

// File name of an object: [A-Za-z0-9._-] kept (but a leading dot), every
// other byte %XX, so distinct names give distinct files, none of them
// hidden, "." or "..", and nothing leaves the directory.
std::string ObjectFileName(std::string_view name);

}  // namespace care::platform
