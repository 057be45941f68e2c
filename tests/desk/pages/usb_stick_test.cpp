// The stick list's row texts and what makes two list entries one stick.
#include <gtest/gtest.h>

#include "desk/pages/usb_stick.h"

namespace care::desk::test {
namespace {

TEST(UsbStickRows, LettersInOrderThenTheName) {
    struct Case {
        uint32_t mask;
        bool spaced;
        const char* text;
    };
    const Case cases[] = {
        {0, false, "Care Stick"},                           // no letter: the name alone
        {1u << 4 | 1u << 5, false, "(E:F:) Care Stick"},
        {1u << 4 | 1u << 5, true, "(E: F:) Care Stick"},     // the restore page's form
        {1u << 25 | 1u << 2, false, "(C:Z:) Care Stick"},
        {1u << 26, false, "Care Stick"},                     // beyond Z: no letter
    };
    for (const Case& c : cases) {
        UsbStick s{u"\\\\.\\PhysicalDrive1", u"Care Stick", 1000, 512, c.mask};
        EXPECT_EQ(UsbRowText(s, c.spaced).toStdString(), c.text) << c.mask;
    }
}

TEST(UsbStickRows, SameStickIgnoresLettersOnly) {
    const UsbStick a{u"\\\\.\\PhysicalDrive1", u"Care Stick", 1000, 512, 1u << 4};
    UsbStick b = a;
    b.letterMask = 1u << 7;
    EXPECT_TRUE(a.SameStick(b));
    for (auto change : {+[](UsbStick& s) { s.path = u"\\\\.\\PhysicalDrive2"; }, +[](UsbStick& s) { s.name = u"Other"; },
                        +[](UsbStick& s) { ++s.lastSector; }, +[](UsbStick& s) { s.blockLength = 4096; }}) {
        UsbStick c = a;
        change(c);
        EXPECT_FALSE(a.SameStick(c));
    }
}

}  // namespace
}  // namespace care::desk::test
