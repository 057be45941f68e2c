// The tooltips of the Support Features 1 list: the Opal version on row 4,
// the drive's IEEE 1667 silos on row 6, nothing elsewhere or without a drive.
#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QToolTip>

#include "desk/desk_test_app.h"
#include "desk/views/tool_list_ctrl.h"

namespace care::desk {
namespace {

TEST(ToolListCtrl, TipsSpellOutTheOpalVersionAndTheSilos) {
    test::EnsureOffscreenApp();
    const StringTable strings = test::BuiltInStrings();
    CToolListCtrl list(strings);
    _DRIVE_INFO drive{};
    EXPECT_EQ(list.TipText(4), "");   // no drive: no tips
    list.SetDrive(&drive);

    const struct {
        int32_t tcg, silos;
        int row;
        const char* tip;
    } cases[] = {
        {0, 0, 4, ""},                      // no TCG support
        {1, 0, 4, "Opal SSC V1.00"},
        {2, 0, 4, "Opal SSC V2.00"},
        {0, 0, 6, ""},                      // no silos
        {0, 4, 6, "Password Silo"},         // alone, without a separator
        {0, 9, 6, "Probe Silo / TCG Storage SSC Silo"},
        // All four: 82 characters, more than a fixed 80-character buffer holds.
        {0, 15, 6, "Probe Silo / CertificateAuthentication Silo / Password Silo / TCG Storage SSC Silo"},
        {2, 15, 5, ""},                     // other rows carry no tip
    };
    for (const auto& c : cases) {
        drive.tcgLevel = c.tcg;
        drive.ieee1667Silos = c.silos;
        EXPECT_EQ(list.TipText(c.row).toStdString(), c.tip) << c.tcg << " " << c.silos << " row " << c.row;
    }
}

TEST(ToolListCtrl, HoveringRowSixShowsItsTip) {
    test::EnsureOffscreenApp();
    const StringTable strings = test::BuiltInStrings();
    CToolListCtrl list(strings);
    list.setColumnCount(2);
    for (int r = 0; r < 7; ++r) new QTreeWidgetItem(&list, {QString::number(r), QString()});
    list.resize(300, 300);
    list.show();
    _DRIVE_INFO drive{};
    drive.ieee1667Silos = 2;
    list.SetDrive(&drive);

    const QPoint at = list.visualItemRect(list.topLevelItem(6)).center();
    QHelpEvent over(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(list.viewport(), &over);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text().toStdString(), "CertificateAuthentication Silo");

    const QPoint elsewhere = list.visualItemRect(list.topLevelItem(2)).center();
    QHelpEvent away(QEvent::ToolTip, elsewhere, list.viewport()->mapToGlobal(elsewhere));
    QCoreApplication::sendEvent(list.viewport(), &away);
    // The tip fades out on its own timer.
    EXPECT_TRUE(test::ProcessEventsUntil([] { return !QToolTip::isVisible(); }));
}

}  // namespace
}  // namespace care::desk
