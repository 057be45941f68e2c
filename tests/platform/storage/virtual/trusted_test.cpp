// TRUSTED SEND / RECEIVE: what a drive with TCG Opal or IEEE 1667 answers,
// and that a drive with neither refuses.
#include <algorithm>

#include "platform/storage/virtual/drive_config.h"
#include "vdrive_fixture.h"

namespace care::platform::vdrive::test {
namespace {

constexpr uint8_t kReceive = 0x5C, kSend = 0x5E;

class Trusted : public VDriveTest {
protected:
    AtaReply Receive(VirtualDisk& d, uint8_t protocol, uint16_t sp, std::vector<uint8_t>& data) {
        // Transfer length in 512-byte units: COUNT low byte, LBA (7:0) high.
        uint16_t blocks = static_cast<uint16_t>(data.size() / 512);
        const AtaCmd c{kReceive, protocol, static_cast<uint16_t>(blocks & 0xFF), uint64_t(sp) << 8 | blocks >> 8};
        return d.config().DirectAta() ? Ata(d, c, &data) : Sat(d, c, &data);
    }
};

uint16_t Be16(const std::vector<uint8_t>& d, std::size_t at) { return static_cast<uint16_t>(d[at] << 8 | d[at + 1]); }
uint32_t Be32(const std::vector<uint8_t>& d, std::size_t at) {
    return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3];
}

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

    std::vector<uint8_t> probe(512);
    EXPECT_TRUE(Ata(*disk, {kSend, 0xEE, 1, 0x0001 << 8}, &probe, true).Ok());
    EXPECT_TRUE(Receive(*disk, 0x01, 0x07FE, data).Aborted()) << "no TCG sessions";
}

// The probe answer as hosts read it: status 01h at byte 7, the silo list
// length at bytes 12-13, 36-byte descriptors from byte 42 opening with the
// silo type; IDENTIFY word 69 bit 7 announces it.
TEST_F(Trusted, Ieee1667ProbeListsTheConfiguredSilos) {
    struct Case {
        std::string keys;
        std::vector<uint32_t> silos;
    };
    const Case cases[] = {
        {"Ieee1667=1\n", {0x0100}},
        {"Ieee1667=1\nIeee1667Silos=probe,tcg,authentication\n", {0x0100, 0x0104, 0x0101}},
        {"Ieee1667=1\nIeee1667Silos= Probe , PASSWORD, 0x0103,200h\n", {0x0100, 0x0102, 0x0103, 0x0200}},
        {"Ieee1667=1\nIeee1667Silos=none\n", {}},
        {"Flavour=UsbBridgeSsd\nIeee1667=1\nIeee1667Silos=probe,password\n", {0x0100, 0x0102}},
        {"Ieee1667=1\nIeee1667Silos=" + [] {
             std::string many = "probe";
             for (int n = 1; n < 27; ++n) many += ",tcg";
             return many;
         }() + "\n",
         [] {
             std::vector<uint32_t> v(27, 0x0104);
             v[0] = 0x0100;
             return v;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        WriteList("Image=d.img\nSectors=2048\n" + c.keys);
        auto disk = Open();
        ASSERT_TRUE(disk);
        EXPECT_EQ(Word(Identify(*disk), 69) & 0x0080, 0x0080) << "IEEE 1667 supported";
        std::vector<uint8_t> answer(1024);
        ASSERT_TRUE(Receive(*disk, 0xEE, 0x0001, answer).Ok());
        EXPECT_EQ(answer[7], 0x01);
        EXPECT_EQ(Be16(answer, 12), c.silos.size() * 36);
        std::vector<uint32_t> types;
        for (std::size_t n = 0; n < c.silos.size(); ++n) types.push_back(Be32(answer, 42 + 36 * n));
        EXPECT_EQ(types, c.silos);
        const std::size_t end = 42 + 36 * c.silos.size();
        EXPECT_TRUE(std::all_of(answer.begin() + end, answer.end(), [](uint8_t b) { return b == 0; }))
            << "nothing after the last silo";

        // One block carries the start of the same answer.
        std::vector<uint8_t> block(512);
        ASSERT_TRUE(Receive(*disk, 0xEE, 0x0001, block).Ok());
        EXPECT_TRUE(std::equal(block.begin(), block.end(), answer.begin()));
    }
}

TEST_F(Trusted, SiloListsThatCannotBeAnsweredAreRejected) {
    std::string tooMany = "probe";
    for (int n = 1; n < 28; ++n) tooMany += ",tcg";
    for (const std::string& silos : {std::string("probe,bogus"), std::string("probe,,tcg"),
                                     std::string("0x100000000"), tooMany}) {
        WriteList("Image=d.img\nSectors=2048\nIeee1667=1\nIeee1667Silos=" + silos + "\n");
        IoError error = IoError::None;
        EXPECT_FALSE(LoadDriveConfig(list_, "Drive0", &error)) << silos;
        EXPECT_EQ(error, IoError::InvalidArgument) << silos;
    }
}

TEST_F(Trusted, DriveWithoutTrustedComputingRefuses) {
    WriteList("Image=d.img\nSectors=2048\nIeee1667Silos=probe,tcg\n");
    auto disk = Open();
    EXPECT_EQ(Word(Identify(*disk), 48) & 1, 0);
    EXPECT_EQ(Word(Identify(*disk), 69) & 0x0080, 0) << "silos alone do not make a 1667 drive";
    // The kernel translates SECURITY PROTOCOL IN only for a device with
    // trusted computing: the direct path cannot carry the command at all.
    std::vector<uint8_t> data(512);
    EXPECT_FALSE(Receive(*disk, 0x00, 0x0000, data).carried);
    EXPECT_FALSE(Receive(*disk, 0xEE, 0x0001, data).carried);
    // Behind a USB bridge the command goes through and the drive aborts it.
    WriteList("Flavour=UsbBridgeSsd\nImage=d.img\nSectors=2048\n");
    auto bridge = Open();
    EXPECT_TRUE(Receive(*bridge, 0x00, 0x0000, data).Aborted());
}

// What the kernel does with the trusted commands of a SATA drive: ATA
// PASS-THROUGH of 5Ch-5Fh is filtered (ILLEGAL REQUEST, INVALID FIELD IN
// CDB), SECURITY PROTOCOL IN/OUT reach the drive as TRUSTED RECEIVE/SEND.
TEST_F(Trusted, KernelFiltersPassThroughButTranslatesSecurityProtocol) {
    WriteList("Image=d.img\nSectors=2048\nTcgOpal=1\nIeee1667=1\n");
    auto disk = Open();
    auto send = [&](std::vector<uint8_t> cdb, std::vector<uint8_t>& data, ScsiDirection dir) {
        ScsiPassThrough req;
        std::copy(cdb.begin(), cdb.end(), req.cdb.begin());
        req.cdbLength = static_cast<uint8_t>(cdb.size());
        req.direction = dir;
        req.data = data;
        const auto kind = disk->ScsiPassThroughDirect(req).kind;
        return std::make_tuple(kind, req.scsiStatus, req.sense[2] & 0x0F, req.sense[12]);
    };
    std::vector<uint8_t> data(512);
    for (uint8_t command : {kReceive, kSend}) {
        // ATA PASS-THROUGH(16), PIO, one block, protocol EEh.
        const auto r = send({0x85, uint8_t((command == kSend ? 5 : 4) << 1), uint8_t(command == kSend ? 0x06 : 0x0E), 0, 0xEE,
                             0, 1, 0, 0, 0, 1, 0, 0, 0xE0, command, 0},
                            data, command == kSend ? ScsiDirection::Out : ScsiDirection::In);
        EXPECT_EQ(r, std::make_tuple(PassThroughKind::Refused, uint8_t{2}, 5, 0x24)) << int(command);
    }
    // SECURITY PROTOCOL IN, protocol 0 (supported protocols), 512 bytes.
    auto r = send({0xA2, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0, 0}, data, ScsiDirection::In);
    EXPECT_EQ(std::get<0>(r), PassThroughKind::Answered);
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 8, data.begin() + 11), (std::vector<uint8_t>{0x00, 0x01, 0xEE}));
    // SECURITY PROTOCOL OUT with the IEEE 1667 probe, then IN reads its answer.
    std::vector<uint8_t> probe(512);
    r = send({0xB5, 0xEE, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0, 0}, probe, ScsiDirection::Out);
    EXPECT_EQ(std::get<0>(r), PassThroughKind::Answered);
    std::vector<uint8_t> answer(1024);
    r = send({0xA2, 0xEE, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0, 0}, answer, ScsiDirection::In);
    EXPECT_EQ(std::get<0>(r), PassThroughKind::Answered);
    EXPECT_EQ(answer[7], 0x01);
    EXPECT_EQ(Be32(answer, 42), 0x0100u) << "the probe silo";
}

}  // namespace
}  // namespace care::platform::vdrive::test
