// The service copies back into the shared block only the part of a record
// that the handler may have written (the view's answer extent); the client
// takes the rest from its own record. Every byte a handler changes must
// therefore lie inside that extent, for every request code, or an answer
// would silently stay behind in the service.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "agent/host/request_dispatch.h"
#include "agent/host/service_app.h"
#include "common/request_records.h"
#include "common/ssd_request.h"
#include "platform/objects/roots.h"
#include "support/care_root.h"
#include "support/volume_images.h"

namespace care::host {
namespace {

constexpr int32_t kAbsentDrive = 99;

std::byte PatternByte(std::size_t offset) { return static_cast<std::byte>(0xA5 ^ (offset * 7)); }

// nSize of each code as a client sends it (the two of variable size with a
// 512-byte and a 1024-byte data area).
uint32_t ClientSize(int32_t code) {
    if (code == kReqGetSmart) return sizeof(SmartRequestHead) + 512;
    if (code == kReqGetLog) return 22 + 1024;
    return kRequestTable[static_cast<std::size_t>(code)].clientSize;
}

TEST(RequestAnswer, EveryHandlerWritesInsideTheAnswerExtent) {
    test::CareRoot root;
    // A drive for the handlers that read one, so that they write real
    // answers; the job starters get a drive that does not exist, so no job
    // runs.
    test::WriteVirtualDriveList(platform::VirtualDriveListPath(),
                                {{"SataSsd", "Care Answer SSD", root.Path() / "ssd.img", 64ull << 20, {}}});
    CZelSSDSvcApp app{"CareAnswerTest"};

    for (int32_t code = 0; code < kRequestCodeCount; ++code) {
        SCOPED_TRACE(code);
        const uint32_t size = ClientSize(code);
        std::vector<std::byte> record(size);
        for (std::size_t i = 0; i < size; ++i) record[i] = PatternByte(i);
        const _SSD_REQUEST header{code, 0, size};
        std::memcpy(record.data(), &header, sizeof header);
        const int32_t drive = kRequestTable[static_cast<std::size_t>(code)].startsJob ? kAbsentDrive : 0;
        if (size >= 16) std::memcpy(record.data() + 12, &drive, sizeof drive);
        const std::vector<std::byte> sent = record;

        RequestView view(record);
        DispatchRequest(app, view);

        ASSERT_GE(view.AnswerEnd(), sizeof(_SSD_REQUEST));
        // The drive is there: its IDENTIFY data is an answer past the header.
        if (code == kReqGetIdentify) {
            EXPECT_EQ(view.Status(), 0);
            EXPECT_GE(view.AnswerEnd(), 16u + 512);
        }
        for (std::size_t i = view.AnswerEnd(); i < size; ++i)
            ASSERT_EQ(record[i], sent[i]) << "byte " << i << " changed past the answer extent " << view.AnswerEnd();
    }
}

TEST(RequestAnswer, ReadingTheRecordDoesNotWidenTheAnswer) {
    std::vector<std::byte> record(sizeof(WriteUsbRequest));
    const _SSD_REQUEST header{kReqWriteUsb, 0, static_cast<uint32_t>(record.size())};
    std::memcpy(record.data(), &header, sizeof header);
    RequestView view(record);

    EXPECT_EQ(view.View(offsetof(WriteUsbRequest, data), 64 * 512).size(), 64u * 512);
    view.SetStatus(0);
    EXPECT_EQ(view.AnswerEnd(), sizeof(_SSD_REQUEST));
    // A writable span may be written: it widens the extent, as a typed
    // write does; a write past the record does not.
    EXPECT_EQ(view.Bytes(20, 8).size(), 8u);
    EXPECT_EQ(view.AnswerEnd(), 28u);
    view.SetU32(record.size() - 2, 1);
    EXPECT_EQ(view.AnswerEnd(), 28u);
    view.SetU32(100, 1);
    EXPECT_EQ(view.AnswerEnd(), 104u);
}

}  // namespace
}  // namespace care::host
