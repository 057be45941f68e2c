// The shared request block: the request record at its start (up to 1 MiB)
// and, after those bytes, a small exchange trailer that tags each exchange.
//
// The tag keeps a late answer away from the next client: after a client's
// time-out the client mutex is released while the service may still be
// working on the old request. The trailer's ticket says which exchange owns
// the block; the service writes an answer only while the ticket still names
// the request it served, and a client accepts only the answer to its own
// ticket. The record's own format is untouched.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/ssd_request.h"
#include "platform/objects/life_mark.h"

namespace care {

struct RequestBlockTrailer {
    // Sequence number << 2 | flags of the exchange that owns the block.
    std::atomic<uint64_t> ticket;
    // Ticket (without flags) of the last answer written into the block.
    std::atomic<uint64_t> answered;
    // The client process that last claimed the block, so that the service
    // can clear what a client that died while filling it left behind.
    std::atomic<int32_t> clientPid;
    // When that claim was made (steady clock, nanoseconds; 0: unknown): a
    // claim left silent is judged from here, not from when the service
    // first saw it, so a client stopped while filling the block holds the
    // others back for one time limit only.
    std::atomic<int64_t> claimedAtNs;
    // CPUs the client and the service last ran on (-1 unknown). Each side
    // watches the block for a moment instead of sleeping only while the
    // other runs on another CPU (see platform/objects/spin_wait.h).
    std::atomic<int32_t> clientCpu;
    std::atomic<int32_t> serviceCpu;
    // Held by the service's worker thread while it serves, and counted up
    // each time a worker starts: a client that found the service running
    // keeps using the objects it opened for as long as the same worker holds
    // the mark, without looking the service up again per request.
    platform::LifeMark serviceLife;
    std::atomic<uint64_t> serviceStarts;
};
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<int32_t>::is_always_lock_free);
static_assert(sizeof(RequestBlockTrailer) <= 4096, "the trailer fits its page after the record area");

// Ticket states, by the two flag bits: none, a request waits (or was
// answered, when `answered` says so); kAnswering, the service is writing
// the block; kClosed, nobody may answer; kFilling, a client copies its
// request in. Both busy states (bit 0) keep other writers out.
namespace ticket {
inline constexpr uint64_t kAnswering = 1;
inline constexpr uint64_t kClosed = 2;
inline constexpr uint64_t kFilling = 3;
inline constexpr uint64_t kFlags = 3;
inline constexpr uint64_t Sequence(uint64_t t) { return t & ~kFlags; }
inline constexpr uint64_t Next(uint64_t t) { return Sequence(t) + 4; }
}  // namespace ticket

// A client's whole time limit for one call. A client that claimed the block
// and stays silent this long (stopped, or never meaning to finish) loses
// its claim, as a dead one does at once.
inline constexpr std::chrono::milliseconds kClientCallLimit{30000};

// Bytes of the named mapping: the record area and one page for the trailer.
inline constexpr std::size_t kRequestMappingSize = kRequestBlockSize + 4096;

inline RequestBlockTrailer& TrailerOf(std::span<std::byte> mapping) {
    return *reinterpret_cast<RequestBlockTrailer*>(mapping.data() + kRequestBlockSize);
}

}  // namespace care
