// The drive views (SMART page, IDENTIFY viewer, SMART and log dialog),
// offscreen, opened on the main window over a real careagent whose virtual
// SSD carries SMART attributes, device statistics, a self-test log and a
// temperature history; and the log dialog over a scripted log source for
// the pages a drive cannot deliver.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTabWidget>
#include <QKeyEvent>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/app_settings.h"
#include "desk/app/window_parts.h"
#include "desk/desk_test_app.h"
#include "desk/net/curl_http_client.h"
#include "desk/views/drive_dialogs.h"
#include "desk/views/identify_dlg.h"
#include "desk/views/log_dlg.h"
#include "desk/views/smart_dlg.h"
#include "desk/window/ssd_dlg.h"
#include "platform/settings/locations.h"
#include "platform/settings/registry.h"
#include "platform/storage/virtual/drive_clock.h"
#include "platform/storage/virtual/drive_config.h"
#include "platform/storage/virtual/drive_state.h"
#include "support/care_root.h"
#include "support/service_process.h"
#include "support/volume_images.h"

namespace care::desk {
namespace {

// The comma and double quotes make the model a test of CSV quoting and of the IDENTIFY viewer's
// quoted value.
const char kModel[] = "Care, \"Quoted\" SSD 64MB";

// A seam that answers the save dialog with the paths given, in turn.
class SavingSeam : public test::RecordingSeam {
public:
    // Each call records the filter it was offered and hands out the next path; once the paths run
    // out it returns an empty string, as a cancelled dialog would.
    QString SaveFileName(QWidget*, const QString&, const QString&, const QString& filter) override {
        filters.push_back(filter);
        if (paths.empty()) return {};
        QString next = paths.front();
        paths.erase(paths.begin());
        return next;
    }
    std::vector<QString> paths;
    std::vector<QString> filters;
};

// The rows of a CSV file as Python's csv module reads them.
std::vector<std::vector<std::string>> PythonCsv(const std::filesystem::path& file) {
    // Parses with Python's csv reader and prints the rows as JSON, so each export is read by a CSV
    // parser outside this program.
    const auto run = care::test::RunTool(
        {"python3", "-c",
         "import csv, json, sys\n"
         "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
         "    print(json.dumps(list(csv.reader(f))))\n",
         file.string()});
    std::vector<std::vector<std::string>> rows;
    // A failed run gives no rows, which the callers' size checks then report.
    if (run.status != 0) return rows;
    for (const auto& row : QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).array()) {
        std::vector<std::string> cells;
        for (const auto& cell : row.toArray()) cells.push_back(cell.toString().toStdString());
        rows.push_back(cells);
    }
    return rows;
}

std::vector<std::string> Row(const QTableWidget& list, int r) {
    std::vector<std::string> cells;
    // A cell without an item reads as an empty string.
    for (int c = 0; c < list.columnCount(); ++c) cells.push_back(list.item(r, c) ? list.item(r, c)->text().toStdString() : "");
    return cells;
}

std::vector<std::string> TabTexts(const QTabWidget& tabs) {
    std::vector<std::string> texts;
    for (int i = 0; i < tabs.count(); ++i) texts.push_back(tabs.tabText(i).toStdString());
    return texts;
}

// Ctrl+key as the list receives it.
void Press(QWidget& list, Qt::Key key) {
    // Ctrl with the key, as Ctrl+C copies and Ctrl+A selects all in the lists.
    QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
    QApplication::sendEvent(&list, &press);
}

void SetReleaseType(uint32_t type) {
    // Stored as a DWORD under the app's key in LocalMachine; the tests use 1 for the release that
    // shows every log tab and 2 for one that shows only SMART.
    ASSERT_EQ(platform::RegSet(platform::Hive::LocalMachine, GetAppRegKey(), "ReleaseType",
                               platform::RegValue::Dword(type)),
              platform::RegResult::Ok);
}

// Screenshots for the developer to look at, when asked for.
void Shot(QWidget& widget, const char* name) {
    // Without the variable set, no widget is shown or grabbed.
    const QString folder = qEnvironmentVariable("CARE_VIEW_SHOTS");
    if (folder.isEmpty()) return;
    widget.show();
    EXPECT_TRUE(widget.grab().save(folder + "/" + name + ".png")) << folder.toStdString();
}

class DriveViews : public ::testing::Test {
protected:
    // One offscreen application serves the whole suite.
    static void SetUpTestSuite() { test::EnsureOffscreenApp(); }

    void SetUp() override {
        const auto list = platform::VirtualDriveListPath();
        // One virtual SATA SSD of 67108864 bytes (64 MiB). Each AttrXX line starts with value,
        // worst, threshold and raw value: Attr05 shows as 8, 8, 10 with raw 000000000000, and
        // AttrBB's raw 6618611909121 is 0x060504030201. The temperatures surface in hex in the
        // logs, 41 as 29 and 72 as 48.
        std::ofstream(list) << "[VirtualDrives]\nRealDrives=0\n\n[Drive0]\nFlavour=SataSsd\nModel=" << kModel
                            << "\nSerial=VIEW0001\nFirmware=FWV1\nCapacityBytes=67108864\nImage=ssd.img\n"
                               "Attr05=8,8,10,0,33\nAttrBB=100,99,0,6618611909121,32\nAttrE8=10,10,10,7,03\n"
                               "Temperature=41\nMaxTemp=60\nMinTemp=18\nMaxOperatingTemp=72\nMinOperatingTemp=3\n"
                               "PercentageUsed=12\nTempHistory=30,31,32\nTempHistoryInterval=5\n";
        // Two self-tests in the drive's history before the service opens it.
        const auto config = platform::vdrive::LoadDriveConfig(list, "Drive0");
        ASSERT_TRUE(config);
        auto state = platform::vdrive::InitialState(*config, platform::vdrive::SystemDriveClock()());
        // These fields show in the self-test log as subcommand, execution status, life timestamp
        // and failing LBA: the second entry reads 02, 73, 0BB8 and 00ABCDEF.
        state.selfTests = {{1, 0x00, 0x0102, 0}, {2, 0x73, 0x0BB8, 0x0ABCDEF}};
        // Written before the service starts, so it opens the drive with these self-tests already
        // in its history.
        std::ofstream(platform::vdrive::StateFilePath(config->image)) << platform::vdrive::SerializeState(state);
        ASSERT_TRUE(service.Start());
        // Built once the service is up, so its first drive read finds the virtual SSD.
        window = std::make_unique<CSSDDlg>(services, drives, std::make_shared<CurlHttpClient>(), CaredeskWindowParts());
        // The window reads its drives off the UI thread.
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return !window->Refreshing(); }));
        ASSERT_EQ(window->Drives().size(), 1u);
    }

    // Declared first, so it is built before and torn down after the service and window; services
    // follows strings, seam and http, which it takes.
    care::test::CareRoot root;
    care::test::ServiceProcess service;
    StringTable strings = test::BuiltInStrings();
    SavingSeam seam;
    CurlHttpClient http;
    DeskServices services{strings, seam, http};
    LinkDriveSource drives;
    std::unique_ptr<CSSDDlg> window;
};

// The copy header lists model, serial and firmware, each line ending in CRLF, then an empty line.
const std::string kCopyHeader = std::string("Model Number\t") + kModel +
                                "\r\nSerial Number\tVIEW0001\r\nFirmware Version\tFWV1\r\n\r\n";

TEST_F(DriveViews, SmartPageListsTheAttributesWithWarningsAndCopiesThem) {
    // Index 0 is the only drive in the window's list.
    CSmartDlg dlg(*window, 0, window.get());
    CSmartListCtrl& list = dlg.List();
    ASSERT_EQ(list.rowCount(), 3);
    // The RAW value is shown as twelve hex digits.
    EXPECT_EQ(Row(list, 0), (std::vector<std::string>{"05", "Reallocated Sector Count", "8", "8", "10", "000000000000"}));
    EXPECT_EQ(Row(list, 1), (std::vector<std::string>{"BB", "Reported Uncorrectable Errors", "100", "99", "0", "060504030201"}));
    EXPECT_EQ(Row(list, 2), (std::vector<std::string>{"E8", "Available Reserved Space", "10", "10", "10", "000000000007"}));
    EXPECT_FALSE(list.item(0, 0)->icon().isNull());   // pre-failure, below its threshold
    EXPECT_TRUE(list.item(1, 0)->icon().isNull());
    EXPECT_TRUE(list.item(2, 0)->icon().isNull());    // equal to its threshold
    Shot(dlg, "smart");

    // Each copied line, titles included, ends with a tab before CRLF.
    const std::string titles = "ID\tAttribute Name\tValue\tWorst Value\tThreshold\tRAW Value\t\r\n";
    list.setFocus();
    Press(list, Qt::Key_C);   // nothing selected: header and titles
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), kCopyHeader + titles);

    // A selected row is copied under the header and titles.
    list.selectRow(1);
    Press(list, Qt::Key_C);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              kCopyHeader + titles + "BB\tReported Uncorrectable Errors\t100\t99\t0\t060504030201\t\r\n");

    // Ctrl+A selects every row before the copy.
    Press(list, Qt::Key_A);
    Press(list, Qt::Key_C);
    const QString all = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(all.endsWith("E8\tAvailable Reserved Space\t10\t10\t10\t000000000007\t\r\n")) << all.toStdString();
    // Four header lines (three fields and the empty one), one title line and three attribute rows:
    // 4 + 1 + 3 line ends.
    EXPECT_EQ(all.count("\r\n"), 4 + 1 + 3);
}

TEST_F(DriveViews, IdentifyViewerSearchesOnFromTheSelectionAndWraps) {
    CIdentifyDlg dlg(*window, 0, window.get());
    CIdentifyDeviceListCtrl& list = dlg.List();
    // Every IDENTIFY row the viewer builds, words and bit fields alike.
    ASSERT_EQ(list.rowCount(), 429);
    EXPECT_EQ(list.horizontalHeaderItem(3)->text(), "Value( Hex )");
    Shot(dlg, "identify");

    // Sets the text and clicks Search; returns the selected row only when exactly one row is
    // selected, and an empty vector otherwise.
    auto search = [&](const char* text) {
        dlg.SearchEdit().setText(text);
        dlg.SearchButton().click();
        const auto rows = list.selectionModel()->selectedRows();
        return rows.size() == 1 ? Row(list, rows[0].row()) : std::vector<std::string>{};
    };
    // Word 0's retired fields, one after the other, then on to word 4.
    EXPECT_EQ(search("Retired"), (std::vector<std::string>{"", "14:8", "   Retired", "00"}));
    // Each search starts below the current selection, so repeats step through the matches in
    // order.
    EXPECT_EQ(search("Retired"), (std::vector<std::string>{"", "5:3", "   Retired", "0"}));
    EXPECT_EQ(search("Retired"), (std::vector<std::string>{"", "1", "   Retired", "0"}));
    // After the last retired field of word 0, the next match lies in word 4.
    EXPECT_EQ(search("Retired").at(0), "4");

    // Below its only hit, the search wraps to the top and finds it.
    list.selectRow(list.rowCount() - 1);
    // From the last row the search wraps to the top to reach words 27-46.
    EXPECT_EQ(search("Model number").at(0), "27-46");
    // The viewer wraps the model in quotes and leaves the model's own quotes as they are.
    EXPECT_EQ(search("Model number").at(3), "\"Care, \"Quoted\" SSD 64MB\"");
    EXPECT_TRUE(search("model Number").empty());   // case-sensitive: nothing selected

    list.clearSelection();
    // Copying with nothing selected leaves the clipboard alone, which the next lines prove by
    // setting it first.
    Press(list, Qt::Key_C);
    QGuiApplication::clipboard()->setText("untouched");
    Press(list, Qt::Key_C);   // no selection: no copy
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "untouched");
    list.selectRow(0);
    Press(list, Qt::Key_C);
    // With row 0 selected, the copy is the header, the titles and that row.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              kCopyHeader + "Word\tBit\tDescription\tValue( Hex )\t\r\n0\t\tGeneral configuration\t0040\t\r\n");
}

TEST_F(DriveViews, IdentifyExportAsksAgainAfterAFailureAndKeepsTheModelWhole) {
    CIdentifyDlg dlg(*window, 0, window.get());
    const auto file = root.Path() / "identify";   // the default extension is added
    // The first path lies in a folder that does not exist, so the write fails; after the error the
    // save dialog asks again and gets the second path.
    seam.paths = {QString::fromStdString((root.Path() / "missing-folder" / "x.csv").string()),
                  QString::fromStdString(file.string())};
    dlg.ExportButton().click();
    ASSERT_EQ(seam.shown.size(), 1u);
    EXPECT_EQ(seam.shown[0], "Does not have rights to access the specified folder.");
    EXPECT_EQ(seam.icons[0], MessageIcon::Error);
    // Two recorded filters mean the dialog was asked twice.
    EXPECT_EQ(seam.filters.size(), 2u);
    EXPECT_EQ(seam.filters[0], "csv file ( *.csv )");

    // The typed name had no extension, so ".csv" was added.
    const auto rows = PythonCsv(root.Path() / "identify.csv");
    ASSERT_GE(rows.size(), 5u + 429u);
    // The CSV reader gets the model back whole although it holds a comma and quotes.
    EXPECT_EQ(rows[0].at(1), kModel);
    EXPECT_EQ(rows[1].at(1), "VIEW0001");
    const auto model = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return !r.empty() && r[0] == "27-46"; });
    ASSERT_NE(model, rows.end());
    // In the CSV the model value carries none of the viewer's added quotes.
    EXPECT_EQ(model->at(3), kModel);
}

TEST_F(DriveViews, LogDialogShowsTheConfiguredLogsAndExportsThem) {
    // Release type 1 shows every log tab.
    SetReleaseType(1);
    CLogDlg dlg(*window, 0, window.get());
    EXPECT_EQ(dlg.windowTitle(), "SMART & LOG Information");
    EXPECT_EQ(TabTexts(dlg.Tabs()), (std::vector<std::string>{"SMART", "LOG1", "LOG2", "LOG3", "LOG4", "LOG5"}));
    EXPECT_TRUE(dlg.EnduranceLine().isVisibleTo(&dlg));
    // PercentageUsed=12 shows as 0Ch.
    EXPECT_EQ(dlg.EnduranceLine().text(), "Percentage Used Endurance Indicator : 0Ch");
    Shot(dlg, "log-smart");

    const auto& temperature = dlg.LogPage(1).List();
    // The values are the configured temperatures in hex: 41 is 29, 60 is 3C, 18 is 12, 72 is 48
    // and 3 is 03.
    ASSERT_EQ(temperature.rowCount(), 13);
    EXPECT_EQ(Row(temperature, 0),
              (std::vector<std::string>{"8-15", "7:0", "Current Temperature (signed byte)", "29"}));
    EXPECT_EQ(Row(temperature, 3).at(3), "3C");
    EXPECT_EQ(Row(temperature, 4).at(3), "12");
    EXPECT_EQ(Row(temperature, 10).at(3), "48");
    EXPECT_EQ(Row(temperature, 12).at(3), "03");
    EXPECT_EQ(Row(dlg.LogPage(2).List(), 0),
              (std::vector<std::string>{"8-15", "7:0", "Percentage Used Endurance Indicator", "0C"}));
    const auto& selfTest = dlg.LogPage(3).List();
    // Row 21, at byte 508, reads 02 after the two stored self-tests.
    ASSERT_EQ(selfTest.rowCount(), 22);
    EXPECT_EQ(Row(selfTest, 0), (std::vector<std::string>{"2-25", "1st", "01", "00", "0102", "00", "00000000"}));
    EXPECT_EQ(Row(selfTest, 1), (std::vector<std::string>{"26-49", "2nd", "02", "73", "0BB8", "00", "00ABCDEF"}));
    EXPECT_EQ(Row(selfTest, 21), (std::vector<std::string>{"508", "index", "02", "", "", "", ""}));
    const auto& sct = dlg.LogPage(4).List();
    // TempHistoryInterval=5 shows as 0005.
    EXPECT_EQ(Row(sct, 1), (std::vector<std::string>{"4-5", "15:0", "Interval", "0005"}));
    EXPECT_EQ(Row(sct, 2).at(3), "48");
    dlg.Tabs().setCurrentIndex(4);
    Shot(dlg, "log-selftest");

    const auto file = root.Path() / "logs.csv";
    // One path only: the first save succeeds, so the dialog is not asked again.
    seam.paths = {QString::fromStdString(file.string())};
    dlg.ExportButton().click();
    // Success shows no message.
    EXPECT_TRUE(seam.shown.empty());
    const auto rows = PythonCsv(file);
    ASSERT_GT(rows.size(), 10u);
    // Each CSV row ends with a comma, so Python reads an empty last cell.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Model Number", kModel, ""}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"Serial Number", "VIEW0001", ""}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"Firmware Version", "FWV1", ""}));
    // Finds the first row whose first cell is the label.
    auto table = [&](const std::string& label) {
        return std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return !r.empty() && r[0] == label; });
    };
    // The SMART table is a label row, then the titles, then one row per attribute.
    auto smart = table("SMART Information");
    ASSERT_NE(smart, rows.end());
    EXPECT_EQ(smart[1], (std::vector<std::string>{"ID", "Attribute Name", "Value", "Worst Value", "Threshold",
                                                  "RAW Value", ""}));
    EXPECT_EQ(smart[2], (std::vector<std::string>{"05", "Reallocated Sector Count", "8", "8", "10", "000000000000", ""}));
    // The log's label row carries its description in the second cell, and the titles follow.
    auto log = table("Description:");
    ASSERT_NE(log, rows.end());
    EXPECT_EQ(log->at(1), "Device Statistics (04h) General Statistics (01h)");
    EXPECT_EQ(log[1], (std::vector<std::string>{"Byte", "Bit", "Description", "Value(Hex)", ""}));
    // The self-test titles are the one row of eight cells whose second cell is "entry"; the first
    // entry follows it.
    const auto selfTestTitles = std::find_if(rows.begin(), rows.end(), [](const auto& r) {
        return r.size() == 8 && r[1] == "entry";
    });
    ASSERT_NE(selfTestTitles, rows.end());
    EXPECT_EQ(*selfTestTitles, (std::vector<std::string>{"Byte", "entry", "subcommand", "execution status",
                                                         "Life timestamp", "failure checkpoint", "Failing LBA", ""}));
    EXPECT_EQ(selfTestTitles[1].at(6), "00000000");
}

// A log source that answers as scripted and records the lengths asked for.
struct ScriptedLogs {
    // A false flag makes that kind of read return 255 instead of 0, which the tests below show the
    // dialog treating as a missing page.
    bool statistics = true, selfTest = true, history = true;
    int logLength = 8 * 512;
    std::vector<int> asked;   // *length of each read of log 04h with a buffer
    int calls = 0;

    DeviceLogSource Source() {
        // The first reader answers log 04h by the statistics flag and reports logLength; every
        // other log follows the selfTest flag. Calls without a buffer only ask the length and are
        // not recorded.
        return {[this](int, uint16_t log, int* length, void* buffer) {
                    ++calls;
                    if (log == 0x04) {
                        if (!statistics) return 255;
                        if (buffer) asked.push_back(*length);
                        *length = logLength;
                        return 0;
                    }
                    return selfTest ? 0 : 255;
                },
                [this](int, void*) {
                    ++calls;
                    return history ? 0 : 255;
                }};
    }
};

TEST_F(DriveViews, LogTabsFollowThePagesTheDriveDelivers) {
    SetReleaseType(1);
    {
        ScriptedLogs logs;
        // Without device statistics, SMART and two log tabs remain, the first of them the
        // self-test log.
        logs.statistics = false;
        CLogDlg dlg(*window, 0, window.get(), logs.Source());
        EXPECT_EQ(TabTexts(dlg.Tabs()), (std::vector<std::string>{"SMART", "LOG1", "LOG2"}));
        dlg.Tabs().setCurrentIndex(1);
        EXPECT_EQ(static_cast<CLogGenDlg*>(dlg.Tabs().currentWidget())->Description(), "SMART Self-Test log (06h)");
    }
    {
        // The log is read with exactly the length the drive reports; the
        // all-zero pages hold no statistics page.
        ScriptedLogs logs;
        logs.selfTest = false;
        CLogDlg dlg(*window, 0, window.get(), logs.Source());
        // 8 * 512 is 4096 bytes, eight 512-byte pages.
        EXPECT_EQ(logs.asked, (std::vector<int>{8 * 512}));
        // Neither statistics nor self-test tab remains, so one log tab is left.
        EXPECT_EQ(TabTexts(dlg.Tabs()), (std::vector<std::string>{"SMART", "LOG1"}));
    }
    {
        // A length that is no whole number of pages is not asked for.
        ScriptedLogs logs;
        // 700 is not a multiple of 512, so no buffered read of log 04h is made.
        logs.logLength = 700;
        CLogDlg dlg(*window, 0, window.get(), logs.Source());
        EXPECT_TRUE(logs.asked.empty());
    }
}

TEST_F(DriveViews, OtherReleasesShowAndExportOnlyTheSmartPage) {
    SetReleaseType(2);
    ScriptedLogs logs;
    CLogDlg dlg(*window, 0, window.get(), logs.Source());
    EXPECT_EQ(dlg.windowTitle(), "SMART Information");
    EXPECT_EQ(TabTexts(dlg.Tabs()), (std::vector<std::string>{"SMART"}));
    // The source is never called: no log is read for this release.
    EXPECT_EQ(logs.calls, 0);

    const auto file = root.Path() / "smart.csv";
    // Writes the CSV directly, without the save dialog.
    ASSERT_TRUE(dlg.WriteCsv(QString::fromStdString(file.string())));
    const auto rows = PythonCsv(file);
    // A table label row reads as two cells, the label and the empty one after it, so one such row
    // means one table.
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r.size() == 2; }), 1)
        << "one table, the SMART one";
    EXPECT_EQ(rows.back(), (std::vector<std::string>{"E8", "Available Reserved Space", "10", "10", "10", "000000000007", ""}));
}

TEST_F(DriveViews, EscapeInAnEmbeddedPageClosesTheDialogNotThePage) {
    SetReleaseType(1);
    ScriptedLogs logs;
    CLogDlg dlg(*window, 0, window.get(), logs.Source());
    dlg.show();
    // Escape goes to the embedded SMART page's list, not to the dialog.
    ASSERT_TRUE(dlg.SmartPage().isVisible());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&dlg.SmartPage().List(), &escape);
    // The whole dialog closes as rejected, while the page stays visible inside it.
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_TRUE(dlg.SmartPage().isVisibleTo(&dlg));
}

TEST_F(DriveViews, TheInformationTabsOpenersShowTheDialogsOfItsCopyOfTheDrive) {
    const DriveDialogs dialogs = MakeDriveDialogs(*window);
    // The openers get this copy, not the window's own entry.
    _DRIVE_INFO_EX copy = window->Drives()[0];
    std::vector<std::string> seen;
    // Each opener runs its dialog modally; the dialog reports what it shows and closes.
    auto closeWhenShown = [&] {
        // The opener blocks in the modal dialog's loop, so this zero-time timer fires once the
        // dialog is up, records its title and closes it.
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            std::string title = modal->windowTitle().toStdString();
            if (auto* identify = dynamic_cast<CIdentifyDlg*>(modal))
                title += " " + identify->List().item(21, 3)->text().toStdString();   // words 27-46
            seen.push_back(title);
            modal->close();
        });
    };
    closeWhenShown();
    dialogs.identify(window.get(), copy);
    closeWhenShown();
    dialogs.smartAndLogs(window.get(), copy);
    // The IDENTIFY title with the quoted model from words 27-46, then the SMART dialog's title.
    EXPECT_EQ(seen, (std::vector<std::string>{std::string("Identify Information \"") + kModel + "\"",
                                              "SMART Information"}));
}

TEST_F(DriveViews, ADriveIndexOutsideTheArrayOpensEmptyViews) {
    // Indexes 5 and -1 both lie outside the one-drive array, and each view opens with no rows.
    CSmartDlg smart(*window, 5, window.get());
    EXPECT_EQ(smart.List().rowCount(), 0);
    CIdentifyDlg identify(*window, -1, window.get());
    EXPECT_EQ(identify.List().rowCount(), 0);
    identify.SearchEdit().setText("Model");
    // Searching an empty list selects nothing.
    identify.OnSearch();   // nothing to search
    EXPECT_FALSE(identify.List().selectionModel()->hasSelection());
}

}  // namespace
}  // namespace care::desk

namespace care::desk {
namespace {

// The three views opened from the main window on the demo's SSD. An
// unlisted drive, like the one above, reads the names of family 0; the
// demo's list names its attributes through the shipped ZelStoDrv.ini.
TEST(DemoDriveViews, OpenOnTheDemoSsd) {
    // No fixture: this test builds its own root, service and window on the demo drive list.
    test::EnsureOffscreenApp();
    care::test::CareRoot root;
    // The shipped demo list becomes the drive list before the service starts.
    std::filesystem::copy_file(std::filesystem::path(CARE_SOURCE_DIR) / "dist" / "vdrives.demo.ini",
                               platform::VirtualDriveListPath());
    care::test::ServiceProcess service;
    ASSERT_TRUE(service.Start());
    StringTable strings = test::BuiltInStrings();
    SavingSeam seam;
    CurlHttpClient http;
    DeskServices services{strings, seam, http};
    LinkDriveSource drives;
    CSSDDlg window(services, drives, std::make_shared<CurlHttpClient>(), CaredeskWindowParts());
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !window.Refreshing(); }));
    ASSERT_FALSE(window.Drives().empty());
    const std::string model(window.Drives()[0].reply.info.model);
    ASSERT_EQ(model, "SSDCare Demo SATA SSD 256GB");
    // Set after the window is built but before the log dialog reads it.
    SetReleaseType(1);

    CSmartDlg smart(window, 0, &window);
    const auto& list = smart.List();
    ASSERT_GT(list.rowCount(), 0);
    // The demo's first attribute reads 100 and 100 against threshold 10.
    EXPECT_EQ(Row(list, 0), (std::vector<std::string>{"05", "Reallocated Sector Count", "100", "100", "10", "000000000000"}));
    bool unnamed = false;   // E7 is in no shipped list
    for (int r = 0; r < list.rowCount(); ++r)
        if (Row(list, r)[0] == "E7") unnamed = Row(list, r)[1] == "Unknown Attribute";
    EXPECT_TRUE(unnamed);
    Shot(smart, "demo-smart");

    CIdentifyDlg identify(window, 0, &window);
    identify.SearchEdit().setText("Model number");
    identify.OnSearch();
    const auto rows = identify.List().selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(Row(identify.List(), rows[0].row()).at(3), "\"SSDCare Demo SATA SSD 256GB\"");
    Shot(identify, "demo-identify");

    CLogDlg logs(window, 0, &window);
    EXPECT_EQ(TabTexts(logs.Tabs()), (std::vector<std::string>{"SMART", "LOG1", "LOG2", "LOG3", "LOG4", "LOG5"}));
    EXPECT_EQ(Row(logs.LogPage(2).List(), 0).at(3), "04");    // PercentageUsed=4
    EXPECT_EQ(Row(logs.LogPage(4).List(), 1).at(3), "000A");  // TempHistoryInterval=10
    // Tab 2 is selected before the screenshot.
    logs.Tabs().setCurrentIndex(2);
    Shot(logs, "demo-logs");
}

}  // namespace
}  // namespace care::desk
