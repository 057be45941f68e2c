// The file dialogs' filters from the string tables' "description|pattern||"
// pairs: each description reads once with its patterns, which the dialog
// takes from the brackets at its end.
#include <gtest/gtest.h>

#include "desk/shell/save_filter.h"

namespace care::desk {
namespace {

TEST(SaveFilter, EachDescriptionNamesItsPatternsOnce) {
    const struct {
        const char* pairs;
        const char* filter;
    } cases[] = {
        // The description already shows the pattern: it stands as written.
        {"csv file ( *.csv )|*.csv||", "csv file ( *.csv )"},
        {"Textdatei (*.txt)|*.txt||", "Textdatei (*.txt)"},
        {"Logs ( *.log; *.txt )|*.txt;*.log||", "Logs ( *.log; *.txt )"},
        // A bare description, or one that names other patterns, gets them added.
        {"Text|*.txt||", "Text (*.txt)"},
        {"Logs|*.log;*.txt||", "Logs (*.log *.txt)"},
        {"csv file ( *.txt )|*.csv||", "csv file ( *.txt ) (*.csv)"},
        {"Text (plain)|*.txt||", "Text (plain) (*.txt)"},
        // Several pairs; an empty description ends the list.
        {"csv file ( *.csv )|*.csv|All|*||", "csv file ( *.csv );;All (*)"},
        {"|*.txt||", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(QtFileFilter(QString::fromUtf8(c.pairs)).toStdString(), c.filter) << c.pairs;
}

}  // namespace
}  // namespace care::desk
