// TRUSTED SEND / RECEIVE: what a drive with TCG Opal or IEEE 1667 answers,
// and that a drive with neither refuses.
#include "vdrive_fixture.h"

namespace care::platform::vdrive::test {
namespace {

constexpr uint8_t kReceive = 0x5C, kSend = 0x5E;

class Trusted : public VDriveTest {
protected:
    AtaReply Receive(VirtualDisk& d, uint8_t protocol, uint16_t sp, std::vector<uint8_t>& data) {
        // Transfer length in 512-byte units: COUNT low byte, LBA (7:0) high.
        uint16_t blocks = static_cast<uint16_t>(data.size() / 512);
        return Ata(d, {kReceive, protocol, static_cast<uint16_t>(blocks & 0xFF), uint64_t(sp) << 8 | blocks >> 8}, &data);
    }
};

TEST_F(Trusted, ProtocolListDiscoveryAndProbe) {
    WriteList("Image=d.img\nSectors=2048\nTcgOpal=1\nIeee1667=1\n");
    auto disk = Open();
    EXPECT_EQ(Word(Identify(*disk), 48) & 1, 1) << "trusted computing supported";
    std::vector<uint8_t> data(512);
    ASSERT_TRUE(Receive(*disk, 0x00, 0x0000, data).Ok());
    EXPECT_EQ(data[7], 3);
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 8, data.begin() + 11), (std::vector<uint8_t>{0x00, 0x01, 0xEE}));

    ASSERT_TRUE(Receive(*disk, 0x01, 0x0001, data).Ok());
    uint32_t length = uint32_t(data[0] << 24 | data[1] << 16 | data[2] << 8 | data[3]);
    EXPECT_EQ(length, 96u);
    // Walk the feature descriptors after the 48-byte header.
    std::vector<uint16_t> features;
    for (std::size_t at = 48; at < 4 + length; at += 4 + data[at + 3]) features.push_back(uint16_t(data[at] << 8 | data[at + 1]));
    EXPECT_EQ(features, (std::vector<uint16_t>{0x0001, 0x0002, 0x0203}));

    ASSERT_TRUE(Receive(*disk, 0xEE, 0x0001, data).Ok());
    std::vector<uint8_t> probe(512);
    EXPECT_TRUE(Ata(*disk, {kSend, 0xEE, 1, 0x0001 << 8}, &probe, true).Ok());
    EXPECT_TRUE(Receive(*disk, 0x01, 0x07FE, data).Aborted()) << "no TCG sessions";
}

TEST_F(Trusted, DriveWithoutTrustedComputingRefuses) {
    WriteList("Image=d.img\nSectors=2048\n");
    auto disk = Open();
    EXPECT_EQ(Word(Identify(*disk), 48) & 1, 0);
    std::vector<uint8_t> data(512);
    EXPECT_TRUE(Receive(*disk, 0x00, 0x0000, data).Aborted());
    EXPECT_TRUE(Receive(*disk, 0xEE, 0x0001, data).Aborted());
}

}  // namespace
}  // namespace care::platform::vdrive::test
