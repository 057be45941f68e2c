// The task log dialog over entry files written by an independent writer (a
// Python configparser script in the store's format): the rows' texts and
// icons under every filter, and the export read back by Python's csv module.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desk/pages/scripted_host.h"
#include "desk/pages/result_dlg.h"
#include "planner/careplanner.h"
#include "support/care_root.h"
#include "support/volume_images.h"

namespace care::desk {
namespace {

namespace fs = std::filesystem;

// Used as the Model key of each entry, and shown as the drive name when no friendly name is used.
constexpr char kModel[] = "SSDCare Demo SATA SSD 256GB";   // in the shipped drive list

// Writes one entry file per argument triple the way another program would:
// section BREVANT, keys as the store names them; a key left out is missing.
constexpr char kWriter[] = R"PY(
import configparser, json, os, sys
folder, entries = sys.argv[1], json.loads(sys.argv[2])
os.makedirs(folder, exist_ok=True)
for name, keys in entries:
    c = configparser.ConfigParser(interpolation=None)
    c.optionxform = str
    c["BREVANT"] = keys
    with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
        c.write(f, space_around_delimiters=False)
)PY";

// Fails unless the file is empty or ends in CRLF, then prints the csv module's rows as JSON on
// stdout for ReadCsv.
constexpr char kReader[] = R"PY(
import csv, json, sys
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    raw = f.read()
assert raw == "" or raw.endswith("\r\n"), "lines end in CRLF"
print(json.dumps(list(csv.reader(raw.splitlines(keepends=True)))))
)PY";

// The 26-character prefix holds a quote and a comma; each padding letter is chosen by the current
// length mod 26, so padding starts with 'a' and the name is exactly 260 characters.
std::string Friendly260() {
    std::string name = "USB \"Stick\", the long one ";
    while (name.size() < 260) name += static_cast<char>('a' + name.size() % 26);
    return name;
}

class TaskLogDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureOffscreenApp(); }

    void SetUp() override {
        // Both the entry writer and the CSV reader are Python scripts, so nothing here can run
        // without python3.
        if (!care::test::HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
        writer = root.Path() / "writer.py";
        reader = root.Path() / "reader.py";
        // The two scripts are written into the test's own root each time, next to the logs folder
        // they act on.
        std::ofstream(writer) << kWriter;
        std::ofstream(reader) << kReader;
    }

    // The logs folder under the root is where the dialog reads entries from. An ASSERT here only
    // leaves this helper, not the calling test.
    void WriteEntries(const QJsonArray& entries) {
        const auto run = care::test::RunTool(
            {"python3", writer.string(), (root.Path() / "logs").string(),
             QJsonDocument(entries).toJson(QJsonDocument::Compact).toStdString()});
        ASSERT_EQ(run.status, 0);
    }

    // A [file name, keys] pair, the form the writer script unpacks.
    static QJsonArray Entry(const char* name, const QJsonObject& keys) { return QJsonArray{name, keys}; }

    // Reads each row's kLogColumns cells as the user sees them, in list order.
    static std::vector<std::vector<std::string>> Rows(const QTreeWidget& list) {
        std::vector<std::vector<std::string>> rows;
        for (int r = 0; r < list.topLevelItemCount(); ++r) {
            std::vector<std::string> row;
            for (int c = 0; c < kLogColumns; ++c) row.push_back(list.topLevelItem(r)->text(c).toStdString());
            rows.push_back(row);
        }
        return rows;
    }

    // The export as Python's csv module reads it.
    std::vector<std::vector<std::string>> ReadCsv(const fs::path& file) {
        // The reader's exit status is checked without stopping, so a failed read shows as fewer
        // rows below.
        const auto run = care::test::RunTool({"python3", reader.string(), file.string()});
        EXPECT_EQ(run.status, 0);
        std::vector<std::vector<std::string>> rows;
        for (const auto& line : QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).array()) {
            std::vector<std::string> row;
            for (const auto& cell : line.toArray()) row.push_back(cell.toString().toStdString());
            rows.push_back(row);
        }
        return rows;
    }

    care::test::CareRoot root;
    test::ScriptedHost scripted;
    test::FakePageHost& host = scripted.host;
    test::ScriptedSeam& seam = scripted.seam;
    fs::path writer, reader;
};

TEST_F(TaskLogDialog, ShowsEachEntryWithItsTextsIconsAndFilters) {
    const QString date = "2026/03/04 05:06";
    WriteEntries({
        Entry("20260304050607.log", {{"Letter", QString::number(0x40000000 | 1 << 2 | 1 << 4)},
                                     {"Model", kModel}, {"Serial", "S1"}, {"Date", date},
                                     {"Result", "1000"}, {"Function", "0"}}),
        Entry("20260304050606.log", {{"Letter", "3"}, {"Model", kModel}, {"Serial", "S1"}, {"Date", date},
                                     {"Result", "2005"}, {"Function", "0"}}),
        Entry("20260304050605.log", {{"Letter", "0"}, {"Model", kModel}, {"Serial", "S1"}, {"Date", date},
                                     {"Result", "6005"}, {"Function", "6"}, {"UseFriendly", "1"},
                                     {"Friendly", QString::fromStdString(Friendly260())}}),
        Entry("20260304050604.log", {{"Letter", "4"}, {"Model", kModel}, {"Serial", "S1"}, {"Date", date},
                                     {"Result", "5008"}, {"Function", "2"}}),
        Entry("20260304050603.log", {{"Letter", "5"}, {"Model", kModel}, {"Serial", "S1"}, {"Date", date},
                                     {"Result", "4007"}, {"Function", "3"}}),
        // No Function key, a letter past Z, and an empty letter mask.
        Entry("20260304050602.log", {{"Letter", "30"}, {"Model", kModel}, {"Serial", "S1"}, {"Date", date},
                                     {"Result", "1002"}}),
        Entry("20260304050601.log", {{"Letter", QString::number(0x40000000)}, {"Model", kModel}, {"Serial", "S1"},
                                     {"Date", date}, {"Result", "2000"}, {"Function", "1"}}),
    });
    const std::string d = date.toStdString(), m = kModel;
    using Row = std::vector<std::string>;
    // Rows in file-name order from newest, with function 0 as the optimizer, 1 and 2 the scans, 3
    // over-provisioning and 6 the enhanced erase.
    const std::vector<Row> all = {
        {"(C: E:) " + m, d, "Performance Optimizer", "Successfully completed. (1000)"},
        {"(D:) " + m, d, "Performance Optimizer", "Optimization is already running, cannot start. (2005)"},
        {"(A:) " + Friendly260(), d, "Secure Erase(Enhanced)",
         "Secure Erase failed.\nThe drive is used. \nPlease close launched application and explorer, then try it "
         "again. (6005)"},
        {"(E:) " + m, d, "Diagnostic Scan(Full)",
         "Scan completed with at least one read failure.  It is highly recommended to backup the drive soon. (5008)"},
        {"(F:) " + m, d, "Over Provisioning(Allocate)", "No enough free space for optimization. (4007)"},
        {m, d, "", "Unexpected error occurred. (1002)"},   // read unsigned, above 4: the erase table
        {m, d, "Diagnostic Scan(Quick)", "Successfully completed. (2000)"},
    };
    // 0 for information, 1 for error. The row with code 1002 is an error here, though the job
    // table calls 1002 information.
    const std::vector<int> severities = {0, 1, 1, 1, 1, 1, 0};

    CResultDlg dlg(host, kLogFilterAll);
    EXPECT_EQ(Rows(*dlg.List()), all);
    // Cells cut short by their columns tell their whole text as the tooltip.
    for (int r = 0; r < dlg.List()->topLevelItemCount(); ++r)
        for (int c = 0; c < dlg.List()->columnCount(); ++c)
            EXPECT_EQ(dlg.List()->topLevelItem(r)->toolTip(c), dlg.List()->topLevelItem(r)->text(c)) << r << "," << c;
    for (int r = 0; r < dlg.List()->topLevelItemCount(); ++r) {
        EXPECT_EQ(dlg.List()->topLevelItem(r)->data(0, Qt::UserRole).toInt(), severities[r]) << r;
        EXPECT_FALSE(dlg.List()->topLevelItem(r)->icon(0).isNull()) << r;
    }
    // All, optimizer, scan, over-provisioning and erase, in that index order.
    EXPECT_EQ(dlg.Filter()->count(), 5);

    // Filters by index; the entry without a function shows under every one.
    const std::vector<std::vector<int>> shown = {{0, 1, 2, 3, 4, 5, 6}, {0, 1, 5}, {3, 5, 6}, {4, 5}, {2, 5}};
    // Filter 2 holds both quick and full scans; filter 4 holds only the erase row among those with
    // a function.
    for (int f = 0; f < 5; ++f) {
        dlg.Filter()->setCurrentIndex(f);
        std::vector<Row> expected;
        for (int i : shown[f]) expected.push_back(all[i]);
        EXPECT_EQ(Rows(*dlg.List()), expected) << "filter " << f;
        EXPECT_TRUE(dlg.ExportButton()->isEnabled());
    }
    // A dialog opened on a filter selects that combo index and shows only its rows, the
    // no-function entry included.
    CResultDlg opened(host, kLogFilterOverProv);
    EXPECT_EQ(opened.Filter()->currentIndex(), kLogFilterOverProv);
    EXPECT_EQ(Rows(*opened.List()), (std::vector<Row>{all[4], all[5]}));
}

TEST_F(TaskLogDialog, ExportReadsBackAsTheListAndAFailedOneLeavesNothing) {
    WriteEntries({
        Entry("20260304050607.log", {{"Letter", "2"}, {"Model", kModel}, {"Serial", "S1"}, {"Date", "d1"},
                                     {"Result", "1000"}, {"Function", "0"}, {"UseFriendly", "1"},
                                     {"Friendly", QString::fromStdString(Friendly260())}}),
        Entry("20260304050606.log", {{"Letter", "3"}, {"Model", kModel}, {"Serial", "S1"}, {"Date", "d2"},
                                     {"Result", "6004"}, {"Function", "7"}}),
    });
    CResultDlg dlg(host, kLogFilterAll);
    const fs::path target = root.Path() / "out" / "log";   // the save dialog's name without a suffix
    fs::create_directories(target.parent_path());
    // The scripted save dialog hands back these names in turn; once they run out the dialog counts
    // as cancelled.
    seam.saveNames = {QString::fromStdString(target.string())};
    dlg.OnExport();
    // A successful export shows no message.
    EXPECT_TRUE(seam.shown.empty());
    EXPECT_EQ(seam.lastFilter, "csv file ( *.csv )");
    // The dialog adds .csv to a name chosen without a suffix.
    const auto csv = ReadCsv(target.string() + ".csv");
    const auto rows = Rows(*dlg.List());
    // One header line, then one line per visible row.
    ASSERT_EQ(csv.size(), rows.size() + 1);
    // The header, like every line, ends with a separator, so csv reads an empty last cell.
    EXPECT_EQ(csv[0], (std::vector<std::string>{"Drive", "Execution Time", "Task Name", "Result", ""}));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        auto expected = rows[r];
        expected.push_back("");   // each line ends with a separator
        EXPECT_EQ(csv[r + 1], expected) << r;
    }
    // Letter 2 is C:; the name must survive CSV quoting without being cut at its comma or its
    // quotes.
    EXPECT_EQ(csv[1][0], "(C:) " + Friendly260()) << "a long name with a quote and a comma, whole";

    // A folder that cannot be written: message 236, the dialog offered again
    // (and cancelled), and no file nor temporary left there.
    const fs::path locked = root.Path() / "locked";
    fs::create_directories(locked);
    std::vector<std::string> unmount;
    if (::geteuid() == 0) {   // root writes through permissions: a read-only bind mount
        // Binding the folder onto itself gives a mount that can then be remounted read-only on its
        // own.
        ASSERT_EQ(care::test::RunTool({"mount", "--bind", locked.string(), locked.string()}).status, 0);
        unmount = {"umount", locked.string()};
        ASSERT_EQ(care::test::RunTool({"mount", "-o", "remount,ro,bind", locked.string()}).status, 0);
    } else {
        // Without write permission a non-root user cannot create the file.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    }
    // A name that already ends in .csv is used as it stands.
    seam.saveNames = {QString::fromStdString((locked / "log.csv").string())};
    dlg.OnExport();
    // The read-only mount is dropped before the checks, whatever the export did.
    if (!unmount.empty()) care::test::RunTool(unmount);
    // Exactly one box, which is message 236's text; the second save offer finds no name left and
    // ends the export.
    EXPECT_EQ(seam.shown, (std::vector<QString>{"Does not have rights to access the specified folder."}));
    EXPECT_EQ(seam.icons, (std::vector<MessageIcon>{MessageIcon::Error}));
    // Neither the target file nor any temporary may be left in the folder.
    EXPECT_TRUE(fs::is_empty(locked));
}

TEST_F(TaskLogDialog, AnEntryWrittenWhileOpenAppears) {
    // Opened on the optimizer filter with an empty log.
    CResultDlg dlg(scripted.host, kLogFilterOptimizer);
    ASSERT_EQ(dlg.List()->topLevelItemCount(), 0);
    QJsonArray one;   // (a braced single array would be taken as a copy)
    one.append(Entry("20260304050607.log", {{"Letter", "2"}, {"Model", kModel}, {"Serial", "S1"}, {"Date", "d"},
                                            {"Result", "1011"}, {"Function", "0"}}));
    WriteEntries(one);
    // Nothing reloads the dialog by hand; the entry must be picked up by the dialog itself within
    // 10 s.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return dlg.List()->topLevelItemCount() == 1; }, 10000));
    // Code 1011 maps to message 413 in the job table.
    EXPECT_EQ(dlg.List()->topLevelItem(0)->text(3), "No optimization area. (1011)");
}

TEST_F(TaskLogDialog, ColumnWidthsComeFromAndGoToTheSettings) {
    // Five widths for the list's columns; the fifth is 0.
    host.settings.logWidth = {111, 122, 133, 144, 0};
    CResultDlg dlg(host, kLogFilterAll);
    EXPECT_EQ(dlg.List()->columnWidth(2), 133);
    EXPECT_FALSE(dlg.ExportButton()->isEnabled()) << "an empty log has nothing to export";
    dlg.List()->setColumnWidth(0, 150);
    // Closing the dialog writes the current widths back into the settings.
    dlg.reject();
    EXPECT_EQ(host.settings.logWidth[0], 150);
    // A column left alone keeps its stored width.
    EXPECT_EQ(host.settings.logWidth[3], 144);
}

}  // namespace
}  // namespace care::desk
