// The common shape of every exported request function: trace point, client
// mutex, one record carried to the service and back, and the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "common/result_codes.h"
#include "common/ssd_request.h"
#include "common/trace_point.h"
#include "link/link_app.h"

namespace care::link {

enum class Trace { Pass, Skip };

// What an exchange gave: its own result and, once delivered, the service's.
struct Answer {
    int exchange = result::kRefused;
    int status = result::kRefused;

    // The record came back from the service.
    bool Delivered() const { return Succeeded(exchange); }
    // ... and the service reported success.
    bool Accepted() const { return Delivered() && Succeeded(status); }
    // The exchange's failure, else the service's result.
    int Result() const { return Delivered() ? status : exchange; }
};

// Runs `body` for one exported function: the trace point (unless skipped),
// the client mutex around the exchange, the trace point again, all within
// the call's time limit. Any exception gives 255 and the mutex is released
// all the same.
template <class Body>
int CallService(Trace trace, Body&& body) noexcept {
    try {
        const CallTimer call;
        if (trace == Trace::Pass) TracePoint(call.End());
        int result = result::kRefused;
        {
            ClientLock lock;
            try {
                // A mutex that stayed held for the whole time limit: the
                // call ends there.
                if (!lock.timedOut()) result = body();
            } catch (...) {
                result = result::kRefused;
            }
        }
        if (trace == Trace::Pass) TracePoint(call.End());
        return result;
    } catch (...) {
        return result::kRefused;
    }
}

// A zeroed record with its header filled in.
template <class Record>
Record NewRecord(RequestCode code) {
    Record r;
    std::memset(&r, 0, sizeof r);
    r.header = {code, result::kServiceOk, static_cast<uint32_t>(sizeof r)};
    return r;
}

// Carries `size` bytes of `record` to the service and the answer back.
Answer Send(void* record, std::size_t size);

template <class Record>
Answer Send(Record& record) {
    return Send(&record, sizeof record);
}

// Carries a record of `size` bytes given in pieces (zeros after the last
// one) and brings back its header alone: for a large request whose answer
// is its status.
Answer SendForStatus(std::span<const std::span<const std::byte>> parts, std::size_t size);

// A zeroed record of a size known only at run time; null when memory is
// short. The caller has checked the size against the request block.
std::unique_ptr<std::byte[]> NewHeapRecord(RequestCode code, uint32_t size);

// A request of the header alone (codes 3, 6, 13, 30): the result only.
int SendHeaderOnly(RequestCode code);

// 64-bit check of a record size computed from a caller's length.
inline bool FitsRequestBlock(uint64_t size) { return size <= kRequestBlockSize; }

}  // namespace care::link
