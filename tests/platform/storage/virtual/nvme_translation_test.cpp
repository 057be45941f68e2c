// An NVMe drive answers SCSI only as the platform's translation does: from
// its Identify Controller and Identify Namespace data and its blocks, and
// "not supported" for anything without a translation.
#include <algorithm>
#include <fstream>
#include <string>
#include <tuple>

#include "vdrive_fixture.h"

namespace care::platform::vdrive::test {
namespace {

// Gathers who answered, the SCSI status, the bytes actually transferred, and the sense key and ASC
// from fixed-format sense.
struct Answer {
    PassThroughKind kind;
    uint8_t status;
    std::vector<uint8_t> data;
    std::tuple<int, int> senseKeyAsc;
};

class NvmeTranslation : public VDriveTest {
protected:
    // For a read, the buffer is filled with 0xEE so that only transferred bytes are kept. For a
    // write, the given bytes are sent and length is ignored. The data is trimmed to
    // req.transferred.
    Answer Send(VirtualDisk& d, std::vector<uint8_t> cdb, std::size_t length,
                ScsiDirection dir = ScsiDirection::In, std::vector<uint8_t> out = {}) {
        ScsiPassThrough req;
        std::copy(cdb.begin(), cdb.end(), req.cdb.begin());
        req.cdbLength = static_cast<uint8_t>(cdb.size());
        req.direction = dir;
        std::vector<uint8_t> data = out.empty() ? std::vector<uint8_t>(length, 0xEE) : out;
        req.data = data;
        Answer a;
        a.kind = d.ScsiPassThroughDirect(req).kind;
        a.status = req.scsiStatus;
        a.data.assign(data.begin(), data.begin() + req.transferred);
        a.senseKeyAsc = {req.sense[2] & 0x0F, req.sense[12]};
        return a;
    }
    static std::string Text(const std::vector<uint8_t>& d, std::size_t at, std::size_t n) {
        return std::string(d.begin() + static_cast<long>(at), d.begin() + static_cast<long>(at + n));
    }
};

// The Vendor and Product keys do not reach INQUIRY. The vendor is "NVMe    ", the product is the
// first 16 characters of Model, the revision the first 4 of Firmware, and bytes 36..43 the first 8
// of Serial.
TEST_F(NvmeTranslation, InquiryAndCapacityComeFromIdentifyData) {
    struct Case {
        uint32_t sectorSize;
        uint64_t sectors;
    };
    for (const Case c : {Case{512, 20480}, Case{4096, 3000}}) {
        SCOPED_TRACE(c.sectorSize);
        WriteList("Flavour=Nvme\nModel=CareTest NVMe Model Number 1\nSerial=SN0123456789AB\nFirmware=FW1.2.3\n"
                  "Vendor=Ignored\nProduct=Ignored\nImage=n.img\nSectorSize=" + std::to_string(c.sectorSize) +
                  "\nSectors=" + std::to_string(c.sectors) + "\n");
        auto disk = Open();
        ASSERT_TRUE(disk);
        auto inq = Send(*disk, {0x12, 0, 0, 0, 44, 0}, 44);
        ASSERT_EQ(inq.kind, PassThroughKind::Answered);
        ASSERT_EQ(inq.data.size(), 44u);
        EXPECT_EQ(Text(inq.data, 8, 8), "NVMe    ");
        EXPECT_EQ(Text(inq.data, 16, 16), "CareTest NVMe Mo");
        EXPECT_EQ(Text(inq.data, 32, 4), "FW1.");
        EXPECT_EQ(Text(inq.data, 36, 8), "SN012345");

        auto serial = Send(*disk, {0x12, 1, 0x80, 0, 64, 0}, 64);
        ASSERT_EQ(serial.kind, PassThroughKind::Answered);
        // Byte 3 is the page length, 14 for this serial, so the page carries it untruncated.
        EXPECT_EQ(Text(serial.data, 4, serial.data[3]), "SN0123456789AB") << "the whole serial, unpadded";
        auto pages = Send(*disk, {0x12, 1, 0x00, 0, 64, 0}, 64);
        // Only pages 00h and 80h are listed. The page length is 2, so 6 of the 64 requested bytes
        // arrive.
        EXPECT_EQ(pages.data, (std::vector<uint8_t>{0, 0, 0, 2, 0x00, 0x80}));

        // READ CAPACITY(10) returns the last LBA, not the count: 20480 − 1 = 20479 and 3000 − 1 =
        // 2999.
        auto cap10 = Send(*disk, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);
        ASSERT_EQ(cap10.data.size(), 8u);
        EXPECT_EQ(uint32_t(cap10.data[0] << 24 | cap10.data[1] << 16 | cap10.data[2] << 8 | cap10.data[3]), c.sectors - 1);
        EXPECT_EQ(uint32_t(cap10.data[4] << 24 | cap10.data[5] << 16 | cap10.data[6] << 8 | cap10.data[7]), c.sectorSize);
        auto cap16 = Send(*disk, {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0}, 32);
        ASSERT_EQ(cap16.data.size(), 32u);
        // Byte 7 is the low byte of the last LBA: 20479 = 0x4FFF gives 0xFF, and 2999 = 0x0BB7
        // gives 0xB7.
        EXPECT_EQ(cap16.data[7], static_cast<uint8_t>(c.sectors - 1));
        EXPECT_EQ(uint32_t(cap16.data[10] << 8 | cap16.data[11]), c.sectorSize);
    }
}

TEST_F(NvmeTranslation, BlocksGoToTheNamespaceAndTheRestIsNotSupported) {
    WriteList("Flavour=Nvme\nModel=M\nSerial=S\nImage=n.img\nSectors=2048\n");
    auto disk = Open();
    ASSERT_TRUE(disk);
    std::vector<uint8_t> pattern = Pattern(1024, 7);
    // WRITE(10) of 2 blocks at LBA 5, that is 1024 bytes at byte offset 5 × 512 of the image.
    auto written = Send(*disk, {0x2A, 0, 0, 0, 0, 5, 0, 0, 2, 0}, 0, ScsiDirection::Out, pattern);
    EXPECT_EQ(written.kind, PassThroughKind::Answered);
    auto read = Send(*disk, {0x28, 0, 0, 0, 0, 5, 0, 0, 2, 0}, 1024);
    EXPECT_EQ(read.data, pattern);
    std::ifstream image(dir_ / "n.img", std::ios::binary);
    image.seekg(5 * 512);
    std::vector<uint8_t> onDisk(1024);
    image.read(reinterpret_cast<char*>(onDisk.data()), 1024);
    EXPECT_EQ(onDisk, pattern) << "the bytes are the namespace's";
    // LBA 0x0800 = 2048 is one past the last of 2048 sectors.
    auto beyond = Send(*disk, {0x28, 0, 0, 0, 0x08, 0x00, 0, 0, 1, 0}, 512);
    EXPECT_EQ(beyond.kind, PassThroughKind::Refused);
    EXPECT_EQ(beyond.senseKeyAsc, std::make_tuple(5, 0x21)) << "LBA out of range";

    // No translation: ATA PASS-THROUGH, MODE SENSE; the drive has no
    // security send/receive, so SECURITY PROTOCOL IN is refused by it.
    for (std::vector<uint8_t> cdb : {std::vector<uint8_t>{0xA1, 8, 0x0E, 0, 1, 0, 0, 0, 0x40, 0xEC, 0, 0},
                                     std::vector<uint8_t>{0x1A, 0, 0x3F, 0, 64, 0}}) {
        // ATA PASS-THROUGH(12) carrying IDENTIFY, and MODE SENSE(6), have no translation, so the
        // kind is NotSupported.
        auto a = Send(*disk, cdb, 512);
        EXPECT_EQ(a.kind, PassThroughKind::NotSupported) << int(cdb[0]);
        EXPECT_EQ(a.senseKeyAsc, std::make_tuple(5, 0x20)) << "invalid command operation code";
    }
    // The sense data matches the cases above; only the kind, Refused, tells that the drive rather
    // than the translation said no.
    auto security = Send(*disk, {0xA2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}, 512);
    EXPECT_EQ(security.kind, PassThroughKind::Refused);
    EXPECT_EQ(security.senseKeyAsc, std::make_tuple(5, 0x20));

    AtaPassThrough ata;
    std::vector<uint8_t> id(512);
    ata.flags = kAtaDataIn;
    ata.current[6] = 0xEC;
    ata.data = id;
    // A well-formed IDENTIFY is still not carried, since the direct ATA path does not apply to an
    // NVMe drive.
    EXPECT_EQ(disk->AtaPassThroughDirect(ata).kind, PassThroughKind::NotSupported);
}

}  // namespace
}  // namespace care::platform::vdrive::test
