// The list a page chooses a drive or stick from, by itself: it tells its
// page of every choice, however the program made it, and the chosen row is
// the current one.
#include <gtest/gtest.h>


#include "desk/controls/choice_list.h"
#include "desk/desk_test_app.h"

namespace care::desk {
namespace {

class ChoiceListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureOffscreenApp(); }

    void SetUp() override {
        list.setColumnCount(2);
        for (const char* name : {"(C:) Drive A", "(D:) Drive B", "Drive C"})
            new QTreeWidgetItem(&list, {QString::fromLatin1(name), QStringLiteral("1.00 GB")});
        list.resize(300, 120);
        list.show();
    }

    int Chosen() const {
        const auto rows = list.selectedItems();
        return rows.isEmpty() ? -1 : list.indexOfTopLevelItem(rows.first());
    }

    ChoiceList list;
};

TEST_F(ChoiceListTest, EveryChoiceIsToldAndBecomesTheCurrentRow) {
    int told = 0;
    QObject::connect(&list, &QTreeWidget::itemSelectionChanged, [&] { ++told; });
    // As a page refills its list: the row it kept, chosen by the program.
    list.topLevelItem(2)->setSelected(true);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(list.currentIndex().row(), 2);
    list.clearSelection();
    list.topLevelItem(1)->setSelected(true);
    EXPECT_EQ(Chosen(), 1);
    EXPECT_EQ(told, 3);
    EXPECT_EQ(list.currentIndex().row(), 1);
}

}  // namespace
}  // namespace care::desk

