// Log directory, device statistics, SCT status and the SCT temperature
// history flow, host-specific logs.
#include <numeric>

#include "vdrive_fixture.h"

namespace care::platform::vdrive::test {
namespace {

uint16_t Le16(const std::vector<uint8_t>& p, std::size_t at) { return static_cast<uint16_t>(p[at] | p[at + 1] << 8); }
// Bytes are folded from the highest address down. For example, bytes 01 00 00 00 00 00 00 00 give
// 1.
uint64_t Le64(const std::vector<uint8_t>& p, std::size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[at + i];
    return v;
}

class Logs : public VDriveTest {
protected:
    void SetUp() override {
        VDriveTest::SetUp();
        // Attribute 09 starts at a raw value of 500. After the fixture clock moves two hours,
        // device statistics report 502 power-on hours. The history holds four entries, one of them
        // negative.
        WriteList("Image=d.img\nSectors=65536\nTemperature=38\nMinTemp=12\nMaxTemp=71\nMaxOperatingTemp=70\n"
                  "MinOperatingTemp=0\nPercentageUsed=7\nAttr09=100,100,0,500\nTempHistory=30,31,-5,33\n"
                  "TempHistoryInterval=10\n");
        disk_ = Open();
    }
    std::unique_ptr<VirtualDisk> disk_;
};

TEST_F(Logs, DirectoriesListWhatEachAccessMethodOffers) {
    // In the log directory, word 0 is the version and word N is the page count of log N.
    auto gpl = ReadLog(*disk_, 0x00, 0, 1);
    EXPECT_EQ(Le16(gpl, 0), 1);
    EXPECT_EQ(Le16(gpl, 2 * 0x04), 8) << "device statistics";
    EXPECT_EQ(Le16(gpl, 2 * 0x07), 1) << "extended self-test log";
    EXPECT_EQ(Le16(gpl, 2 * 0x06), 0) << "SMART self-test log is not a GPL log";
    EXPECT_EQ(Le16(gpl, 2 * 0xE0), 1);
    EXPECT_EQ(Le16(gpl, 2 * 0xE1), 1);
    // The log at 80h has 16 pages, which is why page 16 of log 90h is refused later.
    EXPECT_EQ(Le16(gpl, 2 * 0x80), 16);
    auto smart = SmartPage(*disk_, 0xD5, 0x00);
    EXPECT_EQ(Le16(smart, 2 * 0x06), 1);
    EXPECT_EQ(Le16(smart, 2 * 0x04), 8) << "device statistics are offered to SMART READ LOG too";
    EXPECT_EQ(Le16(smart, 2 * 0x07), 0) << "extended self-test log is not a SMART log";

    // Reading past a log's end, or a log not offered, is refused.
    AtaReply r;
    // Log 04h has pages 0..7, so pages 7 and 8 run past its end.
    ReadLog(*disk_, 0x04, 7, 2, &r);
    EXPECT_TRUE(r.Aborted());
    ReadLog(*disk_, 0x06, 0, 1, &r);
    EXPECT_TRUE(r.Aborted());
    ReadLog(*disk_, 0x04, 0, 0, &r);
    EXPECT_TRUE(r.Aborted()) << "count 0";
}

TEST_F(Logs, DeviceStatisticsFollowTheDrive) {
    // Some I/O for the general statistics.
    std::vector<uint8_t> data(8 * 512, 0x5A);
    ASSERT_TRUE(Ata(*disk_, {0x35, 0, 8, 100}, &data, true).Ok());
    ASSERT_TRUE(Ata(*disk_, {0x25, 0, 8, 100}, &data).Ok());
    ASSERT_TRUE(Ata(*disk_, {0x25, 0, 8, 200}, &data).Ok());
    clock_.AdvanceSeconds(2 * 3600);

    // Page 0 holds the list of pages: byte 8 is the count, followed by the page numbers.
    auto all = ReadLog(*disk_, 0x04, 0, 8);   // the whole log in one read
    EXPECT_EQ(all[8], 4) << "pages listed";
    EXPECT_EQ(std::vector<uint8_t>(all.begin() + 9, all.begin() + 13), (std::vector<uint8_t>{0, 1, 5, 7}));
    // These are the byte offsets of pages 1, 5 and 7 within the 8-page buffer.
    const std::size_t general = 512, temperature = 5 * 512, ssd = 7 * 512;
    EXPECT_EQ(all[general + 2], 1) << "page number in the header";
    // Bits 63 and 62 of each statistic mark it supported and valid; the value is in the low 56
    // bits.
    auto value = [&](std::size_t at) {
        uint64_t q = Le64(all, at);
        EXPECT_EQ(q >> 62, 3u) << "supported and valid at " << at;
        return q & 0x00FFFFFFFFFFFFFFull;
    };
    EXPECT_EQ(value(general + 16), 502u) << "power-on hours";
    EXPECT_EQ(value(general + 24), 8u) << "sectors written";
    EXPECT_EQ(value(general + 32), 1u) << "write commands";
    EXPECT_EQ(value(general + 40), 16u) << "sectors read";
    EXPECT_EQ(value(general + 48), 2u) << "read commands";
    // Offsets 8, 32, 40 and 88 on the temperature page are current, highest, lowest and maximum
    // operating temperature. They are read as signed bytes.
    EXPECT_EQ(static_cast<int8_t>(value(temperature + 8)), 38);
    EXPECT_EQ(static_cast<int8_t>(value(temperature + 32)), 71);
    EXPECT_EQ(static_cast<int8_t>(value(temperature + 40)), 12);
    EXPECT_EQ(static_cast<int8_t>(value(temperature + 88)), 70);
    EXPECT_EQ(value(ssd + 8), 7u) << "percentage used";

    // The counters outlive the process that did the I/O.
    disk_.reset();
    auto again = Open();
    auto page = ReadLog(*again, 0x04, 1, 1);
    EXPECT_EQ(Le64(page, 40) & 0xFFFFFFFF, 16u);
}

// Device statistics read through SMART READ LOG are the pages READ LOG EXT
// gives, counters of the opener's own I/O included, on the direct path and
// behind a USB bridge (SAT).
TEST_F(VDriveTest, DeviceStatisticsThroughSmartReadLogMatchReadLogExt) {
    // The two drives get different PercentageUsed values, so a page from the wrong drive would
    // show up.
    WriteList("Image=d.img\nSectors=65536\nPercentageUsed=9\n",
              "[Drive1]\nFlavour=UsbBridgeSsd\nImage=u.img\nSectors=65536\nPercentageUsed=23\n");
    struct Case {
        const char* section;
        bool sat;
        uint8_t percentageUsed;
    };
    for (const Case& c : {Case{"Drive0", false, 9}, Case{"Drive1", true, 23}}) {
        SCOPED_TRACE(c.section);
        auto disk = Open(c.section);
        ASSERT_TRUE(disk);
        auto send = [&](const AtaCmd& cmd, std::vector<uint8_t>* data) {
            return c.sat ? Sat(*disk, cmd, data) : Ata(*disk, cmd, data);
        };
        // The log address goes in the LBA low byte under the 4Fh/C2h SMART signature. When a reply
        // pointer is given, failure is left for the caller to check.
        auto smartLog = [&](uint8_t address, uint8_t count, AtaReply* reply = nullptr) {
            std::vector<uint8_t> data(512u * count);
            AtaReply r = send({0xB0, 0xD5, count, 0xC24F00ull | address, 0xA0}, &data);
            if (reply) *reply = r;
            else EXPECT_TRUE(r.Ok()) << "SMART READ LOG " << int(address);
            return data;
        };
        // The write bypasses ATA commands, yet it is counted among the drive's sectors written.
        ASSERT_EQ(disk->Write(100 * 512, Pattern(8 * 512, 3)), IoError::None);
        auto smart = smartLog(0x04, 8);   // first command after the write
        EXPECT_EQ(Le16(smartLog(0x00, 1), 2 * 0x04), 8);
        std::vector<uint8_t> gpl(8 * 512);
        // READ LOG EXT of log 04h, 8 pages from page 0. It must return the same bytes as the SMART
        // read.
        ASSERT_TRUE(send({0x2F, 0, 8, 0x04, 0x40}, &gpl).Ok());
        EXPECT_EQ(smart, gpl);
        EXPECT_EQ(smart[7 * 512 + 2], 7) << "solid state page at index 7";
        EXPECT_EQ(smart[7 * 512 + 8], c.percentageUsed);
        EXPECT_EQ(Le64(smart, 512 + 24) & 0xFFFFFFFF, 8u) << "sectors written by this opener";

        // SMART READ LOG always starts at page 0; it cannot read past the log.
        auto first = smartLog(0x04, 1);
        EXPECT_TRUE(std::equal(first.begin(), first.end(), gpl.begin()));
        AtaReply r;
        // Nine pages are asked of an 8-page log.
        smartLog(0x04, 9, &r);
        EXPECT_TRUE(r.Aborted());
    }
}

TEST_F(Logs, SctStatusAndTemperatureHistory) {
    auto status = ReadLog(*disk_, 0xE0, 0, 1);
    EXPECT_EQ(Le16(status, 0), 3) << "format version";
    // Offsets 200, 203 and 204 are the current, lowest and highest temperature, matching the 38,
    // 12 and 71 set in SetUp.
    EXPECT_EQ(static_cast<int8_t>(status[200]), 38);
    EXPECT_EQ(static_cast<int8_t>(status[203]), 12);
    EXPECT_EQ(static_cast<int8_t>(status[204]), 71);

    // Data table data is only there after the SCT command asks for it.
    AtaReply r;
    ReadLog(*disk_, 0xE1, 0, 1, &r);
    EXPECT_TRUE(r.Aborted());

    std::vector<uint8_t> command(512);
    command[0] = 5;   // action: data table
    command[2] = 1;   // function: read table
    command[4] = 2;   // table: temperature history
    // WRITE LOG EXT of one sector to log E0h carries the SCT command.
    ASSERT_TRUE(Ata(*disk_, {0x3F, 0, 1, 0xE0}, &command, true).Ok());
    auto table = ReadLog(*disk_, 0xE1, 0, 1);
    // This is table version 2. Offset 4 is the interval, offset 6 the maximum operating
    // temperature, offsets 30 and 32 the size and newest index, and entries start at 34. Index 3
    // is the fourth entry, 33.
    EXPECT_EQ(Le16(table, 0), 2);
    EXPECT_EQ(Le16(table, 4), 10) << "logging interval";
    EXPECT_EQ(static_cast<int8_t>(table[6]), 70);
    uint16_t size = Le16(table, 30), index = Le16(table, 32);
    ASSERT_GE(size, 4);
    EXPECT_EQ(index, 3) << "newest entry";
    EXPECT_EQ(std::vector<int8_t>(table.begin() + 34, table.begin() + 38), (std::vector<int8_t>{30, 31, -5, 33}));
    EXPECT_EQ(table[34 + 4], 0x80) << "unused slot";
    status = ReadLog(*disk_, 0xE0, 0, 1);
    EXPECT_EQ(Le16(status, 16), 5) << "last action code";

    // The same flow through SMART WRITE LOG / READ LOG works; an unknown
    // action is refused and reported in the SCT status.
    command[0] = 0x0F;
    // SMART WRITE LOG, subcommand D6h, to log E0h.
    EXPECT_TRUE(Ata(*disk_, {0xB0, 0xD6, 1, 0xC24FE0, 0xA0}, &command, true).Aborted());
    status = ReadLog(*disk_, 0xE0, 0, 1);
    EXPECT_EQ(Le16(status, 16), 0x0F);
    EXPECT_NE(Le16(status, 14), 0) << "extended status code";
    // The failed action also drops the table that the earlier read-table command had made
    // readable.
    ReadLog(*disk_, 0xE1, 0, 1, &r);
    EXPECT_TRUE(r.Aborted());
}

TEST_F(Logs, HostLogsKeepWhatWasWritten) {
    auto pages = Pattern(3 * 512, 7);
    // The page number sits in LBA bits 8..15 above the log address, so this writes pages 2, 3 and
    // 4 of log 90h.
    ASSERT_TRUE(Ata(*disk_, {0x3F, 0, 3, 0x90 | 2 << 8}, &pages, true).Ok()) << "pages 2..4 of log 90h";
    disk_.reset();
    auto again = Open();
    EXPECT_EQ(ReadLog(*again, 0x90, 2, 3), pages);
    // A page never written reads as zeros.
    EXPECT_EQ(ReadLog(*again, 0x90, 0, 1), std::vector<uint8_t>(512, 0));
    std::vector<uint8_t> tooFar(512);
    EXPECT_TRUE(Ata(*again, {0x3F, 0, 1, 0x90 | 16 << 8}, &tooFar, true).Aborted());
    EXPECT_TRUE(Ata(*again, {0x3F, 0, 1, 0x04}, &tooFar, true).Aborted()) << "statistics are read-only";
}

}  // namespace
}  // namespace care::platform::vdrive::test
