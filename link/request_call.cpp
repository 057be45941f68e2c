#include "link/request_call.h"

#include <new>

#include "common/request_records.h"

namespace care::link {

Answer Send(void* record, std::size_t size) {
    Answer a;
    a.exchange = CZelSSDCtrlApp::Instance().Exchange(record, size);
    if (a.Delivered()) {
        _SSD_REQUEST header;
        std::memcpy(&header, record, sizeof header);
        a.status = header.nStatus;
    }
    return a;
}

Answer SendForStatus(std::span<const std::span<const std::byte>> parts, std::size_t size) {
    Answer a;
    _SSD_REQUEST header;
    a.exchange = CZelSSDCtrlApp::Instance().Exchange(parts, size, &header, sizeof header);
    if (a.Delivered()) a.status = header.nStatus;
    return a;
}

std::unique_ptr<std::byte[]> NewHeapRecord(RequestCode code, uint32_t size) {
    std::unique_ptr<std::byte[]> record(new (std::nothrow) std::byte[size]());
    if (record) {
        const _SSD_REQUEST header{code, result::kServiceOk, size};
        std::memcpy(record.get(), &header, sizeof header);
    }
    return record;
}

int SendHeaderOnly(RequestCode code) {
    return CallService(Trace::Pass, [&] {
        auto r = NewRecord<HeaderOnlyRequest>(code);
        return Send(r).Result();
    });
}

}  // namespace care::link
