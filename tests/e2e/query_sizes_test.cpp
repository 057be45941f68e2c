// Minimum record sizes of the query requests, and hostile counts and
// lengths in the records, sent as raw records to a running careagent.
#include <gtest/gtest.h>

#include "query_fixture.h"

namespace care::test {
namespace {

class QuerySizes : public QueryService {};

struct MinimumCase {
    const char* name;
    int32_t code;
    uint32_t minimum;
    int32_t drive;      // written at offset 12 when >= 0
    int served;         // nStatus at the minimum
    void (*fill)(std::vector<std::byte>&);
};

TEST_F(QuerySizes, EachCodeRefusesOneByteBelowItsMinimumAndServesAtIt) {
    const MinimumCase cases[] = {
        {"drive info", 0, 3252, kSsd, 0, nullptr},
        {"identify", 5, 529, kSsd, 0, nullptr},
        {"trim reset", 6, 12, -1, 2000, nullptr},
        {"trim result", 7, 404, -1, 2000, nullptr},
        {"smart, 512 bytes", 20, 535 + 512, kSsd, 0,
         [](std::vector<std::byte>& r) {
             Put<uint32_t>(r, 16, 512);
             Put<uint8_t>(r, 20, 0xD0);
         }},
        {"smart, 1024 bytes of log", 20, 535 + 1024, kSsd, 0,
         [](std::vector<std::byte>& r) {
             Put<uint32_t>(r, 16, 1024);
             Put<uint8_t>(r, 20, 0xD5);
             Put<uint8_t>(r, 21, 0x80);
         }},
        {"sct status", 21, 529, kSsd, 0, nullptr},
        {"temperature", 23, 20, kSsd, 0, nullptr},
        {"temperature history", 24, 529, kSsd, 0, nullptr},
        {"log length query", 25, 23, kSsd, 0, [](std::vector<std::byte>& r) { Put<uint16_t>(r, 16, 0x06); }},
        // Passwords on a number with no drive: served means the open was tried.
        {"set password", 26, 49, 31, 5, nullptr},
        {"unlock password", 27, 49, 31, 5, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t size : {c.minimum - 1, c.minimum}) {
            auto record = RawRecord(c.code, size);
            if (c.drive >= 0 && record.size() >= 16) Put<int32_t>(record, 12, c.drive);
            if (c.fill && record.size() >= 22) c.fill(record);
            EXPECT_EQ(ExchangeRaw(record), size < c.minimum ? 255 : c.served) << "nSize " << size;
        }
    }
}

TEST_F(QuerySizes, SmartLengthThatWouldWrapIsRefused) {
    // 0xFFFFFFF0 + 535 wraps to 519 in 32 bits, below nSize.
    auto record = RawRecord(20, 1024);
    Put<int32_t>(record, 12, kSsd);
    Put<uint32_t>(record, 16, 0xFFFFFFF0u);
    Put<uint8_t>(record, 20, 0xD0);
    EXPECT_EQ(ExchangeRaw(record), 255);
    // The service lives on and answers the next request.
    int temperature = 0;
    EXPECT_EQ(SSDSVCGetTemperature(kSsd, &temperature), 0);
}

TEST_F(QuerySizes, LogLengthThatTheRecordDoesNotHoldIsRefused) {
    // The client claims a 1,000,000-byte buffer in a record of 534 bytes.
    auto record = RawRecord(25, 22 + 512);
    Put<int32_t>(record, 12, kSsd);
    Put<uint16_t>(record, 16, 0x80);
    Put<int32_t>(record, 18, 1000000);
    EXPECT_EQ(ExchangeRaw(record), 255);
    EXPECT_EQ(Get<int32_t>(record, 18), 16 * 512);
    // A negative length is shorter than any log.
    record = RawRecord(25, 22 + 8192);
    Put<int32_t>(record, 12, kSsd);
    Put<uint16_t>(record, 16, 0x80);
    Put<int32_t>(record, 18, -1);
    EXPECT_EQ(ExchangeRaw(record), 255);
    int temperature = 0;
    EXPECT_EQ(SSDSVCGetTemperature(kSsd, &temperature), 0);
}

TEST_F(QuerySizes, DriveInfoVolumeCountOutsideTheReplyIsRefused) {
    for (int32_t count : {-1, 33, 1000000}) {
        SCOPED_TRACE(count);
        auto record = RawRecord(0, 3252);
        Put<int32_t>(record, 12, kSsd);
        Put<int32_t>(record, 16 + 1184, count);
        EXPECT_EQ(ExchangeRaw(record), 255);
        EXPECT_EQ(Get<int32_t>(record, 16 + 1184), count);
    }
    // 32 is a full list: served, nothing appended.
    auto record = RawRecord(0, 3252);
    Put<int32_t>(record, 12, kSsd);
    Put<int32_t>(record, 16 + 1184, 32);
    EXPECT_EQ(ExchangeRaw(record), 0);
    EXPECT_EQ(Get<int32_t>(record, 16 + 1184), 32);
}

TEST_F(QuerySizes, LayoutsAreRefusedWhileNoJobBuiltThem) {
    for (int32_t code : {4, 29}) {
        auto record = RawRecord(code, 717);
        Put<int32_t>(record, 12, 700);
        EXPECT_EQ(ExchangeRaw(record), 255) << code;
    }
}

}  // namespace
}  // namespace care::test
