#include "platform/objects/named_objects.h"

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <climits>

#include "platform/objects/atomic_raise.h"
#include "platform/objects/futex.h"
#include "platform/objects/life_mark.h"
#include "platform/objects/object_file.h"
#include "platform/objects/process_id.h"
#include "platform/objects/spin_wait.h"
#include "platform/objects/stop_point.h"

namespace care::platform {
namespace {

// How often a waiter looks whether the head of the queue is still alive.
constexpr int64_t kQueueCheckNs = 50'000'000;
// A ticket drawn but never registered (its drawer died in between) is
// skipped after this many checks without progress.
constexpr int kUnregisteredChecks = 20;
// The next in line, having asked a busy owner for the turn, watches for it
// this long before it sleeps: the owner hands over when the exchange it is
// in ends, a few microseconds on.
constexpr int64_t kHandOverSpinNs = 100'000;
// The owner of a turn wakes the next in line this share of the turn's locks
// before its end: time enough for a wake-up on a busy machine, little
// enough to spin through.
constexpr uint32_t kTurnShareAhead = 8;

// What a handle brings to its locks: its id among this process's handles
// (an owner names the handle it locked through) and its stop points (see
// stop_point.h).
struct MutexHandle {
    uint32_t id = 0;
    const char* drawn = "";
    const char* arrived = "";
    const char* releasing = "";
};

MutexHandle HandleOf(const ObjectFile& file, const std::array<std::string, 3>& points) {
    return {file.id, points[0].c_str(), points[1].c_str(), points[2].c_str()};
}

MutexWaiter& SlotOf(MutexState& m, uint32_t ticket) { return m.waiters[ticket % kMutexWaiterSlots]; }
uint32_t BitOf(uint32_t ticket) { return 1u << (ticket % 32); }
// Whether ticket `a` was drawn before ticket `b` (tickets wrap).
bool Before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

// ---- waiter slots (MutexWaiter) ----

// The state of the locker registered for `ticket`; none while it is not
// (not yet, or its slot is another ticket's).
std::optional<uint32_t> StateOf(MutexWaiter& w, uint32_t ticket) { return SlotValue(w.state.load(), ticket); }
bool Registered(MutexWaiter& w, uint32_t ticket) { return StateOf(w, ticket).has_value(); }

// Rewrites the word of `ticket` through `change` (old value to new); false,
// writing nothing, when the word is not that ticket's.
template <class Change>
bool Rewrite(std::atomic<uint64_t>& word, uint32_t ticket, Change&& change) {
    uint64_t seen = word.load();
    while (const auto value = SlotValue(seen, ticket)) {
        const uint32_t next = change(*value);
        // Already so (a turn taken up again): nothing to write.
        if ((next & ~kSlotWritten) == *value || word.compare_exchange_weak(seen, SlotWord(ticket, next))) return true;
    }
    return false;
}
bool Put(std::atomic<uint64_t>& word, uint32_t ticket, uint32_t value) {
    return Rewrite(word, ticket, [&](uint32_t) { return value; });
}
bool SetFlag(MutexWaiter& w, uint32_t ticket, uint32_t flag, bool on) {
    return Rewrite(w.state, ticket, [&](uint32_t v) { return on ? v | flag : v & ~flag; });
}

// Writes the word for `ticket` over an earlier ticket's (or a word never
// written); false when a later ticket has it.
bool Take(std::atomic<uint64_t>& word, uint32_t ticket, uint32_t value) {
    uint64_t seen = word.load();
    for (;;) {
        if (SlotWritten(seen) && SlotTicket(seen) != ticket && !Before(SlotTicket(seen), ticket)) return false;
        if (word.compare_exchange_weak(seen, SlotWord(ticket, value))) return true;
    }
}

// The owner word (MutexState::owner).
constexpr uint32_t kBareBit = 0x8000'0000u;
uint64_t OwnerWord(uint32_t ticket, uint32_t holder) { return uint64_t{ticket + 1} << 32 | holder; }
uint32_t OwnerTicket(uint64_t word) { return static_cast<uint32_t>(word >> 32) - 1; }
bool PassedOver(uint64_t word) { return static_cast<uint32_t>(word) == kMutexPassedOver; }
bool Bare(uint64_t word) { return !PassedOver(word) && (static_cast<uint32_t>(word) & kBareBit) != 0; }
// The owning thread; 0 when the turn is not owned.
int32_t OwnerThread(uint64_t word) {
    return PassedOver(word) ? 0 : static_cast<int32_t>(static_cast<uint32_t>(word) & ~kBareBit);
}

uint64_t LingerWord(uint32_t ticket, int32_t tid) { return uint64_t{ticket} << 32 | static_cast<uint32_t>(tid); }
uint32_t LingerTicket(uint64_t word) { return static_cast<uint32_t>(word >> 32); }
int32_t LingerTid(uint64_t word) { return static_cast<int32_t>(static_cast<uint32_t>(word)); }

uint64_t DeposedWord(int32_t tid, int32_t depth) {
    return uint64_t{static_cast<uint32_t>(depth)} << 32 | static_cast<uint32_t>(tid);
}
int32_t DeposedTid(uint64_t word) { return static_cast<int32_t>(static_cast<uint32_t>(word)); }
int32_t DeposedDepth(uint64_t word) { return static_cast<int32_t>(word >> 32); }

// Notes progress of the head at `now`; never moves the time back.
void NoteProgress(MutexState& m, int64_t now) { RaiseTo(m.progressNs, now); }

// Whether the locker registered for `ticket` gave up or its thread is gone;
// untold, and false, once its slot is another ticket's.
bool LeftOrDead(MutexWaiter& w, uint32_t ticket) {
    const auto state = StateOf(w, ticket);
    const auto pid = SlotValue(w.process.load(), ticket);
    const auto tid = SlotValue(w.thread.load(), ticket);
    if (!state || !pid || !tid) return false;
    return (*state & kWaiterLeft) != 0 || !ThreadAlive(static_cast<int32_t>(*pid), static_cast<int32_t>(*tid));
}

// Whether the owner of the turn `head` (its owner word `word`) is gone. One
// that holds the pthread mutex (not bare) is gone once it no longer does;
// else it is told by the thread's existence, looked up through its slot.
bool OwnerGone(MutexState& m, uint32_t head, uint64_t word) {
    const int32_t tid = OwnerThread(word);
    if (!Bare(word) && RobustHolder(m.mutex) != tid) return true;
    MutexWaiter& w = SlotOf(m, head);
    const auto pid = SlotValue(w.process.load(), head);
    const auto slotTid = SlotValue(w.thread.load(), head);
    if (pid && slotTid && static_cast<int32_t>(*slotTid) == tid) return !ThreadAlive(static_cast<int32_t>(*pid), tid);
    return !ProcessAlive(tid);
}

// Whether the holder of `ticket`, at the head of the queue, will never take
// or pass its turn: it gave up, or its thread is gone. One whose slot a
// later ticket took before it registered (it was stopped in between) is
// gone: it finds so when it goes on, and queues again.
bool HeadGone(MutexState& m, uint32_t ticket, int uncheckedRounds) {
    const uint64_t word = m.owner.load();
    if (OwnerTicket(word) == ticket && OwnerThread(word) != 0) return OwnerGone(m, ticket, word);
    MutexWaiter& w = SlotOf(m, ticket);
    const uint64_t state = w.state.load();
    if (SlotValue(state, ticket)) return LeftOrDead(w, ticket);
    return (SlotWritten(state) && Before(ticket, SlotTicket(state))) || uncheckedRounds >= kUnregisteredChecks;
}

// Wakes the holder of `ticket` if it sleeps. One that runs or spins needs
// no wake: it announces a sleep before its futex wait compares `serving`,
// which moved before this look. One still registering is woken all the same.
void WakeIfAsleep(MutexState& m, uint32_t ticket) {
    const auto state = StateOf(SlotOf(m, ticket), ticket);
    if (!state || (*state & kWaiterSleeping) != 0) FutexWakeBits(m.serving, BitOf(ticket));
}

// Moves the turn on from `ticket` (if it is still the head) and wakes the
// new head if it sleeps; then skips heads that are gone, so a live waiter is
// not left waiting for a check of its own.
void PassTurn(MutexState& m, uint32_t ticket) {
    for (;;) {
        if (m.serving.load() != ticket) return;
        // The new head's time without progress counts from its turn's coming:
        // noted before it is the head when it waits, else at once after (one
        // that comes later notes it itself).
        const bool waited = m.next.load() != ticket + 1;
        if (waited) NoteProgress(m, MonotonicNowNs());
        if (!m.serving.compare_exchange_strong(ticket, ticket + 1)) return;
        ++ticket;
        if (m.next.load() == ticket) return;  // nobody waits
        if (!waited) NoteProgress(m, MonotonicNowNs());
        WakeIfAsleep(m, ticket);
        MutexWaiter& w = SlotOf(m, ticket);
        // Registering now (it sees the turn), or waiting.
        if (!Registered(w, ticket) || !LeftOrDead(w, ticket)) return;
    }
}

// Ends the linger of the owner of `head` and passes its turn on. True when
// this call did it (the owner took it back, or someone else ended it).
bool EndLinger(MutexState& m, uint32_t head) {
    uint64_t word = m.linger.load();
    if (word == 0 || LingerTicket(word) != head || !m.linger.compare_exchange_strong(word, 0)) return false;
    PassTurn(m, head);
    return true;
}

// Marks the turn `head`, not claimed (`word`, of an earlier turn) or claimed
// by a holder that is stuck, as taken away; false when `word` changed
// first (it then holds the new word). An earlier owner that never let go
// died in its turn: the owner after this one hears of it.
bool MarkPassedOver(MutexState& m, uint32_t head, uint64_t& word) {
    const uint64_t before = word;
    if (!m.owner.compare_exchange_strong(word, OwnerWord(head, kMutexPassedOver))) return false;
    if (OwnerTicket(before) != head && OwnerThread(before) != 0) m.closedWhileOwned.store(1);
    return true;
}

// The next in line, told that the turn ends within a few locks or having
// asked for it, watches for it for a moment; an owner that let go loses the
// turn to it once the turn's time is over. True when the turn is ours.
bool SpinForTurn(MutexState& m, uint32_t ticket, uint32_t head, int64_t turnEnd) {
    const int64_t until = MonotonicNowNs() + kHandOverSpinNs;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            const uint32_t now = m.serving.load();
            if (now == ticket) return true;
            if (now != head) return false;
            CpuRelax();
        }
        const int64_t now = MonotonicNowNs();
        if (now >= turnEnd) EndLinger(m, head);
        if (now >= until) return m.serving.load() == ticket;
    }
}

// When the holder of the head turn counts as stuck: its hold limit after
// the head's last progress (0: never, as far as is known now). A turn taken
// away but not yet passed on (its taker stopped in between) is stuck at
// once. A head whose slot does not tell its limit (not registered yet, or
// taken by a later ticket) is judged by `fallbackMs`, the looking waiter's
// own limit, until it claims the turn. `since` receives the progress time
// it was judged by.
int64_t StuckAt(MutexState& m, uint32_t head, uint32_t fallbackMs, int64_t* since = nullptr) {
    const int64_t progress = m.progressNs.load();
    if (since) *since = progress;
    const uint64_t word = m.owner.load();
    if (OwnerTicket(word) == head && PassedOver(word)) return 1;
    const auto state = StateOf(SlotOf(m, head), head);
    uint32_t limitMs = state ? *state & kWaiterLimitMask : fallbackMs;
    if (!state && OwnerTicket(word) == head && OwnerThread(word) != 0) limitMs = 0;
    return limitMs == 0 ? 0 : progress + int64_t{limitMs} * 1'000'000;
}

// Takes the turn `head` from its holder, as `word` (the owner word just
// read) shows it, and passes it on. A turn kept between locks simply ends.
// Otherwise it is marked as taken away before it moves on, so that its
// holder finds it gone when it goes on: one that had not claimed it, or had
// let go of it and not passed it on, lets go of what it took; an owner is
// deposed (its pthread hold stays with it, named in `deposed` for its later
// unlocks). Nothing is taken when the head made progress since `since`.
// True when the turn moved on.
bool TakeTurnAway(MutexState& m, uint32_t head, uint64_t word, int64_t since) {
    const bool claimed = OwnerTicket(word) == head;
    if (claimed && PassedOver(word)) {
        PassTurn(m, head);
        return true;
    }
    // A later turn's word: the head moved on meanwhile.
    if (!claimed && !Before(OwnerTicket(word), head)) return false;
    if (claimed && OwnerThread(word) == 0 && EndLinger(m, head)) return true;
    uint64_t name = 0;
    if (claimed && OwnerThread(word) != 0 && !Bare(word)) {
        const auto depth = SlotValue(SlotOf(m, head).depth.load(), head);
        name = DeposedWord(OwnerThread(word), static_cast<int32_t>(depth.value_or(1)));
        uint64_t none = 0;
        // Another name still there is moments from being cleared: next look.
        if (!m.deposed.compare_exchange_strong(none, name)) return false;
    }
    // The holder moving on at this moment wins: then nothing is taken.
    if (m.progressNs.load() != since || !MarkPassedOver(m, head, word)) {
        if (name != 0) m.deposed.compare_exchange_strong(name, 0);
        return false;
    }
    PassTurn(m, head);
    return true;
}

// Takes the turn `head` from its holder once it is stuck past its hold
// limit. True when the turn moved on.
bool PassOver(MutexState& m, uint32_t head, uint32_t fallbackMs) {
    int64_t since = 0;
    const int64_t stuckAt = StuckAt(m, head, fallbackMs, &since);
    const uint64_t word = m.owner.load();
    if (stuckAt == 0 || MonotonicNowNs() < stuckAt) return false;
    return TakeTurnAway(m, head, word, since);
}

// Passes the turn on from a head that is gone (HeadGone). An owner that died
// in its turn leaves it as it stands, so that the next owner hears of it;
// any other is taken away.
void SkipHead(MutexState& m, uint32_t head) {
    const int64_t since = m.progressNs.load();
    const uint64_t word = m.owner.load();
    if (OwnerTicket(word) == head && OwnerThread(word) != 0) {
        if (OwnerGone(m, head, word)) PassTurn(m, head);
        return;
    }
    TakeTurnAway(m, head, word, since);
}

// The calling thread, whose turn was taken away, lets go of one level
// (`all`: every level) of the pthread hold it still has. False when it has
// none.
bool LetGoDeposed(MutexState& m, bool all) {
    const int32_t me = CurrentThreadId();
    for (;;) {
        uint64_t word = m.deposed.load();
        if (word == 0 || DeposedTid(word) != me) return false;
        const int32_t depth = DeposedDepth(word);
        const int32_t levels = all ? depth : 1;
        const uint64_t rest = levels >= depth ? 0 : DeposedWord(me, depth - levels);
        if (!m.deposed.compare_exchange_strong(word, rest)) continue;
        for (int32_t i = 0; i < levels; ++i) pthread_mutex_unlock(&m.mutex);
        return true;
    }
}

enum class Arrival { Came, Gone, TimedOut };

// Waits until `ticket`, registered with hold limit `limitMs`, is at the
// head of the queue. Gone: the queue passed it over (its drawer was stopped
// before it registered, say); TimedOut at the deadline. Either way the
// ticket has left the queue.
Arrival AwaitTurn(MutexState& m, uint32_t ticket, uint32_t limitMs, const Deadline& deadline) {
    MutexWaiter& mine = SlotOf(m, ticket);
    uint32_t seen = m.serving.load();
    int rounds = 0;
    for (;;) {
        const uint32_t head = m.serving.load();
        if (head == ticket) return Arrival::Came;
        if (Before(ticket, head)) return Arrival::Gone;
        if (head != seen) {
            seen = head;
            rounds = 0;
        }
        if (HeadGone(m, head, rounds)) {
            SkipHead(m, head);
            continue;
        }
        const int64_t now = MonotonicNowNs();
        // A head stuck past its hold limit keeps nobody waiting longer.
        const int64_t stuckAt = StuckAt(m, head, limitMs);
        if (stuckAt != 0 && now >= stuckAt && PassOver(m, head, limitMs)) continue;
        if (deadline.atNs && now >= *deadline.atNs) {
            SetFlag(mine, ticket, kWaiterLeft, true);
            // The turn may have come meanwhile: hand it on.
            if (m.serving.load() == ticket) PassTurn(m, ticket);
            return Arrival::TimedOut;
        }
        int64_t until = now + kQueueCheckNs;
        // A turn ends after its number of locks, when its owner tells the
        // next in line ahead (`closing`), or at its time limit: then the
        // next in line asks for it, and an owner that let go and did not
        // come back loses it to whichever waiter looks.
        const uint32_t turnOf = m.turnOf.load();
        const uint32_t closing = m.closing.load();
        const int64_t turnEnd = turnOf == head ? m.turnEndNs.load() : 0;
        const bool next = head + 1 == ticket;
        if (turnEnd != 0 && now >= turnEnd) {
            if (EndLinger(m, head)) continue;
            if (next) {
                m.handOver.store(head + 1);
                if (SpinForTurn(m, ticket, head, turnEnd)) return Arrival::Came;
            }
        } else if (turnEnd != 0 && next) {
            if (closing == head + 1 && SpinForTurn(m, ticket, head, turnEnd)) return Arrival::Came;
            until = std::min(until, turnEnd);
        } else if (next && m.turnLongestNs.load() != 0) {
            // A turn not begun yet as far as we saw: looked at again once it
            // may have run its whole time.
            until = std::min(until, now + m.turnLongestNs.load());
        }
        // Looked at again when the head would count as stuck (soon again
        // when it does but could not be passed over at this look).
        if (stuckAt != 0) until = std::min(until, std::max(stuckAt, now + kHandOverSpinNs));
        const bool checkRound = until == now + kQueueCheckNs;
        if (deadline.atNs) until = std::min(until, *deadline.atNs);
        // A slot that is no longer ours: the queue gave our ticket up.
        if (!SetFlag(mine, ticket, kWaiterSleeping, true)) return Arrival::Gone;
        // A turn begun or closing since the look above: its owner may have
        // missed the sleep announced here, so look again instead.
        if (m.turnOf.load() == turnOf && m.closing.load() == closing)
            FutexWaitBits(m.serving, head, BitOf(ticket), until);
        SetFlag(mine, ticket, kWaiterSleeping, false);
        if (checkRound && MonotonicNowNs() >= until) ++rounds;
    }
}

// Whether the owner of `ticket` keeps its turn now: it takes turns, others
// wait, none has asked for the turn, and the turn has locks and time left.
bool KeepsTurn(MutexState& m, uint32_t ticket, const MutexTurns& turns) {
    if (turns.locks <= 1 || m.turnOf.load() != ticket || m.next.load() == ticket + 1 ||
        m.handOver.load() == ticket + 1 || m.turnLocks.load() >= turns.locks)
        return false;
    const int64_t end = m.turnEndNs.load();
    return end != 0 && MonotonicNowNs() < end;
}

// The owner lets go: the turn first, then its pthread hold, then it passes
// the turn on, unless it keeps the turn (lingers) for its next lock. False
// when the turn had been taken away (and the pthread hold let go).
bool ReleaseOwnership(MutexState& m, const MutexTurns& turns, const MutexHandle& handle) {
    const int32_t me = CurrentThreadId();
    uint64_t word = m.owner.load();
    const uint32_t ticket = OwnerTicket(word);
    // Ours while we own the turn (nobody takes the slot of the head).
    const auto depth = static_cast<int32_t>(SlotValue(SlotOf(m, ticket).depth.load(), ticket).value_or(1));
    // A turn taken away meanwhile is another's now: only our hold goes.
    if (OwnerThread(word) != me || !m.owner.compare_exchange_strong(word, OwnerWord(ticket, 0))) {
        LetGoDeposed(m, true);
        return false;
    }
    StopPoint(handle.releasing);
    if (!Bare(word))
        for (int32_t i = 0; i < depth; ++i) pthread_mutex_unlock(&m.mutex);
    // Passed over while stopped here: the turn is another's, and stays so.
    if (m.serving.load() != ticket) return true;
    if (!KeepsTurn(m, ticket, turns)) {
        PassTurn(m, ticket);
        return true;
    }
    uint64_t none = 0;
    if (!m.linger.compare_exchange_strong(none, LingerWord(ticket, me))) {
        PassTurn(m, ticket);
        return true;
    }
    // Asked for meanwhile: the asker may have looked before the linger was
    // there and gone to sleep; hand over now unless it took the turn itself.
    if (m.handOver.load() == ticket + 1) EndLinger(m, ticket);
    return true;
}

// Counts a lock of the turn `ticket`; an eighth of the turn before its end
// the next in line is woken, so that it runs when the turn passes and needs
// no wake-up then.
void CountTurnLock(MutexState& m, uint32_t ticket, const MutexTurns& turns) {
    const uint32_t n = m.turnLocks.fetch_add(1) + 1;
    const uint32_t ahead = std::max<uint32_t>(1, turns.locks / kTurnShareAhead);
    if (n + ahead >= turns.locks && m.closing.load() != ticket + 1 && m.next.load() != ticket + 1) {
        m.closing.store(ticket + 1);
        WakeIfAsleep(m, ticket + 1);
    }
}

enum class Claim { Owned, Abandoned, Lost, Failed };

// The calling thread, having lost the turn it claimed, lets go of what it
// took: the levels named for it, or its own.
void LetGoLostClaim(MutexState& m, bool bare, int32_t depth) {
    if (LetGoDeposed(m, true) || bare) return;
    for (int32_t i = 0; i < depth; ++i) pthread_mutex_unlock(&m.mutex);
}

// Makes the calling thread the owner of the turn `ticket` at the head: takes
// the pthread mutex and claims the turn, fresh (`retake` false: the turn has
// just come) or taken up again after a linger. The pthread mutex busy means
// a thread that lost its turn still holds it: the turn alone makes us the
// owner then (bare). Lost: the turn was taken away first, and nothing of it
// is held. `progressAt`: the time of progress already noted, else 0.
Claim ClaimTurn(MutexState& m, uint32_t ticket, bool retake, const MutexHandle& handle, int64_t progressAt) {
    MutexWaiter& slot = SlotOf(m, ticket);
    int r = pthread_mutex_trylock(&m.mutex);
    bool abandoned = false;
    if (r == EOWNERDEAD) {
        // The owner died holding it: we hold it now, at depth one.
        pthread_mutex_consistent(&m.mutex);
        abandoned = true;
        r = 0;
    }
    const bool bare = r == EBUSY;
    if (r != 0 && !bare) return Claim::Failed;
    StopPoint(handle.arrived);
    const int32_t me = CurrentThreadId();
    // Levels we still hold from a turn taken from us count in this one. (A
    // name put there after this look is ours, or of a deposition that failed
    // and that its setter takes back.)
    uint64_t name = bare ? 0 : m.deposed.load();
    const int32_t depth = 1 + (name != 0 && DeposedTid(name) == me ? DeposedDepth(name) : 0);
    // Written only while the slot is ours: one that passed to a later ticket
    // while we were stopped says the turn is gone too.
    if (!Put(slot.depth, ticket, static_cast<uint32_t>(depth)) || !Put(slot.lockedAt, ticket, handle.id)) {
        if (!bare) pthread_mutex_unlock(&m.mutex);
        if (abandoned) m.closedWhileOwned.store(1);
        return Claim::Lost;
    }
    const uint64_t mine = OwnerWord(ticket, static_cast<uint32_t>(me) | (bare ? kBareBit : 0));
    uint64_t word = m.owner.load();
    for (;;) {
        const bool open = retake ? word == OwnerWord(ticket, 0) : Before(OwnerTicket(word), ticket);
        if (!open) {
            if (!bare) pthread_mutex_unlock(&m.mutex);
            if (abandoned) m.closedWhileOwned.store(1);   // the next owner hears it
            return Claim::Lost;
        }
        if (m.owner.compare_exchange_weak(word, mine)) break;
    }
    // An owner before us that never let go died in its turn.
    if (!retake && OwnerThread(word) != 0) abandoned = true;
    // Holding the pthread mutex, we know a name there is ours (counted
    // above) or out of date.
    if (name != 0) m.deposed.compare_exchange_strong(name, 0);
    NoteProgress(m, progressAt != 0 ? progressAt : MonotonicNowNs());
    if (m.closedWhileOwned.load() != 0 && m.closedWhileOwned.exchange(0) != 0) abandoned = true;
    // Deposed already (stopped since the claim): let go again.
    if (m.owner.load() != mine) {
        LetGoLostClaim(m, bare, depth);
        return Claim::Lost;
    }
    return abandoned ? Claim::Abandoned : Claim::Owned;
}

// Takes back the turn this thread kept when it let go, unless its turn is
// over. True when the calling thread owns the mutex again.
bool RetakeLinger(MutexState& m, const MutexTurns& turns, const MutexHandle& handle) {
    uint64_t word = m.linger.load();
    if (word == 0 || LingerTid(word) != CurrentThreadId()) return false;
    if (!m.linger.compare_exchange_strong(word, 0)) return false;   // a waiter ended it
    const uint32_t ticket = LingerTicket(word);
    if (!KeepsTurn(m, ticket, turns)) {
        PassTurn(m, ticket);
        return false;
    }
    const Claim c = ClaimTurn(m, ticket, true, handle, 0);
    if (c == Claim::Failed) PassTurn(m, ticket);
    if (c != Claim::Owned && c != Claim::Abandoned) return false;
    CountTurnLock(m, ticket, turns);
    return true;
}

enum class Registration { Done, Gone, TimedOut };

// Registers the calling thread for `ticket` in its slot, which it takes
// over once the ticket registered there has left the queue (with more
// lockers than slots, a late one waits for that). Gone: a later ticket has
// the slot (we were stopped since drawing ours, and the queue gave ours up)
// or our ticket passed meanwhile. `arrived`: the time of progress noted for
// a ticket at the head at once, else 0.
Registration Register(MutexState& m, uint32_t ticket, uint32_t limitMs, const Deadline& deadline,
                      int64_t& arrived) {
    MutexWaiter& slot = SlotOf(m, ticket);
    for (;;) {
        const uint64_t state = slot.state.load();
        if (!SlotWritten(state) || SlotTicket(state) == ticket) break;
        if (!Before(SlotTicket(state), ticket)) return Registration::Gone;
        const uint32_t head = m.serving.load();
        if (Before(SlotTicket(state), head)) break;
        if (Before(ticket, head)) return Registration::Gone;
        if (deadline.Passed()) return Registration::TimedOut;
        int64_t until = MonotonicNowNs() + kQueueCheckNs;
        if (deadline.atNs) until = std::min(until, *deadline.atNs);
        FutexWaitBits(m.serving, head, BitOf(ticket), until);
    }
    const uint32_t state = std::min(limitMs, kWaiterLimitMask);
    if (!Take(slot.process, ticket, static_cast<uint32_t>(CurrentProcessId())) ||
        !Take(slot.thread, ticket, static_cast<uint32_t>(CurrentThreadId())) || !Take(slot.depth, ticket, 0) ||
        !Take(slot.lockedAt, ticket, 0))
        return Registration::Gone;
    // At the head at once: its time without progress counts from now.
    if (m.serving.load() == ticket) NoteProgress(m, arrived = MonotonicNowNs());
    return Take(slot.state, ticket, state) ? Registration::Done : Registration::Gone;
}

WaitResult LockMutex(MutexState& m, Timeout timeout, const MutexTurns& turns = {}, const MutexHandle& handle = {}) {
    const int32_t me = CurrentThreadId();
    // The owner locks again at once.
    if (const uint64_t word = m.owner.load(); OwnerThread(word) == me) {
        if (!Bare(word) && pthread_mutex_lock(&m.mutex) != 0) return WaitResult::Failed;
        const uint32_t ticket = OwnerTicket(word);
        const bool counted = Rewrite(SlotOf(m, ticket).depth, ticket, [](uint32_t depth) { return depth + 1; });
        NoteProgress(m, MonotonicNowNs());
        if (counted && m.owner.load() == word) return WaitResult::Signaled;
        // Deposed meanwhile: this level goes, and the turn is queued for.
        if (!Bare(word)) pthread_mutex_unlock(&m.mutex);
    }
    if (RetakeLinger(m, turns, handle)) return WaitResult::Signaled;
    const Deadline deadline = Deadline::After(timeout);
    for (;;) {
        const uint32_t ticket = m.next.fetch_add(1);
        StopPoint(handle.drawn);
        int64_t arrived = 0;
        const Registration r = Register(m, ticket, turns.holdLimitMs, deadline, arrived);
        // A ticket never registered is skipped by whoever finds it at the head.
        if (r == Registration::TimedOut) return WaitResult::Timeout;
        const Arrival a = r == Registration::Done ? AwaitTurn(m, ticket, turns.holdLimitMs, deadline) : Arrival::Gone;
        if (a == Arrival::TimedOut) return WaitResult::Timeout;
        const Claim c = a == Arrival::Came ? ClaimTurn(m, ticket, false, handle, arrived) : Claim::Lost;
        if (c == Claim::Failed) {
            SetFlag(SlotOf(m, ticket), ticket, kWaiterLeft, true);
            PassTurn(m, ticket);
            return WaitResult::Failed;
        }
        if (c == Claim::Owned || c == Claim::Abandoned) {
            // A new turn (without turns: none, and waiters wait plainly),
            // published by `turnOf`.
            const bool taking = turns.locks > 1;
            m.turnLocks.store(0, std::memory_order_relaxed);
            m.turnLongestNs.store(taking ? turns.longestNs : 0, std::memory_order_relaxed);
            m.turnEndNs.store(taking ? MonotonicNowNs() + turns.longestNs : 0, std::memory_order_relaxed);
            m.turnOf.store(ticket);
            if (taking) CountTurnLock(m, ticket, turns);
            return c == Claim::Abandoned ? WaitResult::Abandoned : WaitResult::Signaled;
        }
        // Passed over (stopped at the head, say): queue again while time is left.
        if (deadline.Passed()) return WaitResult::Timeout;
    }
}

// A handle of a mutex is closing. If a thread of this process owns the mutex
// through this mapping, its robust list (which glibc walks and relinks) points
// into the mapping, so it must not simply be unmapped.
void CloseMutex(ObjectFile& file, const MutexHandle& handle) {
    MutexState& m = file.Header().mutex;
    // A turn this thread kept goes on now rather than at the turn's end.
    if (const uint64_t word = m.linger.load(); word != 0 && LingerTid(word) == CurrentThreadId())
        EndLinger(m, LingerTicket(word));
    // A pthread hold kept from a turn taken away goes as well; one of
    // another thread of ours keeps the mapping (its robust list points here).
    if (const uint64_t word = m.deposed.load(); word != 0) {
        if (DeposedTid(word) == CurrentThreadId()) LetGoDeposed(m, true);
        else if (ThreadAlive(CurrentProcessId(), DeposedTid(word))) file.keepMapped = true;
    }
    const uint64_t word = m.owner.load();
    const int32_t owner = OwnerThread(word);
    const uint32_t ticket = OwnerTicket(word);
    if (owner == 0 || SlotValue(SlotOf(m, ticket).lockedAt.load(), ticket) != file.id) return;
    if (owner == CurrentThreadId()) {
        // The calling thread drops the handle it locked through: release the
        // mutex, and the next locker hears Abandoned as it would had the
        // owner's last handle gone.
        m.closedWhileOwned.store(1);
        ReleaseOwnership(m, {}, handle);
    } else if (ThreadAlive(CurrentProcessId(), owner)) {
        // Another thread of ours owns it: keep the mapping for the process's
        // life; when that thread ends the kernel marks the mutex abandoned.
        file.keepMapped = true;
    }
}

}  // namespace

// ---- events ----

NamedEvent::NamedEvent(std::unique_ptr<ObjectFile> f) : file_(std::move(f)) {}
NamedEvent::NamedEvent(NamedEvent&&) noexcept = default;
NamedEvent& NamedEvent::operator=(NamedEvent&&) noexcept = default;
NamedEvent::~NamedEvent() = default;

std::optional<NamedEvent> NamedEvent::Create(std::string_view name, bool manualReset, bool initialState,
                                             bool* existed, ObjectError* error) {
    auto init = [&](ObjectFile& f) {
        EventState& e = f.Header().event;
        e.manualReset = manualReset ? 1 : 0;
        e.word.store(initialState ? 1 : 0);
        return true;
    };
    auto file = CreateObjectFile(name, ObjectKind::Event, 0, init, existed, error);
    if (!file) return std::nullopt;
    return NamedEvent(std::move(file));
}

std::optional<NamedEvent> NamedEvent::Open(std::string_view name, ObjectError* error) {
    auto file = OpenObjectFile(name, ObjectKind::Event, error);
    if (!file) return std::nullopt;
    return NamedEvent(std::move(file));
}

std::optional<NamedEvent> NamedEvent::Watch(std::string_view name, ObjectError* error) {
    auto file = OpenObjectFile(name, ObjectKind::Event, error, false);
    if (!file) return std::nullopt;
    return NamedEvent(std::move(file));
}

bool NamedEvent::StillExists() const { return file_ && ObjectFileHeld(*file_); }

bool NamedEvent::Set() {
    if (!file_) return false;
    EventState& e = file_->Header().event;
    uint32_t v = e.word.load();
    while (!e.word.compare_exchange_weak(v, (v + 2) | 1)) {
    }
    // A waiter counts itself before its futex wait compares the word, so
    // either it is counted here or its wait sees the new word and returns.
    if (e.sleepers.load() != 0) FutexWake(e.word, e.manualReset ? INT_MAX : 1);
    return true;
}

bool NamedEvent::Reset() {
    if (!file_) return false;
    file_->Header().event.word.fetch_and(~1u);
    return true;
}

WaitResult NamedEvent::Wait(Timeout timeout) {
    if (!file_) return WaitResult::Failed;
    EventState& e = file_->Header().event;
    const bool manual = e.manualReset != 0;
    const Deadline deadline = Deadline::After(timeout);
    const uint32_t setsAtStart = e.word.load() >> 1;
    bool timedOut = false;
    for (;;) {
        uint32_t v = e.word.load();
        while (v & 1) {
            if (manual || e.word.compare_exchange_weak(v, v & ~1u)) return WaitResult::Signaled;
        }
        // A manual-reset event set and reset again while we slept released us.
        if (manual && (v >> 1) != setsAtStart) return WaitResult::Signaled;
        // Checked once more after the time-out: a wake meant for us may have
        // raced with it, and its signal must not be left behind.
        if (timedOut) return WaitResult::Timeout;
        e.sleepers.fetch_add(1);
        timedOut = !FutexWait(e.word, v, deadline);
        e.sleepers.fetch_sub(1);
    }
}

// ---- mutexes ----

NamedMutex::NamedMutex(std::unique_ptr<ObjectFile> f, std::string_view name)
    : file_(std::move(f)),
      points_{std::string(name) + "/drawn", std::string(name) + "/arrived", std::string(name) + "/releasing"} {}
NamedMutex::NamedMutex(NamedMutex&&) noexcept = default;

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
    if (this != &other) {
        if (file_) CloseMutex(*file_, HandleOf(*file_, points_));
        file_ = std::move(other.file_);
        turns_ = other.turns_;
        points_ = std::move(other.points_);
    }
    return *this;
}

NamedMutex::~NamedMutex() {
    if (file_) CloseMutex(*file_, HandleOf(*file_, points_));
}

std::optional<NamedMutex> NamedMutex::Create(std::string_view name, bool initialOwner, bool* existed,
                                             ObjectError* error) {
    auto init = [&](ObjectFile& f) {
        MutexState& m = f.Header().mutex;
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
        pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        const int r = pthread_mutex_init(&m.mutex, &attr);
        pthread_mutexattr_destroy(&attr);
        return r == 0 &&
               (!initialOwner || LockMutex(m, std::chrono::milliseconds(0), {}, {f.id}) == WaitResult::Signaled);
    };
    // The initial owner is ignored when the mutex already exists.
    auto file = CreateObjectFile(name, ObjectKind::Mutex, 0, init, existed, error);
    if (!file) return std::nullopt;
    return NamedMutex(std::move(file), name);
}

std::optional<NamedMutex> NamedMutex::Open(std::string_view name, ObjectError* error) {
    auto file = OpenObjectFile(name, ObjectKind::Mutex, error);
    if (!file) return std::nullopt;
    return NamedMutex(std::move(file), name);
}

WaitResult NamedMutex::Lock(Timeout timeout) {
    if (!file_) return WaitResult::Failed;
    return LockMutex(file_->Header().mutex, timeout, turns_, HandleOf(*file_, points_));
}

void NamedMutex::SetTurns(uint32_t locks, std::chrono::microseconds longest) {
    turns_.locks = locks;
    turns_.longestNs = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(longest).count());
}

bool NamedMutex::Unlock() {
    if (!file_) return false;
    MutexState& m = file_->Header().mutex;
    // Checked first: depth belongs to the owner alone. A thread whose turn
    // was taken away owns nothing, but lets go of what it still holds.
    const uint64_t word = m.owner.load();
    if (OwnerThread(word) != CurrentThreadId()) {
        LetGoDeposed(m, false);
        return false;
    }
    const uint32_t ticket = OwnerTicket(word);
    std::atomic<uint64_t>& depth = SlotOf(m, ticket).depth;
    const uint32_t levels = SlotValue(depth.load(), ticket).value_or(1);
    if (levels <= 1) return ReleaseOwnership(m, turns_, HandleOf(*file_, points_));
    // Deposed since the look above, and the slot passed on: nothing is ours.
    if (!Put(depth, ticket, levels - 1)) {
        LetGoDeposed(m, false);
        return false;
    }
    return Bare(word) || pthread_mutex_unlock(&m.mutex) == 0;
}

void NamedMutex::SetHoldLimit(std::chrono::milliseconds limit) {
    turns_.holdLimitMs = static_cast<uint32_t>(std::clamp<int64_t>(limit.count(), 0, kWaiterLimitMask));
}

bool NamedMutex::LooksFree() const {
    if (!file_) return false;
    const MutexState& m = file_->Header().mutex;
    // Every locker holds a ticket from `next` until its turn has passed on
    // from it, so no ticket is out exactly when `serving` has caught up.
    return m.serving.load() == m.next.load() && m.linger.load() == 0;
}

// ---- semaphores ----

NamedSemaphore::NamedSemaphore(std::unique_ptr<ObjectFile> f) : file_(std::move(f)) {}
NamedSemaphore::NamedSemaphore(NamedSemaphore&&) noexcept = default;
NamedSemaphore& NamedSemaphore::operator=(NamedSemaphore&&) noexcept = default;
NamedSemaphore::~NamedSemaphore() = default;

std::optional<NamedSemaphore> NamedSemaphore::Create(std::string_view name, int32_t initialCount,
                                                     int32_t maximumCount, bool* existed, ObjectError* error) {
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        if (existed) *existed = false;
        if (error) *error = ObjectError::Failed;
        return std::nullopt;
    }
    auto init = [&](ObjectFile& f) {
        SemaphoreState& s = f.Header().semaphore;
        s.maximum = static_cast<uint32_t>(maximumCount);
        s.count.store(static_cast<uint32_t>(initialCount));
        return true;
    };
    auto file = CreateObjectFile(name, ObjectKind::Semaphore, 0, init, existed, error);
    if (!file) return std::nullopt;
    return NamedSemaphore(std::move(file));
}

std::optional<NamedSemaphore> NamedSemaphore::Open(std::string_view name, ObjectError* error) {
    auto file = OpenObjectFile(name, ObjectKind::Semaphore, error);
    if (!file) return std::nullopt;
    return NamedSemaphore(std::move(file));
}

WaitResult NamedSemaphore::Wait(Timeout timeout) {
    if (!file_) return WaitResult::Failed;
    SemaphoreState& s = file_->Header().semaphore;
    const Deadline deadline = Deadline::After(timeout);
    bool timedOut = false;
    for (;;) {
        uint32_t count = s.count.load();
        while (count > 0) {
            if (s.count.compare_exchange_weak(count, count - 1)) return WaitResult::Signaled;
        }
        if (timedOut) return WaitResult::Timeout;  // looked once more, as for events
        timedOut = !FutexWait(s.count, 0, deadline);
    }
}

bool NamedSemaphore::Release(int32_t count, int32_t* previous) {
    if (!file_ || count <= 0) return false;
    SemaphoreState& s = file_->Header().semaphore;
    const auto add = static_cast<uint32_t>(count);
    uint32_t current = s.count.load();
    do {
        if (current > s.maximum || add > s.maximum - current) return false;
    } while (!s.count.compare_exchange_weak(current, current + add));
    if (previous) *previous = static_cast<int32_t>(current);
    FutexWake(s.count, count);
    return true;
}

// ---- mappings ----

NamedMapping::NamedMapping(std::unique_ptr<ObjectFile> f) : file_(std::move(f)) {}
NamedMapping::NamedMapping(NamedMapping&&) noexcept = default;
NamedMapping& NamedMapping::operator=(NamedMapping&&) noexcept = default;
NamedMapping::~NamedMapping() = default;

std::optional<NamedMapping> NamedMapping::Create(std::string_view name, std::size_t size, bool* existed,
                                                 ObjectError* error) {
    if (size == 0) {
        if (existed) *existed = false;
        if (error) *error = ObjectError::Failed;
        return std::nullopt;
    }
    // An existing mapping keeps its own size.
    auto file = CreateObjectFile(name, ObjectKind::Mapping, size, nullptr, existed, error);
    if (!file) return std::nullopt;
    return NamedMapping(std::move(file));
}

std::optional<NamedMapping> NamedMapping::Open(std::string_view name, ObjectError* error) {
    auto file = OpenObjectFile(name, ObjectKind::Mapping, error);
    if (!file) return std::nullopt;
    return NamedMapping(std::move(file));
}

std::span<std::byte> NamedMapping::Bytes() const { return file_ ? file_->Data() : std::span<std::byte>(); }

ObjectPresence ProbeNamedObject(std::string_view name) { return ProbeObjectFile(name); }

bool NamedObjectExists(std::string_view name) { return ProbeObjectFile(name) == ObjectPresence::Live; }

bool NamedObjectMayExist(std::string_view name) { return ProbeObjectFile(name) != ObjectPresence::Absent; }

}  // namespace care::platform
