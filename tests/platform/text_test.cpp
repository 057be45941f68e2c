#include "platform/settings/text.h"

#include <gtest/gtest.h>

#include <array>

namespace care::platform {
namespace {

TEST(TextTest, ConvertsBothWaysIncludingSurrogatePairs) {
    const std::string utf8 = "SSDCare Demo SSD 256GB \xC3\xA9\xE2\x82\xAC\xF0\x9F\x92\xBE";  // é € 💾
    const std::u16string utf16 = u"SSDCare Demo SSD 256GB \u00E9\u20AC\U0001F4BE";
    EXPECT_EQ(Utf8ToUtf16(utf8), utf16);
    EXPECT_EQ(Utf16ToUtf8(utf16), utf8);
    EXPECT_EQ(Utf8ToUtf16(""), u"");
}

TEST(TextTest, BadInputBecomesReplacementCharacters) {
    EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
    EXPECT_EQ(Utf8ToUtf16("\xC3"), u"\uFFFD");             // cut short
    EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD");         // overlong '/'
    EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD");     // a surrogate
    EXPECT_EQ(Utf8ToUtf16("\xE2\x82" "x"), u"\uFFFDx");    // the next character survives
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t{0xD800}) + u"x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t{0xDC00})), "\xEF\xBF\xBD");
}

TEST(TextTest, FieldsTruncateForTheTerminatorAndZeroFill) {
    std::array<char16_t, 6> field;
    field.fill(u'#');
    CopyToField(field, u"ABCDEFGH");
    EXPECT_EQ(FromField(field), u"ABCDE");
    EXPECT_EQ(field[5], u'\0');
    CopyToField(field, u"AB");
    EXPECT_EQ(FromField(field), u"AB");
    for (std::size_t i = 2; i < field.size(); ++i) EXPECT_EQ(field[i], u'\0') << i;
    CopyToField(std::span<char16_t>(), u"ignored");

    const std::array<char16_t, 3> full = {u'X', u'Y', u'Z'};
    EXPECT_EQ(FromField(full), u"XYZ") << "no terminator: the whole field";
}

TEST(TextTest, EqualsNoCaseFoldsAsciiOnly) {
    EXPECT_TRUE(EqualsNoCase("ServiceName", "SERVICENAME"));
    EXPECT_TRUE(EqualsNoCase("", ""));
    EXPECT_FALSE(EqualsNoCase("App", "Apps"));
    EXPECT_FALSE(EqualsNoCase("\xC3\xA9", "\xC3\x89"));  // é and É differ beyond ASCII
    EXPECT_FALSE(EqualsNoCase("[", "{"));
}

}  // namespace
}  // namespace care::platform
