// The ATA and SATA version texts and the link speed of the drive
// information tab, checked against hdparm's reading of the same words.
#include "desk/decode/ata_versions.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "support/run_tool.h"

namespace care::desk {
namespace {

// A minimal IDENTIFY page hdparm reads as an ATA disk, with words 80 and 222 set.
std::array<uint16_t, 256> Words(uint16_t w80, uint16_t w222) {
    std::array<uint16_t, 256> w{};
    w[0] = 0x0040;
    w[49] = 0x0200;
    w[83] = w[84] = w[87] = 0x4000;
    w[80] = w80;
    w[222] = w222;
    return w;
}

std::string HexWords(const std::array<uint16_t, 256>& w) {
    std::string text;
    char word[8];
    for (int i = 0; i < 256; ++i) {
        std::snprintf(word, sizeof word, "%04x%c", w[i], i % 8 == 7 ? '\n' : ' ');
        text += word;
    }
    return text;
}

// hdparm's answer as our string ids: the highest major version it lists
// under "Supported:" that we name (5-10; hdparm also knows later ones), and the last SATA revision of "Transport:".
// hdparm knows no revision past 3.0, so bits 6 and 7 are not compared.
uint32_t HdparmAtaVersion(const std::string& report) {
    const auto at = report.find("Supported:");
    if (at == std::string::npos) return 0;
    std::istringstream line(report.substr(at + 10, report.find('\n', at) - at - 10));
    int highest = -1;
    for (int v; line >> v;)
        if (v <= 10) highest = std::max(highest, v);
    return highest >= 5 ? 2580 + (highest - 5) : 0;
}

uint32_t HdparmSataVersion(const std::string& report) {
    static const std::map<std::string, uint32_t> ids = {
        {"ATA8-AST", 3030},     {"SATA 1.0a", 3031},    {"SATA II Extensions", 3032},
        {"SATA Rev 2.5", 3033}, {"SATA Rev 2.6", 3034}, {"SATA Rev 3.0", 3035}};
    const auto at = report.find("Transport:");
    if (at == std::string::npos) return 0;
    const std::string line = report.substr(at, report.find('\n', at) - at);
    const auto comma = line.rfind(", ");
    if (comma == std::string::npos) return 0;
    const auto it = ids.find(line.substr(comma + 2));
    return it == ids.end() ? 0 : it->second;
}

TEST(AtaVersions, HighestVersionBitPicksTheTextAsHdparmReadsIt) {
    const struct {
        uint16_t w80, w222;
        uint32_t ata, sata;   // expected string ids, 0 = empty text
    } cases[] = {
        {0x0000, 0x0000, 0, 0},         // not reported
        {0xFFFF, 0xFFFF, 0, 0},         // not reported either: all bits set means no value
        {0x001E, 0x1000, 0, 0},         // only versions below ATA/ATAPI-5, no SATA bit
        {0x0020, 0x1001, 2580, 3030},   // ATA/ATAPI-5, ATA8-AST
        {0x00F0, 0x1006, 2582, 3032},   // ATA/ATAPI-7, SATA II Extensions
        {0x01F0, 0x100F, 2583, 3033},   // ATA8-ACS, Rev 2.5
        {0x03F0, 0x103F, 2584, 3035},   // ACS-2, Rev 3.0
        {0x07F0, 0x107F, 2585, 3036},   // ACS-3, Rev 3.1
        {0x0F80, 0x10FF, 2585, 3037},   // a bit above 10 is no known version; Rev 3.2
        {0x0400, 0x1080, 2585, 3037},   // the highest bit alone is enough
    };
    const bool hdparm = test::ToolAvailable("hdparm");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.w80 << " " << c.w222);
        EXPECT_EQ(AtaVersionStringId(c.w80), c.ata);
        EXPECT_EQ(SataVersionStringId(c.w222), c.sata);
        if (!hdparm) continue;
        const auto report = test::RunWithInput({"hdparm", "--Istdin"}, HexWords(Words(c.w80, c.w222)));
        ASSERT_TRUE(report) << "hdparm could not run";
        SCOPED_TRACE(*report);
        EXPECT_EQ(HdparmAtaVersion(*report), c.ata);
        if (c.sata < 3036) {
            EXPECT_EQ(HdparmSataVersion(*report), c.sata);
        }
    }
    if (!hdparm) GTEST_SKIP() << "hdparm is not installed: checked against the table only";
}

TEST(AtaVersions, WordsAreReadLittleEndianAndTheSpeedFromBitsOneAndTwo) {
    std::array<uint8_t, 512> page{};
    page[2 * 77] = 0x06;       // bits 1-2 = 3: 6.0 Gbit/s
    page[2 * 80 + 1] = 0x04;   // word 80 = 0400h
    EXPECT_EQ(IdentifyWord(page, 80), 0x0400);
    EXPECT_EQ(InterfaceSpeedCode(IdentifyWord(page, 77)), 3);
    EXPECT_EQ(InterfaceSpeedCode(0x0002), 1);
    EXPECT_EQ(InterfaceSpeedCode(0x0004), 2);
    EXPECT_EQ(InterfaceSpeedCode(0x0001), 0);   // bit 0 is reserved
}

}  // namespace
}  // namespace care::desk
