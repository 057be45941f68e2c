// SMART pages, RETURN STATUS and the self-test that runs on the drive clock.
#include <numeric>

#include "vdrive_fixture.h"

namespace care::platform::vdrive::test {
namespace {

// SMART subcommands, sent in the FEATURE field by SmartCommand and SmartPage.
constexpr uint8_t kReadData = 0xD0, kReadThresholds = 0xD1, kExecuteOffline = 0xD4, kReadLog = 0xD5,
                  kEnable = 0xD8, kDisable = 0xD9, kReturnStatus = 0xDA;

// Adds 512 bytes starting at from and checks that the total is 0 mod 256, which holds when the
// page's checksum byte is correct; the page must have at least from + 512 bytes.
bool SumsToZero(const std::vector<uint8_t>& page, std::size_t from = 0) {
    return std::accumulate(page.begin() + from, page.begin() + from + 512, 0u) % 256 == 0;
}

struct Attribute {
    uint8_t id;
    uint16_t flags;
    uint8_t current, worst;
    uint64_t raw;
};

// Walks the 30 attribute slots of 12 bytes from offset 2 and skips slots whose id is 0, so the
// result holds only filled slots in page order.
std::vector<Attribute> Attributes(const std::vector<uint8_t>& page) {
    std::vector<Attribute> v;
    for (int i = 0; i < 30; ++i) {
        const uint8_t* a = page.data() + 2 + 12 * i;
        if (!a[0]) continue;
        uint64_t raw = 0;
        // The raw value is bytes 5–10 of the slot, little-endian; bytes 29 00 12 00 3F 00 give 41
        // | 18 << 16 | 63 << 32.
        for (int b = 5; b >= 0; --b) raw = raw << 8 | a[5 + b];
        v.push_back({a[0], static_cast<uint16_t>(a[1] | a[2] << 8), a[3], a[4], raw});
    }
    return v;
}

class Smart : public VDriveTest {};

TEST_F(Smart, PagesCarryConfiguredAttributesWithValidChecksums) {
    // The attribute fields are current, worst, threshold and raw, plus optional flags in hex
    // (AttrE7's 33 reads back as 0x0033); Attr05 without flags also reads back 0x0033.
    WriteList("Image=d.img\nSectors=8192\nSelfTestSeconds=60\nExtendedSelfTestSeconds=3600\n"
              "Attr05=100,100,10,3\nAttr09=99,99,0,1200\nAttr0C=99,99,0,40\nAttrAD=97,97,5,150\n"
              "AttrC2=60,40,0,0\nAttrE7=97,97,10,97,33\nTemperature=41\nMinTemp=18\nMaxTemp=63\n");
    auto disk = Open();
    auto data = SmartPage(*disk, kReadData);
    auto thresholds = SmartPage(*disk, kReadThresholds);
    EXPECT_TRUE(SumsToZero(data));
    EXPECT_TRUE(SumsToZero(thresholds));

    auto attrs = Attributes(data);
    // The six attributes appear in ascending id order, which here is also the order of the list.
    ASSERT_EQ(attrs.size(), 6u);
    EXPECT_EQ(attrs[0].id, 0x05);
    EXPECT_EQ(attrs[0].flags, 0x0033);
    EXPECT_EQ(attrs[0].raw, 3u);
    EXPECT_EQ(attrs[3].id, 0xAD);
    EXPECT_EQ(attrs[3].current, 97);
    EXPECT_EQ(attrs[3].raw, 150u);
    EXPECT_EQ(attrs[4].raw, 41u | 18u << 16 | uint64_t(63) << 32) << "temperature with lifetime extremes";
    EXPECT_EQ(attrs[5].flags, 0x0033);
    // Thresholds in the same slots as the attributes.
    EXPECT_EQ(thresholds[2 + 0], 0x05);
    EXPECT_EQ(thresholds[2 + 1], 10);
    EXPECT_EQ(thresholds[2 + 12 * 3 + 1], 5);
    // 60 s and 3600 s are reported as 1 and 60 minutes.
    EXPECT_EQ(data[372], 1) << "short self-test minutes";
    EXPECT_EQ(data[373], 60) << "extended self-test minutes";

    // Life goes on: hours and power cycles count up from the given values.
    clock_.AdvanceSeconds(3 * 3600 + 5);
    ASSERT_TRUE(Cycle());
    attrs = Attributes(SmartPage(*disk, kReadData));
    EXPECT_EQ(attrs[1].raw, 1203u);
    EXPECT_EQ(attrs[2].raw, 41u);
}

struct StatusCase {
    const char* name;
    const char* attr;
    uint8_t mid, high;
};

// Names the case in the test's name.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class SmartStatus : public Smart, public ::testing::WithParamInterface<StatusCase> {};

// RETURN STATUS answers in LBA mid and high: 4F/C2 passes and F4/2C fails.
TEST_P(SmartStatus, ReportsThresholdState) {
    WriteList(std::string("Image=d.img\nSectors=2048\n") + GetParam().attr);
    auto disk = Open();
    auto r = SmartCommand(*disk, kReturnStatus);
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(static_cast<uint8_t>(r.lba >> 8), GetParam().mid);
    EXPECT_EQ(static_cast<uint8_t>(r.lba >> 16), GetParam().high);
    // The same answer through SAT with CK_COND.
    WriteList(std::string("Flavour=UsbBridgeSsd\nImage=d.img\nSectors=2048\n") + GetParam().attr);
    auto bridged = Open();
    // The LBA 0xC24F00 puts 4F in mid and C2 in high, the signature the drive requires, here sent
    // through the SAT bridge.
    auto s = Sat(*bridged, {0xB0, kReturnStatus, 0, 0xC24F00, 0xA0});
    ASSERT_TRUE(s.Ok());
    EXPECT_EQ(static_cast<uint8_t>(s.lba >> 8), GetParam().mid);
    EXPECT_EQ(static_cast<uint8_t>(s.lba >> 16), GetParam().high);
}

// Only a pre-fail attribute fails, and only when its current value has reached a non-zero
// threshold: 10 at threshold 10 with flags 0x0033 fails; 9 below 10 with flags 0x0032 passes;
// threshold 0 passes even at current 0.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, SmartStatus,
    ::testing::Values(StatusCase{"AboveItsThreshold", "Attr05=100,100,10,0\n", 0x4F, 0xC2},
                      StatusCase{"PreFailAtItsThreshold", "Attr05=10,10,10,900\n", 0xF4, 0x2C},
                      StatusCase{"AdvisoryNeverFails", "Attr05=9,9,10,900,0032\n", 0x4F, 0xC2},
                      StatusCase{"ThresholdZeroAlwaysPasses", "Attr09=0,0,0,0,0033\n", 0x4F, 0xC2}));

TEST_F(Smart, RefusesWithoutSignatureOrWhenDisabled) {
    WriteList("Image=d.img\nSectors=2048\n");
    auto disk = Open();
    std::vector<uint8_t> page(512);
    // Without the 4F/C2 signature even READ DATA is refused.
    EXPECT_TRUE(Ata(*disk, {0xB0, kReadData, 1, 0, 0xA0}, &page).Aborted()) << "LBA mid/high must be 4Fh/C2h";
    // Disabling SMART refuses later page reads and clears word 85 bit 0 until SMART is enabled
    // again.
    ASSERT_TRUE(SmartCommand(*disk, kDisable).Ok());
    AtaReply r;
    SmartPage(*disk, kReadData, 0, 1, &r);
    EXPECT_TRUE(r.Aborted());
    EXPECT_EQ(Word(Identify(*disk), 85) & 1, 0) << "SMART enabled bit";
    ASSERT_TRUE(SmartCommand(*disk, kEnable).Ok());
    SmartPage(*disk, kReadData, 0, 1, &r);
    EXPECT_TRUE(r.Ok());

    // Smart=0 removes the feature set: word 82 bit 0 is clear and RETURN STATUS is refused.
    WriteList("Image=d.img\nSectors=2048\nSmart=0\n");
    auto plain = Open();
    EXPECT_TRUE(SmartCommand(*plain, kReturnStatus).Aborted());
    EXPECT_EQ(Word(Identify(*plain), 82) & 1, 0);
}

// One self-test entry: both logs agree on number, status and hours.
struct LogEntry {
    uint8_t number, status;
    uint16_t hours;
};

class SelfTest : public Smart {
protected:
    void SetUp() override {
        Smart::SetUp();
        // Attr09 sets power-on hours to 77, so each log entry made here records 77 hours.
        WriteList("Image=d.img\nSectors=2048\nSelfTestSeconds=100\nExtendedSelfTestSeconds=1000\nAttr09=100,100,0,77\n");
        disk_ = Open();
    }
    // Byte 363 is the self-test execution status: the high nibble 0xF means running, and the low
    // nibble is the remaining tenths.
    uint8_t StatusByte() { return SmartPage(*disk_, kReadData)[363]; }
    // Log 06h keeps its entry count at byte 508 and 24-byte entries from offset 2, holding number,
    // status and hours little-endian.
    std::vector<LogEntry> SmartLog() {
        auto page = SmartPage(*disk_, kReadLog, 0x06);
        EXPECT_TRUE(SumsToZero(page));
        std::vector<LogEntry> v;
        for (int i = 0; i < page[508]; ++i)
            v.push_back({page[2 + 24 * i], page[3 + 24 * i], static_cast<uint16_t>(page[4 + 24 * i] | page[5 + 24 * i] << 8)});
        return v;
    }
    // Log 07h keeps a 16-bit count at bytes 2–3 and 26-byte entries from offset 4.
    std::vector<LogEntry> ExtendedLog() {
        auto page = ReadLog(*disk_, 0x07, 0, 1);
        EXPECT_TRUE(SumsToZero(page));
        std::vector<LogEntry> v;
        for (int i = 0; i < (page[2] | page[3] << 8); ++i)
            v.push_back({page[4 + 26 * i], page[5 + 26 * i], static_cast<uint16_t>(page[6 + 26 * i] | page[7 + 26 * i] << 8)});
        return v;
    }
    std::unique_ptr<VirtualDisk> disk_;
};

TEST_F(SelfTest, ShortTestCountsDownAndLandsInBothLogs) {
    EXPECT_EQ(StatusByte(), 0x00);
    EXPECT_TRUE(SmartLog().empty());
    ASSERT_TRUE(SmartCommand(*disk_, kExecuteOffline, 1).Ok());
    std::vector<uint8_t> seen;
    // The values here fit rounding the remaining tenths up, capped at 9: 0 s gives 0xF9, 90 s
    // leaves 1 tenth giving 0xF1, and at 100 s the status is 0x00 with one log entry.
    for (int step = 0; step < 10; ++step) {   // 0 s .. 90 s of 100 s
        if (step) clock_.AdvanceSeconds(10);
        seen.push_back(StatusByte());
    }
    EXPECT_EQ(seen.front(), 0xF9);
    EXPECT_EQ(seen.back(), 0xF1);
    EXPECT_TRUE(std::is_sorted(seen.rbegin(), seen.rend())) << "remaining never grows";
    EXPECT_EQ(SmartLog().size(), 0u) << "not done yet";
    clock_.AdvanceSeconds(10);
    EXPECT_EQ(StatusByte(), 0x00);
    auto log = SmartLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].number, 1);
    EXPECT_EQ(log[0].status, 0x00);
    EXPECT_EQ(log[0].hours, 77);
    auto ext = ExtendedLog();
    ASSERT_EQ(ext.size(), 1u);
    EXPECT_EQ(ext[0].number, 1);
    EXPECT_EQ(ext[0].status, 0x00);
}

TEST_F(SelfTest, AbortAndPowerLossEndTheTestAndSayHowMuchWasLeft) {
    ASSERT_TRUE(SmartCommand(*disk_, kExecuteOffline, 2).Ok());
    // 750 of 1000 s are left, 7.5 tenths, which is logged as 8 in the 0x18 below.
    clock_.AdvanceSeconds(250);   // a quarter of the extended test
    // Subcommand 127 aborts the running test: status 0x10 means aborted by the host and 0x20 means
    // interrupted by a reset.
    ASSERT_TRUE(SmartCommand(*disk_, kExecuteOffline, 127).Ok());
    EXPECT_EQ(StatusByte(), 0x10) << "aborted by host";
    ASSERT_TRUE(SmartCommand(*disk_, kExecuteOffline, 1).Ok());
    clock_.AdvanceSeconds(10);
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(StatusByte(), 0x20) << "interrupted by reset";
    auto log = SmartLog();
    // Each entry keeps the outcome in its high nibble and the tenths left in its low nibble; 10 s
    // into the 100 s short test leaves 9, hence 0x29.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].number, 2);
    EXPECT_EQ(log[0].status, 0x18) << "aborted with 80% left";
    EXPECT_EQ(log[1].number, 1);
    EXPECT_EQ(log[1].status, 0x29) << "interrupted with 90% left";
    // The log's newest entry is what a later reader sees first.
    EXPECT_EQ(ExtendedLog().back().status, 0x29);
    // Unsupported subcommands (conveyance, selective) are refused.
    EXPECT_TRUE(SmartCommand(*disk_, kExecuteOffline, 3).Aborted());
    EXPECT_TRUE(SmartCommand(*disk_, kExecuteOffline, 4).Aborted());
}

// A second opener reads the same progress: 55 s of 100 leaves 4.5 tenths, shown as 0xF5, and at
// 105 s it reads 0x00 while the first opener sees the single log entry.
TEST_F(SelfTest, ProgressIsSharedWithAnotherOpener) {
    ASSERT_TRUE(SmartCommand(*disk_, kExecuteOffline, 1).Ok());
    clock_.AdvanceSeconds(55);
    auto other = Open();
    EXPECT_EQ(SmartPage(*other, kReadData)[363], 0xF5);
    clock_.AdvanceSeconds(50);
    EXPECT_EQ(SmartPage(*other, kReadData)[363], 0x00);
    EXPECT_EQ(SmartLog().size(), 1u);
}

}  // namespace
}  // namespace care::platform::vdrive::test
