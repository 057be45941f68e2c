// String tables: the compiled-in English table, overrides from a language
// file, and message arguments filled in without printf.
#include <gtest/gtest.h>

#include "desk/shell/string_table.h"
#include "resources/strings/builtin_strings.h"

namespace care::desk {
namespace {

// The compiled-in table's texts are kept verbatim, including the embedded newline and the trailing
// space.
TEST(StringTable, BuiltInTableHoldsTheTextsAsTheyStand) {
    StringTable t;
    t.Merge(resources::kCaredeskStrings);
    EXPECT_EQ(t.Get(kLanguageTagId), "ENG");
    EXPECT_EQ(t.Get(530), "Another user is now using this program.\nIt is not possible to use it at the same time. ");
    // An id with no entry gives empty text.
    EXPECT_EQ(t.Get(1), "");
}

TEST(StringTable, LanguageFileOverridesEntryByEntry) {
    StringTable t;
    // The second merge replaces only 3160; 434 keeps the first table's text.
    t.Merge("434\tFailed to download %s.\n3160\tENG\n");
    t.Merge("\xEF\xBB\xBF# comment\r\n3160\tJPN\r\n\r\nnot an entry\r\n12x\tbad id\r\n99\ttab\\there \\\\ \\n\r\n");
    EXPECT_EQ(t.Get(3160), "JPN");
    EXPECT_EQ(t.Get(434), "Failed to download %s.");
    EXPECT_EQ(t.Get(99), "tab\there \\ \n");
    // "12x" is not read as id 12.
    EXPECT_EQ(t.Get(12), "");
}

TEST(StringTable, FormatFillsOnlyPercentS) {
    struct Case {
        const char* format;
        std::string out;
    } cases[] = {
        {"Failed to download %s.", "Failed to download SSD Care."},
        {"%s and %s", "SSD Care and /tmp/x"},
        {"%s %s %s", "SSD Care /tmp/x "},
        {"%n%d%x 100%% %", "%n%d%x 100% %"},
    };
    // %s takes the arguments in order, and a third %s past two arguments gives empty text. %%
    // becomes %, and any other % sequence stays literal.
    for (const Case& c : cases) EXPECT_EQ(FormatText(c.format, {"SSD Care", "/tmp/x"}), c.out) << c.format;
}

}  // namespace
}  // namespace care::desk
