// The feature lists of the drive information tab over IDENTIFY words, and
// the tooltips of the Trusted Computing and IEEE 1667 rows.
#include "desk/decode/feature_lists.h"

#include <gtest/gtest.h>

#include <array>

namespace care::desk {
namespace {

std::array<uint8_t, 512> WithBit(int word, int bit) {
    std::array<uint8_t, 512> page{};
    page[2 * word + bit / 8] = static_cast<uint8_t>(1u << (bit % 8));
    return page;
}

TEST(FeatureLists, EachWordBitLightsOnlyItsOwnRow) {
    const struct {
        int word, bit;
        uint32_t supported1, supported2, enabled2;
    } cases[] = {
        {76, 8, 1u << 0, 0, 0},                 // NCQ
        {76, 9, 1u << 1, 0, 0},                 // HIPM
        {169, 0, 1u << 2, 0, 0},                // TRIM
        {69, 5, 1u << 3, 0, 0},                 // RZAT
        {48, 0, 1u << 4, 0, 0},                 // Trusted Computing
        {59, 12, 1u << 5, 0, 0},                // Sanitize
        {69, 7, 1u << 6, 0, 0},                 // IEEE 1667
        {82, 0, 0, 1u << 0, 0},                 // SMART supported
        {85, 0, 0, 0, 1u << 0},                 //   enabled
        {83, 3, 0, 1u << 1, 0},                 // APM
        {86, 3, 0, 0, 1u << 1},
        {78, 3, 0, 1u << 2, 0},                 // DIPM
        {79, 3, 0, 0, 1u << 2},
        {78, 8, 0, 1u << 3, 0},                 // DEVSLP
        {79, 8, 0, 0, 1u << 3},
        {82, 5, 0, 1u << 4, 0},                 // Write Cache
        {85, 5, 0, 0, 1u << 4},
        {82, 1, 0, 0b1110'0000, 0},             // one security bit supports three rows
        {128, 1, 0, 0, 1u << 5},                // security enabled
        {128, 2, 0, 0, 1u << 6},                // locked
        {128, 3, 0, 0, 1u << 7},                // frozen
        {76, 10, 0, 0, 0},                      // neighbours of used bits light nothing
        {169, 1, 0, 0, 0},
        {128, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const FeatureMasks m = ReadFeatureMasks(WithBit(c.word, c.bit));
        EXPECT_EQ(m.supported1, c.supported1) << "word " << c.word << " bit " << c.bit;
        EXPECT_EQ(m.supported2, c.supported2) << "word " << c.word << " bit " << c.bit;
        EXPECT_EQ(m.enabled2, c.enabled2) << "word " << c.word << " bit " << c.bit;
    }
}

TEST(FeatureLists, StatusPairsSupportWithTheEnabledState) {
    const FeatureMasks m{0, 0b0011, 0b0101};
    EXPECT_EQ(StatusOf(m, 0), FeatureStatus::Enabled);
    EXPECT_EQ(StatusOf(m, 1), FeatureStatus::Disabled);
    EXPECT_EQ(StatusOf(m, 2), FeatureStatus::Unsupported);   // an enabled bit without support says nothing
    EXPECT_EQ(StatusOf(m, 3), FeatureStatus::Unsupported);
}

TEST(FeatureLists, TooltipsNameTheOpalVersionAndTheSilosInBitOrder) {
    EXPECT_EQ(TcgTipStringId(0), 0u);
    EXPECT_EQ(TcgTipStringId(1), 3300u);
    EXPECT_EQ(TcgTipStringId(2), 3301u);
    EXPECT_EQ(TcgTipStringId(3), 3301u);
    EXPECT_TRUE(SiloTipStringIds(0).empty());
    EXPECT_EQ(SiloTipStringIds(4), (std::vector<uint32_t>{3292}));
    EXPECT_EQ(SiloTipStringIds(0xF), (std::vector<uint32_t>{3290, 3291, 3292, 3293}));
    EXPECT_EQ(SiloTipStringIds(0x19), (std::vector<uint32_t>{3290, 3293}));   // unknown bit 4 ignored
}

}  // namespace
}  // namespace care::desk
