// SCSI command blocks as they reach the device.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "agent/command/scsi_commands.h"
#include "fake_device.h"

namespace care::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Each case pairs a request builder with the CDB bytes, transfer direction and data length that
// the fake device must record for it.
struct ScsiCase {
    std::string name;
    std::function<_SCSI_REQUEST()> build;
    Bytes cdb;
    platform::ScsiDirection direction;
    std::size_t length;
};

// The buffers are globals so the captureless lambdas below can reach them. Their sizes become the
// allocation lengths in the CDBs: 44 is the Inquiry's 0x2C and 32 is ReadCapacity16's 0x20.
std::array<uint8_t, 8> g_cap10{};
std::array<uint8_t, 32> g_cap16{};
std::array<uint8_t, 44> g_inquiry{};
std::vector<uint8_t> g_data(4 * 512);

TEST(ScsiBuilders, CommandBlocksReachTheDevice) {
    TestRoot();
    using D = platform::ScsiDirection;
    // LBA 0xFFFFFFFF still fits READ(10)'s four LBA bytes. 0x100000000 needs READ(16) (0x88),
    // which carries 01 in byte 5 of its eight-byte LBA field. The data length is blocks times 512,
    // so 3 blocks give 1536.
    const ScsiCase cases[] = {
        {"ReadCapacity10", [] { return ReadCapacity10Request(g_cap10); },
         {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, D::In, 8},
        {"ReadCapacity16", [] { return ReadCapacity16Request(g_cap16); },
         {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x20, 0, 0}, D::In, 32},
        {"Inquiry", [] { return InquiryRequest(g_inquiry); }, {0x12, 0, 0, 0x00, 0x2C, 0}, D::In, 44},
        {"Read10", [] { return *Read10Request(3, 0x01020304, g_data); },
         {0x28, 0, 0x01, 0x02, 0x03, 0x04, 0, 0x00, 0x03, 0}, D::In, 1536},
        {"Write10", [] { return *Write10Request(4, 0xA0B0C0D0, g_data); },
         {0x2A, 0, 0xA0, 0xB0, 0xC0, 0xD0, 0, 0x00, 0x04, 0}, D::Out, 2048},
        {"ReadBlocksSmallLba", [] { return *ReadBlocksRequest(2, 0xFFFFFFFF, g_data); },
         {0x28, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0x00, 0x02, 0}, D::In, 1024},
        {"ReadBlocksWideLba", [] { return *ReadBlocksRequest(2, 0x100000000ull, g_data); },
         {0x88, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0}, D::In, 1024},
        {"SynchronizeCache10", [] { return SynchronizeCache10Request(); }, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, D::In, 0},
    };
    for (const ScsiCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fake per case keeps the recorded scsi list down to this case's one command.
        auto state = std::make_shared<FakeDeviceState>();
        state->property = Property(platform::kBusUsb, true);
        CDriveHandle h(FakeEnvironment(state));
        ASSERT_EQ(h.Open(true, 0), 0);
        _SCSI_REQUEST r = c.build();
        EXPECT_EQ(+r.timeout, 10u);  // by value: the record is packed
        EXPECT_EQ(h.ScsiPassThrough(r), 0);
        ASSERT_EQ(state->scsi.size(), 1u);
        EXPECT_EQ(state->scsi[0].cdb, c.cdb);
        EXPECT_EQ(state->scsi[0].direction, c.direction);
        EXPECT_EQ(state->scsi[0].length, c.length);
    }
}

// 0x10000 blocks exceed READ(10)'s 16-bit count, whose largest value is 0xFFFF, so the builder
// switches to READ(16). Asking Read10Request for two blocks in a 512-byte span yields no request.
TEST(ScsiBuilders, CountsThatReadTenCannotHoldGoToReadSixteen) {
    std::vector<uint8_t> big(std::size_t{0x10000} * 512);
    const auto r = ReadBlocksRequest(0x10000, 0, big);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->cdb[0], 0x88);
    EXPECT_EQ(r->cdbLength, 16);
    EXPECT_EQ(r->cdb[11], 0x01);  // block count 00 01 00 00
    EXPECT_FALSE(Read10Request(2, 0, std::span(big).first(512)));
}

}  // namespace
}  // namespace care::test
