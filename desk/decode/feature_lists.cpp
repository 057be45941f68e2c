#include "desk/decode/feature_lists.h"

#include "desk/decode/ata_versions.h"

namespace care::desk {

namespace {

struct WordBit {
    int word;
    int bit;
};

bool Has(std::span<const uint8_t, 512> identify, WordBit where) {
    return IdentifyWord(identify, where.word) >> where.bit & 1;
}

// List 1: one bit of support each.
constexpr WordBit kList1[kFeatureList1Rows] = {
    {76, 8},    // NCQ
    {76, 9},    // HIPM
    {169, 0},   // TRIM (DATA SET MANAGEMENT)
    {69, 5},    // RZAT
    {48, 0},    // Trusted Computing
    {59, 12},   // Sanitize
    {69, 7},    // IEEE 1667
};

// List 2: where support and where the enabled state is reported.
constexpr WordBit kList2[kFeatureList2Rows][2] = {
    {{82, 0}, {85, 0}},    // SMART
    {{83, 3}, {86, 3}},    // APM
    {{78, 3}, {79, 3}},    // DIPM
    {{78, 8}, {79, 8}},    // DEVSLP
    {{82, 5}, {85, 5}},    // Write Cache
    {{82, 1}, {128, 1}},   // Security: enabled
    {{82, 1}, {128, 2}},   // Security: locked
    {{82, 1}, {128, 3}},   // Security: frozen
};

}  // namespace

FeatureMasks ReadFeatureMasks(std::span<const uint8_t, 512> identify) {
    FeatureMasks masks;
    for (int r = 0; r < kFeatureList1Rows; ++r)
        if (Has(identify, kList1[r])) masks.supported1 |= 1u << r;
    for (int r = 0; r < kFeatureList2Rows; ++r) {
        if (Has(identify, kList2[r][0])) masks.supported2 |= 1u << r;
        if (Has(identify, kList2[r][1])) masks.enabled2 |= 1u << r;
    }
    return masks;
}

FeatureStatus StatusOf(const FeatureMasks& masks, int row) {
    if (!(masks.supported2 >> row & 1)) return FeatureStatus::Unsupported;
    return masks.enabled2 >> row & 1 ? FeatureStatus::Enabled : FeatureStatus::Disabled;
}

uint32_t TcgTipStringId(int32_t tcgLevel) {
    if (tcgLevel == 0) return 0;
    return tcgLevel & 2 ? 3301 : 3300;
}

std::vector<uint32_t> SiloTipStringIds(int32_t silos) {
    std::vector<uint32_t> ids;
    for (int bit = 0; bit < 4; ++bit)
        if (silos >> bit & 1) ids.push_back(3290 + bit);
    return ids;
}

}  // namespace care::desk
