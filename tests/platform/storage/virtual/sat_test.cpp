// The SCSI face: ATA PASS-THROUGH(12)/(16) per SAT with the ATA Status
// Return descriptor, the ordinary block commands, and flavours without ATA.
#include <cstring>

#include "vdrive_fixture.h"

namespace care::platform::vdrive::test {
namespace {

struct Scsi {
    PassThroughKind kind;
    bool carried;
    uint8_t status;
    std::vector<uint8_t> sense;
    uint32_t transferred;
};

Scsi SendCdb(VirtualDisk& d, std::vector<uint8_t> cdb, std::vector<uint8_t>* data = nullptr,
         ScsiDirection dir = ScsiDirection::In) {
    ScsiPassThrough req;
    std::copy(cdb.begin(), cdb.end(), req.cdb.begin());
    req.cdbLength = static_cast<uint8_t>(cdb.size());
    req.direction = data ? dir : ScsiDirection::Unspecified;
    if (data) req.data = *data;
    Scsi r;
    const auto result = d.ScsiPassThroughDirect(req);
    r.kind = result.kind;
    r.carried = result.Carried();
    r.status = req.scsiStatus;
    r.sense.assign(req.sense.begin(), req.sense.begin() + req.senseLength);
    r.transferred = req.transferred;
    return r;
}

// Sense key / ASC / ASCQ of either sense format.
std::tuple<int, int, int> Kcq(const Scsi& s) {
    if (s.sense.empty()) return {-1, -1, -1};
    if (s.sense[0] == 0x72) return {s.sense[1], s.sense[2], s.sense[3]};
    return {s.sense[2] & 0x0F, s.sense[12], s.sense[13]};
}

class Sat : public VDriveTest {
protected:
    std::unique_ptr<VirtualDisk> Make(const std::string& flavour, const std::string& extra = "") {
        WriteList("Flavour=" + flavour + "\nModel=VIRT MODEL NAME X\nSerial=SN123\nFirmware=FW12ABCD\n"
                  "Image=d.img\nSectors=20480\n" + extra);
        return Open();
    }
};

TEST_F(Sat, PassThrough16WithCkCondReturnsTheRegisters) {
    auto disk = Make("SataSsd");
    // IDENTIFY, PIO data-in, 1 block in COUNT, CK_COND.
    std::vector<uint8_t> id(512);
    auto s = SendCdb(*disk, {0x85, 4 << 1, 0x2E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xA0, 0xEC, 0}, &id);
    ASSERT_TRUE(s.carried);
    EXPECT_EQ(s.status, 0x02) << "CHECK CONDITION carries the registers";
    ASSERT_EQ(s.sense.size(), 22u);
    EXPECT_EQ(s.sense, (std::vector<uint8_t>{0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 14,   // recovered, info available
                                             0x09, 0x0C, 0x00, 0x00,                 // ATA return, no EXTEND
                                             0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x50}));
    EXPECT_EQ(s.transferred, 512u);
    EXPECT_EQ(id[54], 'I');   // "VIRT..." byte-swapped: 'I','V'
    EXPECT_EQ(id[55], 'V');

    // 48-bit READ LOG EXT of the statistics page 1 (LBA 00 01 04): EXTEND
    // set, the descriptor keeps the upper bytes apart.
    std::vector<uint8_t> page(512);
    s = SendCdb(*disk, {0x85, 4 << 1 | 1, 0x2E, 0, 0, 0, 1, 0, 0x04, 0, 0x01, 0, 0, 0x40, 0x2F, 0}, &page);
    ASSERT_EQ(s.sense.size(), 22u);
    EXPECT_EQ(s.sense[10], 0x01) << "EXTEND";
    EXPECT_EQ(s.sense[15], 0x04) << "LBA (7:0)";
    EXPECT_EQ(s.sense[17], 0x01) << "LBA (15:8)";
    EXPECT_EQ(s.sense[21], 0x50);
    EXPECT_EQ(page[2], 1) << "statistics page 1 read";

    // Every LBA and COUNT byte keeps its own place on the way in and out:
    // READ VERIFY EXT beyond the end fails with the address echoed.
    s = SendCdb(*disk, {0x85, 3 << 1 | 1, 0x20, 0, 0, 0x12, 0x34, 0x04, 0x01, 0x05, 0x02, 0x06, 0x03, 0x40, 0x42, 0});
    ASSERT_EQ(s.sense.size(), 22u);
    EXPECT_EQ(Kcq(s), std::make_tuple(0x0B, 0, 0));
    EXPECT_EQ(s.sense[11], 0x10) << "ID not found";
    EXPECT_EQ(std::vector<uint8_t>(s.sense.begin() + 12, s.sense.begin() + 20),
              (std::vector<uint8_t>{0x12, 0x34, 0x04, 0x01, 0x05, 0x02, 0x06, 0x03}));
}

TEST_F(Sat, PassThrough12AndErrors) {
    auto disk = Make("UsbBridgeSsd");
    // SMART RETURN STATUS through the 12-byte CDB: non-data, CK_COND.
    auto s = SendCdb(*disk, {0xA1, 3 << 1, 0x20, 0xDA, 0, 0, 0x4F, 0xC2, 0xA0, 0xB0, 0, 0});
    ASSERT_EQ(s.sense.size(), 22u);
    EXPECT_EQ(s.sense[17], 0x4F) << "LBA mid";
    EXPECT_EQ(s.sense[19], 0xC2) << "LBA high";

    // A command the drive does not know: ABORTED COMMAND with ERR/ABRT,
    // whether or not CK_COND was asked for.
    for (uint8_t flags : {0x20, 0x00}) {
        s = SendCdb(*disk, {0x85, 3 << 1, flags, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0xF9, 0});
        EXPECT_EQ(s.status, 0x02);
        EXPECT_EQ(Kcq(s), std::make_tuple(0x0B, 0, 0));
        ASSERT_EQ(s.sense.size(), 22u);
        EXPECT_EQ(s.sense[11], 0x04) << "error";
        EXPECT_EQ(s.sense[21], 0x51) << "status";
    }

    // Without CK_COND a good command ends GOOD with no sense; protocol 15
    // then returns the registers of that command.
    s = SendCdb(*disk, {0x85, 3 << 1, 0x00, 0, 0xDA, 0, 0, 0, 0, 0, 0x4F, 0, 0xC2, 0xA0, 0xB0, 0});
    EXPECT_EQ(s.status, 0x00);
    EXPECT_TRUE(s.sense.empty());
    s = SendCdb(*disk, {0x85, 15 << 1, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(s.sense.size(), 22u);
    EXPECT_EQ(s.sense[17], 0x4F);
    EXPECT_EQ(s.sense[21], 0x50);
}

TEST_F(Sat, FieldsThatContradictEachOtherAreInvalid) {
    auto disk = Make("SataSsd");
    std::vector<uint8_t> buf(512);
    struct Case {
        const char* what;
        std::vector<uint8_t> cdb;
        std::tuple<int, int, int> kcq;
    };
    std::vector<Case> cases{
        {"PIO data-in with T_DIR to the device", {0x85, 4 << 1, 0x26, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xA0, 0xEC, 0}, {5, 0x24, 0}},
        {"data protocol without a length", {0x85, 4 << 1, 0x28, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xA0, 0xEC, 0}, {5, 0x24, 0}},
        {"non-data protocol with a length", {0x85, 3 << 1, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xA0, 0xE7, 0}, {5, 0x24, 0}},
        {"reset protocol", {0x85, 0 << 1, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {5, 0x24, 0}},
        // IDENTIFY sends 512 bytes; the CDB asks for 200.
        {"length shorter than the data", {0x85, 4 << 1, 0x0A, 0, 0, 0, 200, 0, 0, 0, 0, 0, 0, 0xA0, 0xEC, 0}, {0x0B, 0, 0}},
        {"non-data protocol for a data command", {0x85, 3 << 1, 0x20, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xA0, 0xEC, 0}, {0x0B, 0, 0}},
    };
    for (const auto& c : cases) {
        auto s = SendCdb(*disk, c.cdb, &buf);
        EXPECT_TRUE(s.carried) << c.what;
        EXPECT_EQ(s.status, 0x02) << c.what;
        EXPECT_EQ(Kcq(s), c.kcq) << c.what;
    }
    // A buffer smaller than the data phase cannot be carried at all.
    std::vector<uint8_t> small(100);
    EXPECT_FALSE(SendCdb(*disk, {0x85, 4 << 1, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xA0, 0xEC, 0}, &small).carried);
}

TEST_F(Sat, FlavoursWithoutAtaRejectPassThrough) {
    for (const char* flavour : {"UsbStick", "Nvme"}) {
        auto disk = Make(flavour);
        std::vector<uint8_t> id(512);
        for (uint8_t op : {0xA1, 0x85}) {
            std::vector<uint8_t> cdb(op == 0xA1 ? 12 : 16, 0);
            cdb[0] = op;
            cdb[1] = 4 << 1;
            cdb[2] = 0x2E;
            cdb[op == 0xA1 ? 4 : 6] = 1;
            cdb[op == 0xA1 ? 9 : 14] = 0xEC;
            auto s = SendCdb(*disk, cdb, &id);
            // A stick refuses the unknown command; NVMe has no translation for it.
            EXPECT_EQ(s.kind, std::string(flavour) == "Nvme" ? PassThroughKind::NotSupported : PassThroughKind::Refused);
            EXPECT_EQ(s.status, 0x02);
            EXPECT_EQ(Kcq(s), std::make_tuple(5, 0x20, 0)) << flavour << " invalid operation code";
        }
        AtaPassThrough req;
        req.flags = kAtaDataIn;
        req.current[6] = 0xEC;
        req.data = id;
        EXPECT_FALSE(disk->AtaPassThroughDirect(req)) << flavour;
    }
    auto bridge = Make("UsbBridgeSsd");
    AtaPassThrough req;
    std::vector<uint8_t> id(512);
    req.flags = kAtaDataIn;
    req.current[6] = 0xEC;
    req.data = id;
    EXPECT_FALSE(bridge->AtaPassThroughDirect(req)) << "a USB bridge has no direct ATA path";
}

struct BlockCase {
    const char* flavour;
    uint32_t sectorSize;
};

// Names the case in the test's name.
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.flavour << c.sectorSize; }

class SatBlocks : public Sat, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(SatBlocks, CapacityInquiryAndReadWrite) {
    auto disk = Make(GetParam().flavour, "SectorSize=" + std::to_string(GetParam().sectorSize) +
                                             "\nCapacityBytes=10485760\nVendor=VEND\nProduct=STICKPRODUCT\n");
    const uint32_t ss = GetParam().sectorSize;
    const uint64_t blocks = 10485760 / ss;
    std::vector<uint8_t> cap(8);
    ASSERT_EQ(SendCdb(*disk, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, &cap).status, 0);
    EXPECT_EQ(uint32_t(cap[0] << 24 | cap[1] << 16 | cap[2] << 8 | cap[3]), blocks - 1);
    EXPECT_EQ(uint32_t(cap[4] << 24 | cap[5] << 16 | cap[6] << 8 | cap[7]), ss);
    std::vector<uint8_t> cap16(32);
    ASSERT_EQ(SendCdb(*disk, {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0}, &cap16).status, 0);
    EXPECT_EQ(cap16[7], static_cast<uint8_t>(blocks - 1));
    EXPECT_EQ(cap16[6], static_cast<uint8_t>((blocks - 1) >> 8));

    std::vector<uint8_t> inq(96);
    auto s = SendCdb(*disk, {0x12, 0, 0, 0, 96, 0}, &inq);
    ASSERT_EQ(s.status, 0);
    const std::string flavour = GetParam().flavour;
    EXPECT_EQ(inq[1] & 0x80, flavour == "UsbStick" ? 0x80 : 0) << "removable";
    // A SATL names the drive as "ATA" plus its model; USB devices answer
    // with their own strings.
    bool usb = flavour != "SataSsd";
    std::string vendor(inq.begin() + 8, inq.begin() + 16), product(inq.begin() + 16, inq.begin() + 32);
    EXPECT_EQ(vendor, usb ? "VEND    " : "ATA     ");
    EXPECT_EQ(product, usb ? "STICKPRODUCT    " : "VIRT MODEL NAME ");
    std::vector<uint8_t> serial(64);
    s = SendCdb(*disk, {0x12, 1, 0x80, 0, 64, 0}, &serial);
    EXPECT_EQ(std::string(serial.begin() + 4, serial.begin() + 4 + serial[3]), "SN123");

    // WRITE(10) then READ(16) of the last two blocks.
    auto data = Pattern(2 * ss, 5);
    uint32_t lba = static_cast<uint32_t>(blocks - 2);
    s = SendCdb(*disk, {0x2A, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0, 0, 2, 0},
            &data, ScsiDirection::Out);
    ASSERT_EQ(s.status, 0);
    EXPECT_EQ(s.transferred, 2 * ss);
    std::vector<uint8_t> back(2 * ss);
    s = SendCdb(*disk, {0x88, 0, 0, 0, 0, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0, 0, 0, 2, 0, 0},
            &back);
    ASSERT_EQ(s.status, 0);
    EXPECT_EQ(back, data);
    std::vector<uint8_t> raw(2 * ss);
    ASSERT_EQ(disk->Read(uint64_t(lba) * ss, raw), IoError::None);
    EXPECT_EQ(raw, data) << "the raw path sees the same blocks";

    // One block past the end.
    std::vector<uint8_t> three(3 * ss);
    s = SendCdb(*disk, {0x28, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0, 0, 3, 0}, &three);
    EXPECT_EQ(Kcq(s), std::make_tuple(5, 0x21, 0));
    // Unknown operation code.
    EXPECT_EQ(Kcq(SendCdb(*disk, {0xC0, 0, 0, 0, 0, 0})), std::make_tuple(5, 0x20, 0));
}

INSTANTIATE_TEST_SUITE_P(Flavours, SatBlocks,
                         ::testing::Values(BlockCase{"SataSsd", 512}, BlockCase{"UsbBridgeSsd", 4096},
                                           BlockCase{"UsbStick", 512}));

TEST_F(Sat, LockedDriveRefusesTranslatedReads) {
    auto disk = Make("UsbBridgeSsd");
    std::vector<uint8_t> pw(512);
    std::memcpy(pw.data() + 2, "pw", 2);
    ASSERT_TRUE(VDriveTest::Sat(*disk, {0xF1, 0, 1, 0, 0xA0}, &pw, true).Ok());
    ASSERT_TRUE(Cycle());
    std::vector<uint8_t> block(512);
    auto s = SendCdb(*disk, {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, &block);
    EXPECT_EQ(s.status, 0x02);
    EXPECT_EQ(Kcq(s), std::make_tuple(0x0B, 0, 0));
}

}  // namespace
}  // namespace care::platform::vdrive::test
