// The system-information report: over the demo drives with a real
// careagent and a task log of twelve entries, read back with file, md5sum
// and iconv and compared with what the drive views show; on a full file
// system; and over a scripted drive for the parts the demo cannot show (a
// drive behind USB, the internal status logs).
#include "desk/app/window_parts.h"
#include "desk/support/system_report.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/app_settings.h"
#include "common/identify_strings.h"
#include "common/packed_field.h"
#include "desk/desk_test_app.h"
#include "desk/net/curl_http_client.h"
#include "desk/support/about_box.h"
#include "desk/support/report_system_part.h"
#include "desk/support/report_text.h"
#include "desk/support/ver_info_dlg.h"
#include "desk/views/identify_dlg.h"
#include "desk/views/smart_dlg.h"
#include "desk/window/ssd_dlg.h"
#include "planner/careplanner.h"
#include "seams/planner_clock.h"
#include "platform/settings/locations.h"
#include "platform/settings/registry.h"
#include "support/care_root.h"
#include "support/service_process.h"
#include "support/volume_images.h"

namespace care::desk {
namespace {

namespace fs = std::filesystem;
using Table = std::vector<std::vector<std::string>>;

std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The report as UTF-8, converted by iconv, without its byte-order mark.
std::string ReportText(const fs::path& file) {
    const auto run = care::test::RunTool({"iconv", "-f", "UTF-16LE", "-t", "UTF-8", file.string()});
    EXPECT_EQ(run.status, 0);
    std::string text = run.out;
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    return text;
}

// One table row: quoted cells, each followed by a comma.
std::vector<std::string> ParseRow(const std::string& line) {
    std::vector<std::string> cells;
    std::size_t i = 0;
    while (i < line.size() && line[i] == '"') {
        std::string cell;
        for (++i; i < line.size(); ++i) {
            if (line[i] == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (line[i] == '"') {
                break;
            } else {
                cell += line[i];
            }
        }
        cells.push_back(cell);
        i += 2;   // closing quote and comma
    }
    return cells;
}

// The rows of the table under `title` (after its separator and header), up
// to the empty line that ends it.
Table TableAfter(const std::string& text, const std::string& title) {
    Table rows;
    std::size_t at = text.find(title + "\r\n");
    if (at == std::string::npos) return rows;
    for (int skip = 0; skip < 3; ++skip) at = text.find("\r\n", at) + 2;
    while (true) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos || end == at) break;
        rows.push_back(ParseRow(text.substr(at, end - at)));
        at = end + 2;
    }
    return rows;
}

Table ViewRows(const QTableWidget& list) {
    Table rows;
    for (int r = 0; r < list.rowCount(); ++r) {
        std::vector<std::string> cells;
        for (int c = 0; c < list.columnCount(); ++c)
            cells.push_back(list.item(r, c) ? list.item(r, c)->text().toStdString() : "");
        rows.push_back(cells);
    }
    return rows;
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::tm FixedTime() {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 13;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 59;
    return t;
}

void FakeClock(std::tm* now, void* context) { *now = *static_cast<std::tm*>(context); }

const char kDemoModel[] = "SSDCare Demo SATA SSD 256GB";

SSDLOG_INFO Entry(int i) {
    SSDLOG_INFO e{};
    e.Letter = 2;
    // The store lists entries of supported models only.
    std::snprintf(e.Model, sizeof e.Model, "%s", kDemoModel);
    std::snprintf(e.Serial, sizeof e.Serial, "SER%02d", i);
    // A long friendly name makes each entry long, so the failure below
    // lands inside the task-log part.
    std::string friendly(200, 'f');
    std::snprintf(e.Friendly, sizeof e.Friendly, "Stick %02d %s", i, friendly.c_str());
    e.Result = 3000;
    e.Function = i % 9;
    return e;
}

// Answers Yes to the question and the save dialog with `savePath`.
class ExportAnswers : public test::RecordingSeam {
public:
    int Show(QWidget* parent, const QString& text, MessageIcon icon, MessageButtons buttons) override {
        test::RecordingSeam::Show(parent, text, icon, buttons);
        return buttons == MessageButtons::YesNo ? IDYES : IDOK;
    }
    QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override { return savePath; }
    QString savePath;
};

// The demo's drives behind a real careagent, read by the main window, and a
// task log of twelve entries one minute apart (the newest last made).
class DemoReport : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::EnsureOffscreenApp();
        // Dates and times as the C locale writes them.
        ::setenv("LC_ALL", "C", 1);
    }

    void SetUp() override {
        fs::copy_file(fs::path(CARE_SOURCE_DIR) / "dist" / "vdrives.demo.ini", platform::VirtualDriveListPath());
        ASSERT_TRUE(service.Start());
        window = std::make_unique<CSSDDlg>(services, drives, std::make_shared<CurlHttpClient>(), CaredeskWindowParts());
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return !window->Refreshing(); }));   // the first read
        ASSERT_FALSE(window->Drives().empty());

        fs::create_directories(logDir);
        ASSERT_EQ(platform::RegSet(platform::Hive::LocalMachine, GetAppRegKey(), "LogFolder",
                                   platform::RegValue::Sz(logDir.string())),
                  platform::RegResult::Ok);
        CarePlannerSetClock(&FakeClock, &clock);
        ASSERT_EQ(SSDLogOpen(), 3000);
        for (int i = 0; i < 12; ++i) {
            clock = FixedTime();
            clock.tm_min = i;
            SSDLOG_INFO e = Entry(i);
            if (i == 11) {
                // Values out of range in a damaged entry pick no string.
                e.Function = 99;
                e.Letter = 0x40000000 | (1 << 2) | (1 << 4);
            }
            EXPECT_EQ(SSDLogCreate(&e), 3000);
        }
        SSDLogClose();
        CarePlannerSetClock(nullptr, nullptr);

        input = MakeReportInput(window->Drives(), strings);
        input.versionLine = "Version : 9.8.7 SSD Care";
        input.now = FixedTime;
    }

    void TearDown() override { CarePlannerSetClock(nullptr, nullptr); }

    care::test::CareRoot root;
    care::test::ServiceProcess service;
    StringTable strings = test::BuiltInStrings();
    ExportAnswers seam;
    CurlHttpClient http;
    DeskServices services{strings, seam, http};
    LinkDriveSource drives;
    std::unique_ptr<CSSDDlg> window;
    fs::path logDir = root.Path() / "tasklog";
    std::tm clock{};
    SystemReportInput input;
};

TEST_F(DemoReport, ReadsBackAsSupportStaffWould) {
    const fs::path file = root.Path() / "System Information.txt";
    ASSERT_TRUE(WriteSystemInfoReport(file, input));

    const auto kind = care::test::RunTool({"file", "-b", file.string()});
    EXPECT_NE(kind.out.find("UTF-16, little-endian text, with CRLF line terminators"), std::string::npos) << kind.out;

    // The digest at the end covers every byte before it.
    const std::string bytes = ReadBytes(file);
    ASSERT_GT(bytes.size(), 64u);
    std::string digest;
    for (std::size_t i = bytes.size() - 64; i < bytes.size(); i += 2) {
        EXPECT_EQ(bytes[i + 1], '\0');
        digest += static_cast<char>(std::tolower(static_cast<unsigned char>(bytes[i])));
    }
    const auto md5 = care::test::RunTool({"sh", "-c", "head -c -64 \"$0\" | md5sum", file.string()});
    EXPECT_EQ(md5.out.substr(0, 32), digest);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");

    const std::string text = ReportText(file);
    EXPECT_TRUE(text.starts_with("System Information ( 12/13/26 09:05 )\r\n\r\n"
                                 "SSD Care Notifier Version : 9.8.7 SSD Care\r\n\r\n"))
        << text.substr(0, 120);
    const std::vector<std::string> order = {
        "CPU Information\r\n-----", "Mother Board Information\r\n", "BIOS Information\r\n", "OS Information\r\n",
        "Memory Information\r\n", "\r\nDrive Information\r\n", "Device Information\r\n",
        "SSD Information ( Physical Drive = 0 )\r\n", "Model Number,SSDCare Demo SATA SSD 256GB,\r\n",
        "Serial Number,VSSD0000000000000001,\r\n", "Firmware Version,VD10R001,\r\n", "Identify Information\r\n",
        "SMART Information\r\n", "Device Statistics (04h) General Statistics (01h)\r\n",
        "Device Statistics (04h) Temperature Statistics (05h)\r\n",
        "Device Statistics (04h) Solid State Device Statistics (07h)\r\n", "SMART Self-Test log (06h)\r\n",
        "HDA Temperature History Table (0002h) (in degrees Celsius)\r\n", "Log Information\r\n-----"};
    std::size_t last = 0;
    for (const std::string& section : order) {
        const std::size_t at = text.find(section, last);
        EXPECT_NE(at, std::string::npos) << section;
        if (at != std::string::npos) last = at;
    }
    // The USB stick of the demo is not a supported drive.
    EXPECT_EQ(Occurrences(text, "SSD Information ("), 1u);

    // The tables are the views' tables.
    CIdentifyDlg identify(*window, 0, window.get());
    const Table identifyRows = TableAfter(text, "Identify Information");
    EXPECT_EQ(identifyRows.size(), 429u);
    EXPECT_EQ(identifyRows, ViewRows(identify.List()));
    CSmartDlg smart(*window, 0, window.get());
    EXPECT_EQ(TableAfter(text, "SMART Information"), ViewRows(smart.List()));
    const Table solidState = TableAfter(text, "Device Statistics (04h) Solid State Device Statistics (07h)");
    EXPECT_EQ(solidState, (Table{{"8-15", "7:0", "Percentage Used Endurance Indicator", "04"}}));
    const Table selfTest = TableAfter(text, "SMART Self-Test log (06h)");
    ASSERT_EQ(selfTest.size(), 22u);
    EXPECT_EQ(selfTest[0].at(0), "2-25");
    EXPECT_EQ(selfTest[21], (std::vector<std::string>{"508", "index", "00"}));
    EXPECT_EQ(TableAfter(text, "HDA Temperature History Table (0002h) (in degrees Celsius)").at(1).at(3), "000A");

    // The ten newest of twelve entries, newest first.
    const std::string log = text.substr(text.find("Log Information\r\n"));
    EXPECT_EQ(Occurrences(log, "Serial Number : "), 10u);
    EXPECT_EQ(log.find("SER00"), std::string::npos);
    EXPECT_EQ(log.find("SER01"), std::string::npos);
    EXPECT_LT(log.find("SER11"), log.find("SER10"));
    // The damaged entry: no task name, its letter mask as volumes.
    EXPECT_NE(log.find("\r\n\r\nFriendly Name : (C: E:) Stick 11 "), std::string::npos);
    EXPECT_NE(log.find("Model Number : (C: E:) SSDCare Demo SATA SSD 256GB\r\nSerial Number : SER11\r\n"), std::string::npos);
    EXPECT_NE(log.find("Model Number : (C:) SSDCare Demo SATA SSD 256GB\r\nSerial Number : SER10\r\nSuccessfully completed. (3000)\r\n"
                       "\r\n"),
              std::string::npos);
    EXPECT_NE(log.find("Diagnostic Scan(Quick)\r\n"), std::string::npos);
}

// The information menu's About command opens the About box, whose export
// writes this report.
TEST_F(DemoReport, AboutCommandExportsTheReport) {
    const fs::path file = root.Path() / "about.txt";
    seam.savePath = QString::fromStdString(file.string());
    bool chosen = false, exported = false;
    CVerInfoDlg* seen = nullptr;
    // Steps the menu and the modal box through their own event loops.
    QTimer driver;
    driver.setInterval(5);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()); menu && !chosen) {
            chosen = true;
            // Queued: the box's modal loop must not run inside this handler,
            // or this timer would not fire again until it ends.
            QMetaObject::invokeMethod(menu->actions().at(0), &QAction::trigger, Qt::QueuedConnection);
            return;
        }
        CVerInfoDlg* box = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<CVerInfoDlg*>(w); b && b->isVisible()) box = b;
        if (!box) return;
        seen = box;
        if (!exported) {
            exported = true;
            box->findChild<QPushButton*>(QString::number(CVerInfoDlg::IDC_EXPORT))->click();
        } else if (!box->Exporting()) {
            box->accept();
        }
    });
    driver.start();
    window->show();
    window->Button(kIdInfoMenu)->click();
    driver.stop();
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seam.shown.size(), 1u) << "only the question is asked";
    const std::string text = ReportText(file);
    EXPECT_TRUE(text.starts_with("System Information ( ")) << text.substr(0, 40);
    EXPECT_NE(text.find("SSD Care Notifier Version : "), std::string::npos);
    EXPECT_NE(text.find("SSD Information ( Physical Drive = 0 )"), std::string::npos);
}

// A file system that fills up inside the task-log part: no file is left
// and the task log is free for the next writer at once.
TEST_F(DemoReport, AFullFileSystemLeavesNoFileAndTheTaskLogFree) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    const fs::path whole = root.Path() / "whole.txt";
    ASSERT_TRUE(WriteSystemInfoReport(whole, input));
    const std::string bytes = ReadBytes(whole);
    const std::u16string title = u"Log Information";
    const std::string titleBytes(reinterpret_cast<const char*>(title.data()), title.size() * 2);
    const std::size_t logStart = bytes.find(titleBytes);
    ASSERT_NE(logStart, std::string::npos);
    ASSERT_GT(bytes.size() - logStart, 4096u + 64u);

    const fs::path small = root.Path() / "small";
    fs::create_directories(small);
    ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=4m"), 0) << std::strerror(errno);
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};
    // Room for the report up to a page or so into its task-log part.
    struct statvfs fsInfo {};
    ASSERT_EQ(::statvfs(small.c_str(), &fsInfo), 0);
    const uint64_t room = (logStart / fsInfo.f_frsize + 1) * fsInfo.f_frsize;
    const uint64_t free = uint64_t{fsInfo.f_bavail} * fsInfo.f_frsize;
    ASSERT_GT(free, room);
    std::ofstream(small / "filler", std::ios::binary) << std::string(free - room, 'x');
    ASSERT_EQ(::statvfs(small.c_str(), &fsInfo), 0);
    ASSERT_EQ(uint64_t{fsInfo.f_bavail} * fsInfo.f_frsize, room);

    const fs::path file = small / "report.txt";
    EXPECT_FALSE(WriteSystemInfoReport(file, input));
    EXPECT_FALSE(fs::exists(file));

    // Another thread takes the log at once (a held lock would keep it
    // waiting its 10 s and fail).
    int opened = 0, created = 0;
    std::thread writer([&] {
        opened = SSDLogOpen();
        if (opened != 3000) return;
        SSDLOG_INFO e = Entry(12);
        created = SSDLogCreate(&e);
        SSDLogClose();
    });
    writer.join();
    EXPECT_EQ(opened, 3000);
    EXPECT_EQ(created, 3000);
}

// A scripted computer: an empty machine tree, one drive behind USB with
// an internal status log of two pages, one drive not supported.
class ScriptedReport : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(machine);
        input.text = [this](uint32_t id) { return strings.Get(id); };
        input.system.root = machine;
        input.system.space = [](const std::string&) { return std::nullopt; };
        input.now = FixedTime;
        input.smartNames = [](bool, int) { return SmartNameTable{}; };
        input.logs.getLog = [this](int, uint16_t address, int* length, void* buffer) {
            asked.push_back(address);
            if (address != 0x24) return 3005;
            if (!buffer) {
                *length = static_cast<int>(statusLog.size());
                return 3000;
            }
            if (*length != static_cast<int>(statusLog.size())) return 3001;
            std::memcpy(buffer, statusLog.data(), statusLog.size());
            return 3000;
        };
        input.logs.getTempHistory = [](int, void*) { return 3005; };
        for (std::size_t i = 0; i < statusLog.size(); ++i) statusLog[i] = static_cast<uint8_t>(i);

        _DRIVE_INFO_EX usb{};
        _DRIVE_INFO& info = usb.reply.info;
        info.diskNumber = 3;
        info.listIndex = 7;
        info.flags = kDriveFirmwareListed | kDriveBehindUsb;
        std::strcpy(info.model, "Record Model");
        const std::u16string friendly = u"Friendly Stick";
        StorePackedText(info, &_DRIVE_INFO::friendlyName, friendly);
        PutAta(info, kIdentifySerialOffset, "IDSERIAL");
        PutAta(info, kIdentifyFirmwareOffset, "FW01");
        PutAta(info, kIdentifyModelOffset, "Identify Model");
        _DRIVE_INFO_EX unsupported = usb;
        unsupported.reply.info.diskNumber = 4;
        unsupported.reply.info.listIndex = 0;
        input.drives = {unsupported, usb};
    }

    // An ATA string: two characters per word, the first in the high byte.
    static void PutAta(_DRIVE_INFO& info, std::size_t offset, const std::string& text) {
        for (std::size_t i = 0; i < text.size(); ++i) info.identify[offset + (i ^ 1)] = static_cast<uint8_t>(text[i]);
    }

    care::test::CareRoot root;
    fs::path machine = root.Path() / "machine";
    StringTable strings = test::BuiltInStrings();
    std::vector<uint8_t> statusLog = std::vector<uint8_t>(1024);
    std::vector<uint16_t> asked;
    SystemReportInput input;
};

TEST_F(ScriptedReport, UsbDriveAndStatusLogs) {
    const fs::path file = root.Path() / "r.txt";
    ASSERT_TRUE(WriteSystemInfoReport(file, input));
    const std::string text = ReportText(file);
    EXPECT_EQ(text.find("Physical Drive = 4"), std::string::npos);
    EXPECT_NE(text.find("SSD Information ( Physical Drive = 3 )\r\n-------------------------------------------------\r\n"
                        "Friendly Name,Friendly Stick,\r\nModel Number,Record Model,\r\nSerial Number,IDSERIAL,\r\n"
                        "Firmware Version,FW01,\r\n\r\nIdentify Information\r\n"),
              std::string::npos);
    // Logs the drive does not deliver leave no table.
    EXPECT_EQ(text.find("Device Statistics"), std::string::npos);
    EXPECT_EQ(text.find("HDA Temperature"), std::string::npos);
    EXPECT_EQ(text.find("Saved Device Internal Status"), std::string::npos);
    const std::string dump = text.substr(text.find("Current Device Internal Status Data log (24h)\r\n"));
    EXPECT_TRUE(dump.starts_with("Current Device Internal Status Data log (24h)\r\n"
                                 "-------------------------------------------------\r\n00Page\r\n"
                                 "\"0000\" : \"00\" \"01\" \"02\" \"03\" \"04\" \"05\" \"06\" \"07\" \"08\" \"09\" "
                                 "\"0A\" \"0B\" \"0C\" \"0D\" \"0E\" \"0F\"\r\n\"0010\" : \"10\""));
    EXPECT_NE(dump.find("\"01F0\" : \"F0\" \"F1\" \"F2\" \"F3\" \"F4\" \"F5\" \"F6\" \"F7\" \"F8\" \"F9\" \"FA\" \"FB\" "
                        "\"FC\" \"FD\" \"FE\" \"FF\"\r\n\r\n-------------------------------------------------\r\n01Page\r\n"
                        "\"0000\" : \"00\""),
              std::string::npos);
    // The drive that is not supported is never asked.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), uint16_t{0x24}), 2);
}

// The separator under each title is a text of the string table, so a
// language file can change it.
TEST_F(ScriptedReport, TheSeparatorComesFromTheStringTable) {
    strings.Merge("3600\t=====\\r\\n\n");
    const fs::path file = root.Path() / "r.txt";
    ASSERT_TRUE(WriteSystemInfoReport(file, input));
    const std::string text = ReportText(file);
    EXPECT_NE(text.find("CPU Information\r\n=====\r\n"), std::string::npos);
    EXPECT_NE(text.find("SSD Information ( Physical Drive = 3 )\r\n=====\r\n"), std::string::npos);
    EXPECT_EQ(text.find("-----"), std::string::npos);
}

TEST_F(ScriptedReport, FileThatCannotBeCreatedFails) {
    EXPECT_FALSE(WriteSystemInfoReport(root.Path() / "missing" / "r.txt", input));
}

TEST(ReportTexts, FieldsAndDriveTypes) {
    const StringTable strings = test::BuiltInStrings();
    const TextLookup text = [&](uint32_t id) { return strings.Get(id); };
    struct Type {
        int32_t type;
        const char* text;
    } types[] = {{0, "Unknown drive"}, {1, "Unknown drive"},   {2, "Removable drive"}, {3, "Fixed drive"},
                 {4, "Remote drive"},  {5, "CD-ROM drive"},    {6, "Ramdisk drive"},   {7, "Unknown drive"}};
    for (const Type& t : types) EXPECT_EQ(DriveTypeText(text, t.type), t.text) << t.type;

    struct Fill {
        const char* format;
        std::vector<std::string> args;
        const char* out;
    } fills[] = {
        {"Version %d.%d.%d.%d ( %s %s )", {"1", "2", "3", "4", "d", "t"}, "Version 1.2.3.4 ( d t )"},
        {"%02dPage", {"07"}, "07Page"},
        {"100%% %s %x", {"a"}, "100% a %x"},
        {"%s and %s", {"one"}, "one and "},
        {"(%c:) %S", {"C", "model"}, "(C:) model"},
    };
    for (const Fill& f : fills) {
        std::string out;
        switch (f.args.size()) {
        case 1: out = FillReportText(f.format, {f.args[0]}); break;
        case 2: out = FillReportText(f.format, {f.args[0], f.args[1]}); break;
        default: out = FillReportText(f.format, {f.args[0], f.args[1], f.args[2], f.args[3], f.args[4], f.args[5]});
        }
        EXPECT_EQ(out, f.out) << f.format;
    }
    EXPECT_EQ(ReportRow({"a\"b", "", "c,d"}), "\"a\"\"b\",\"\",\"c,d\",\r\n");
}

}  // namespace
}  // namespace care::desk
