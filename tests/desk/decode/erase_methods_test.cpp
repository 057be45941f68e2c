// What the Secure Erase page reads from a drive record, as tables over the
// IDENTIFY words and flags that decide it: eligibility, the four methods and
// the choice that follows, the erase-time texts, the estimate and the
// progress of a running erase.
#include <gtest/gtest.h>

#include "desk/decode/erase_methods.h"

namespace care::desk {
namespace {

// A listed SSD that may be erased; words as given.
_DRIVE_INFO Drive(uint16_t word128, uint16_t word59 = 0, uint32_t flags = 0, int32_t sanitizeStatus = 0) {
    _DRIVE_INFO d{};
    d.listIndex = 3;
    d.flags = kDriveListed | kDriveCanSecureErase | flags;
    d.sanitizeStatusResult = sanitizeStatus;
    d.identify[256] = static_cast<uint8_t>(word128);
    d.identify[257] = static_cast<uint8_t>(word128 >> 8);
    d.identify[118] = static_cast<uint8_t>(word59);
    d.identify[119] = static_cast<uint8_t>(word59 >> 8);
    return d;
}

TEST(EraseMethods, Eligibility) {
    _DRIVE_INFO d = Drive(0x0001);
    EXPECT_EQ(EraseEligibility(d, true), 3);
    d.health = 256;
    EXPECT_EQ(EraseEligibility(d, true), 0) << "failing";
    EXPECT_EQ(EraseEligibility(d, false), 3) << "a failing drive can still be unlocked";
    d = Drive(0x0001);
    d.listIndex = 0;
    EXPECT_EQ(EraseEligibility(d, false), 0) << "not in the list";
    for (uint32_t kind : {kDriveListed, kDriveCapsFromBrandUsb}) {
        d = Drive(0x0001);
        d.flags = kind;
        EXPECT_EQ(EraseEligibility(d, false), 0) << "without the erase capability: " << kind;
        d.flags = kind | kDriveCanSecureErase;
        EXPECT_EQ(EraseEligibility(d, false), 3);
    }
}

TEST(EraseMethods, MethodsFollowSecurityAndSanitizeWords) {
    constexpr uint16_t kSanitizeAll = 0x1000 | 0x2000 | 0x8000;
    struct Case {
        const char* name;
        _DRIVE_INFO drive;
        EraseMethods methods;   // normal, enhanced, block, crypto
    };
    const Case cases[] = {
        {"security supported", Drive(0x0001), {true, false, false, false}},
        {"with enhanced erase", Drive(0x0021), {true, true, false, false}},
        {"enhanced bit without security", Drive(0x0020), {false, false, false, false}},
        {"locked", Drive(0x0025, kSanitizeAll), {false, false, false, false}},
        {"frozen, sanitize offered", Drive(0x0029, kSanitizeAll), {false, false, true, true}},
        {"sanitize feature set without block erase", Drive(0x0001, 0x3000), {true, false, false, true}},
        {"sanitize feature set without crypto", Drive(0x0001, 0x9000), {true, false, true, false}},
        {"sanitize bits without the feature set", Drive(0x0001, 0xA000), {true, false, false, false}},
        {"sanitize frozen", Drive(0x0001, kSanitizeAll, kDriveSanitizeFrozen), {true, false, false, false}},
        {"behind a USB bridge", Drive(0x0021, kSanitizeAll, kDriveBehindUsb), {true, true, false, false}},
        {"sanitize status failed", Drive(0x0001, kSanitizeAll, 0, 4), {true, false, false, false}},
        {"sanitize status 100", Drive(0x0001, kSanitizeAll, 0, 100), {true, false, true, true}},
    };
    for (const Case& c : cases) EXPECT_EQ(AvailableEraseMethods(c.drive), c.methods) << c.name;

    _DRIVE_INFO failing = Drive(0x0021, kSanitizeAll);
    failing.health = 256;
    EXPECT_FALSE(AvailableEraseMethods(failing).Any());
}

TEST(EraseMethods, ChoiceNeverLandsOnAMethodTheDriveLacks) {
    struct Case {
        int32_t current;
        EraseMethods methods;
        int32_t chosen;
    };
    const Case cases[] = {
        {kEraseBlock, {true, true, false, true}, kEraseNormal},
        {kEraseCrypto, {true, false, true, false}, kEraseNormal},
        {kEraseEnhanced, {true, false, false, false}, kEraseNormal},
        {kEraseEnhanced, {true, true, false, false}, kEraseEnhanced},
        {kEraseCrypto, {true, false, true, true}, kEraseCrypto},
        {kEraseNormal, {false, false, true, true}, kEraseBlock},   // block wins over crypto
        {kEraseNormal, {false, false, false, true}, kEraseCrypto},
        {kEraseEnhanced, {false, false, false, false}, kEraseNormal},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseEraseMode(c.current, c.methods), c.chosen) << "from " << c.current;
}

TEST(EraseMethods, TimeTextsAndEstimates) {
    struct Case {
        uint16_t word;
        EraseTimeText text;
        uint32_t seconds;
    };
    const Case cases[] = {
        {0x0000, {kEraseTimeKnown, 0, 0}, 0},
        {0x0001, {kEraseTimeKnown, 0, 2}, 120},
        {0x001F, {kEraseTimeKnown, 1, 2}, 31 * 120},
        {0x00FE, {kEraseTimeKnown, 8, 28}, 254 * 120},
        {0x00FF, {kEraseTimeUnknown}, 255 * 120},          // unknown as text, taken as it stands as estimate
        {0x7FFF, {kEraseTimeUnknown}, 255 * 120},          // without bit 15 only the low byte counts
        {0x80FF, {kEraseTimeKnown, 8, 30}, 255 * 120},     // extended field: 510 minutes
        {0x8100, {kEraseTimeKnown, 8, 32}, 256 * 120},
        {0xFFFF, {kEraseTimeKnown, 0x7FFF * 2 / 60, 0x7FFF * 2 % 60}, 0x7FFFu * 120},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EraseTimeTextOf(c.word), c.text) << std::hex << c.word;
        EXPECT_EQ(GetEraseEstimateSeconds(c.word), c.seconds) << std::hex << c.word;
    }
}

TEST(EraseMethods, ProgressOverTime) {
    struct Case {
        uint32_t estimate;
        uint32_t elapsedMs;
        EraseProgress shown;
    };
    const Case cases[] = {
        {120, 0, {0, 120}},
        {120, 999, {0, 120}},          // whole seconds only
        {120, 60000, {50, 60}},
        {120, 120000, {100, 0}},
        {120, 121000, {100, 0}},       // past the estimate: full bar, nothing left
        {120, 4000000, {100, 0}},
        {0, 0, {0, 0}},                // no estimate
        {0, 999, {0, 0}},
        {0, 1000, {100, 0}},           // one whole second past a zero estimate
        {3600, 1000, {1, 3599}},       // a started erase shows at least 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(EraseProgressAt(c.estimate, c.elapsedMs), c.shown) << c.estimate << " / " << c.elapsedMs;
}

}  // namespace
}  // namespace care::desk
