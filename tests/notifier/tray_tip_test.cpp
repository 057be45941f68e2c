// The tray tip for each job state, from the program's own string table.
#include <gtest/gtest.h>

#include "notifier/tray_tip.h"
#include "resources/strings/builtin_strings.h"

namespace care::notifier {
namespace {

// A fresh table holding only carenotifier's built-in strings, so every tip comes from the
// program's own texts.
desk::StringTable Strings() {
    desk::StringTable strings;
    strings.Merge(resources::kCarenotifierStrings);
    return strings;
}

// The letter is an index from 'A': 2 gives C and 25 gives Z, while 40 is out of range and shows
// '?'. States 2, 9 and -1 give no tip, so the caller keeps the one it had. Idle (0) gives the name
// passed in.
TEST(TrayTip, EachStateShowsItsTextWithLetterAndPercent) {
    const struct {
        int32_t state, letter, percent;
        std::optional<QString> tip;
    } cases[] = {
        {0, 2, 45, QString("SSD Care Notifier")},
        {1, 3, 7, QString("Analyzing( D: )...7%")},
        {8, 2, 0, QString("Analyzing( C: )...0%")},
        {3, 2, 45, QString("Optimizing( C: )...45%")},
        {3, 25, 100, QString("Optimizing( Z: )...100%")},
        {4, 2, 10, QString("Over Provisioning...10%")},
        {5, 2, 99, QString("Over Provisioning...99%")},
        {6, 0, 30, QString("Scanning...30%")},
        {7, 0, 1, QString("Scanning...1%")},
        {2, 2, 50, std::nullopt},
        {9, 2, 50, std::nullopt},
        {-1, 2, 50, std::nullopt},
        {3, 40, 5, QString("Optimizing( ?: )...5%")},
    };
    const auto strings = Strings();
    for (const auto& c : cases) {
        host::_TRIM_STATUS status{};
        status.state = c.state;
        status.letter = c.letter;
        status.percent = c.percent;
        EXPECT_EQ(TrayTipFor(status, strings, "SSD Care Notifier"), c.tip) << c.state;
    }
}

TEST(TrayTip, LanguageTextsAreFormattedWithoutPrintfAndCutToTheTipField) {
    // Only %c (the letter), %d (the number) and %% are replaced; %s, %n and %x stay as plain text.
    EXPECT_EQ(FormatJobTip("%s %n %c %d %% %x", 'C', 5), "%s %n C 5 % %x");
    // 200 letters plus the number run past the tip field, so the result is cut to exactly
    // kTipChars; the idle tip's 300-character name is cut the same way.
    EXPECT_EQ(FormatJobTip(QString(200, 'a') + "%d", 'C', 5).size(), kTipChars);
    host::_TRIM_STATUS idle{};
    EXPECT_EQ(TrayTipFor(idle, Strings(), QString(300, 'n'))->size(), kTipChars);
}

}  // namespace
}  // namespace care::notifier
