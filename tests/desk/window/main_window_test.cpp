// The main window, offscreen, over a real careagent serving virtual drives:
// its drive list, a drive coming and going while it is open, the function
// buttons and pages, and the busy state that locks them and the exit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>
#include <QProgressBar>
#include <QTreeWidget>

#include <algorithm>
#include <fstream>
#include <unistd.h>
#include <memory>
#include <string>

#include "desk/app/window_parts.h"
#include "desk/controls/drv_list_ctrl.h"
#include "desk/desk_test_app.h"
#include "desk/help_opener_stand_in.h"
#include "common/app_settings.h"
#include "desk/net/curl_http_client.h"
#include "desk/pages/erase_menu_dlg.h"
#include "desk/pages/usb_media_page.h"
#include "desk/shell/stand_in_opener.h"
#include "desk/views/temp_dlg.h"
#include "desk/window/ssd_dlg.h"
#include "platform/settings/locations.h"
#include "platform/settings/registry.h"
#include "platform/system/device_events.h"
#include "support/care_root.h"
#include "support/volume_images.h"
#include "support/service_process.h"

namespace care::desk {
namespace {

const char kSsdModel[] = "SSDCare Window SSD 64MB";
const char kHddModel[] = "SSDCare Window HDD 64MB";
const char kAddedModel[] = "SSDCare Window Added SSD";

std::string DriveSection(int n, const char* flavour, const char* model, const char* image) {
    return "[Drive" + std::to_string(n) + "]\nFlavour=" + flavour + "\nModel=" + model +
           "\nSerial=WIN000" + std::to_string(n) + "\nCapacityBytes=67108864\nImage=" + image + "\n\n";
}

class MainWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureOffscreenApp(); }

    void SetUp() override {
        WriteDrives(DriveSection(0, "SataSsd", kSsdModel, "ssd.img") + DriveSection(1, "SataHdd", kHddModel, "hdd.img"));
        ASSERT_TRUE(service.Start());
        window = std::make_unique<CSSDDlg>(services, drives, std::make_shared<CurlHttpClient>(), CaredeskWindowParts());
    }

    // The drive array is read off the UI thread: tests that look at it
    // wait for the read.
    void WaitForRefresh() { ASSERT_TRUE(test::ProcessEventsUntil([&] { return !window->Refreshing(); })); }

    void WriteDrives(const std::string& sections) {
        std::ofstream(platform::VirtualDriveListPath()) << "[VirtualDrives]\nRealDrives=0\n\n" << sections;
    }

    // Drive lists change with the service's drives: the service starts
    // again over the new list, then the window hears of a device change.
    void ChangeDrives(const std::string& sections, uint32_t event) {
        service.Stop();
        WriteDrives(sections);
        ASSERT_TRUE(service.Start());
        window->FollowDeviceChange(event);
        WaitForRefresh();
    }

    static std::vector<std::string> Column(const QTreeWidget& list, int column) {
        std::vector<std::string> texts;
        for (int i = 0; i < list.topLevelItemCount(); ++i)
            texts.push_back(list.topLevelItem(i)->text(column).toStdString());
        return texts;
    }

    care::test::CareRoot root;
    care::test::ServiceProcess service;
    StringTable strings = test::BuiltInStrings();
    test::RecordingSeam seam;
    CurlHttpClient http;
    DeskServices services{strings, seam, http};
    LinkDriveSource drives;
    std::unique_ptr<CSSDDlg> window;
};

TEST_F(MainWindow, ListsEachVirtualDriveWithItsNameAndCapacity) {
    WaitForRefresh();
    ASSERT_EQ(window->Drives().size(), 2u);
    EXPECT_EQ(window->size(), QSize(kWindowWidth, kWindowHeight));
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);

    CDrvListCtrl info;
    DriveImages images;
    window->SetupDriveListColumns(info, 2);
    window->FillDriveList(info, images, kListDriveInfo);
    EXPECT_EQ(Column(info, 0), (std::vector<std::string>{kSsdModel, kHddModel}));   // no volumes: the name alone
    EXPECT_EQ(Column(info, 1), (std::vector<std::string>{"64 MB", "64 MB"}));
    EXPECT_EQ(info.headerItem()->text(0), "Drive");
    EXPECT_EQ(info.headerItem()->text(1), "Capacity");

    CDrvListCtrl erase;
    DriveImages eraseImages;
    window->SetupDriveListColumns(erase, 3);
    window->FillDriveList(erase, eraseImages, kListSecureErase);
    EXPECT_EQ(erase.headerItem()->text(1), "Status");
    EXPECT_EQ(Column(erase, 2), (std::vector<std::string>{"64 MB", "64 MB"}));

    CDrvListCtrl overProv;
    DriveImages overProvImages;
    window->SetupDriveListColumns(overProv, 4);
    window->FillDriveList(overProv, overProvImages, kListOverProv);
    EXPECT_EQ(Column(overProv, 2), (std::vector<std::string>{"NONE", "NONE"}));
    EXPECT_EQ(Column(overProv, 3), (std::vector<std::string>{"NONE", "NONE"}));

    // The hard disk holds no volume; a rotating C: is what the test looks for.
    EXPECT_FALSE(window->IsSystemDriveOnHdd());
}

TEST_F(MainWindow, ADriveAddedOrRemovedWhileOpenAppearsOrGoes) {
    WaitForRefresh();
    CDrvListCtrl list;
    DriveImages images;
    window->SetupDriveListColumns(list, 2);
    window->RegisterDriveList(1, &list, &images, kListDriveInfo);
    window->FillDriveList(list, images, kListDriveInfo);
    ASSERT_EQ(list.topLevelItemCount(), 2);

    const std::string ssd = DriveSection(0, "SataSsd", kSsdModel, "ssd.img");
    const std::string hdd = DriveSection(1, "SataHdd", kHddModel, "hdd.img");
    const std::string added = DriveSection(2, "SataSsd", kAddedModel, "added.img");
    ChangeDrives(ssd + hdd + added, platform::kDeviceArrival);
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{kSsdModel, kHddModel, kAddedModel}));

    // The selected row is kept while it still exists, else the first row is.
    list.topLevelItem(2)->setSelected(true);
    ChangeDrives(ssd + added, platform::kDeviceRemoveComplete);
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{kSsdModel, kAddedModel}));
    EXPECT_TRUE(list.topLevelItem(0)->isSelected());

    // While a job runs the array stays; it follows once the job ended.
    window->EnableMainButtons(false);
    ChangeDrives(ssd, platform::kDeviceNodesChanged);
    EXPECT_EQ(list.topLevelItemCount(), 2);
    window->EnableMainButtons(true);
    WaitForRefresh();
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{kSsdModel}));
}

TEST_F(MainWindow, RefreshAfterAnOperationRefillsEveryListInOrderAndRestoresTheCursor) {
    WaitForRefresh();
    CDrvListCtrl erase, info, scan;
    DriveImages eraseImages, infoImages, scanImages;
    std::vector<std::string> order;
    window->RegisterDriveList(3, &scan, &scanImages, kListScan, [&] { order.push_back("scan"); });
    window->RegisterDriveList(1, &info, &infoImages, kListDriveInfo, [&] { order.push_back("info"); });
    window->RegisterDriveList(6, &erase, &eraseImages, kListSecureErase, [&] { order.push_back("erase"); });
    for (auto* list : {&erase, &info, &scan}) window->SetupDriveListColumns(*list, list == &erase ? 3 : 4);
    window->FillDriveList(info, infoImages, kListDriveInfo);
    info.topLevelItem(1)->setSelected(true);

    bool done = false;
    window->RefreshAfterOperation(1, [&] { done = true; });
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return done; }));
    EXPECT_EQ(order, (std::vector<std::string>{"erase", "info", "scan"}));
    EXPECT_EQ(Column(erase, 0), (std::vector<std::string>{kSsdModel, kHddModel}));
    EXPECT_TRUE(info.topLevelItem(1)->isSelected());
    EXPECT_TRUE(scan.selectedItems().isEmpty());   // nothing noted, nothing selected
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindow, FunctionButtonsSwitchPagesAndJoinTheirNeighbours) {
    auto visiblePages = [&] {
        std::vector<int> shown;
        for (int i = 0; i < kPageCount; ++i)
            if (!window->Page(i)->isHidden()) shown.push_back(i);
        return shown;
    };
    EXPECT_EQ(visiblePages(), std::vector<int>{0});

    window->Button(kIdScan)->click();
    EXPECT_EQ(window->CurrentPage(), 3);
    EXPECT_EQ(visiblePages(), std::vector<int>{3});
    EXPECT_TRUE(window->Page(3)->isEnabled());
    EXPECT_FALSE(window->Page(0)->isEnabled());
    EXPECT_TRUE(window->Button(kIdScan)->Current());
    EXPECT_EQ(window->Button(kIdOptimize)->ImageMode(), 2);   // above the current button
    EXPECT_EQ(window->Button(kIdOverProv)->ImageMode(), 1);   // below it
    EXPECT_EQ(window->Button(kIdDriveInfo)->ImageMode(), 0);

    window->Button(kIdTools)->click();
    EXPECT_EQ(window->CurrentPage(), 7);
    EXPECT_EQ(window->Button(kIdSecureErase)->ImageMode(), 2);
    EXPECT_EQ(window->Button(kIdOverProv)->ImageMode(), 0);
    EXPECT_FALSE(window->Button(kIdScan)->Current());

    // A second press of the current button returns to the home page.
    window->Button(kIdTools)->click();
    EXPECT_EQ(window->CurrentPage(), 0);
    EXPECT_EQ(visiblePages(), std::vector<int>{0});
    EXPECT_EQ(window->Button(kIdSecureErase)->ImageMode(), 0);
    EXPECT_FALSE(window->Button(kIdTools)->Current());
}

TEST_F(MainWindow, DecliningTheSecureEraseConfirmationChangesNothing) {
    window->Button(kIdDriveInfo)->click();
    int asked = 0;
    window->confirmSecureErase = [&] { return ++asked, IDCANCEL; };
    window->Button(kIdSecureErase)->click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(window->CurrentPage(), 1);
    EXPECT_EQ(window->Button(kIdOptimize)->ImageMode(), 1);
    EXPECT_FALSE(window->Button(kIdSecureErase)->Current());

    window->confirmSecureErase = [&] { return ++asked, IDOK; };
    window->Button(kIdSecureErase)->click();
    EXPECT_EQ(window->CurrentPage(), 6);
    window->Button(kIdSecureErase)->click();   // leaving the page asks nothing
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(window->CurrentPage(), 0);
}

TEST_F(MainWindow, WhileBusyPressesAreIgnoredAndExitIsRefused) {
    window->show();
    window->Button(kIdOptimize)->click();
    window->EnableMainButtons(false);
    EXPECT_TRUE(window->Busy());
    EXPECT_TRUE(window->Button(kIdOptimize)->isEnabled());   // the current page's button stays
    EXPECT_FALSE(window->Button(kIdScan)->isEnabled());

    window->SelectFunction(3);
    window->SelectFunction(2);
    EXPECT_EQ(window->CurrentPage(), 2);

    EXPECT_FALSE(window->close());
    window->Button(kIdExit)->click();
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(seam.shown.size(), 2u);
    EXPECT_EQ(seam.shown[0].toStdString(), "Cannot exit during processing. ");
    EXPECT_EQ(seam.shown[1], seam.shown[0]);

    window->EnableMainButtons(true);
    EXPECT_TRUE(window->Button(kIdScan)->isEnabled());
    window->Button(kIdExit)->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->result(), IDOK);
    EXPECT_EQ(seam.shown.size(), 2u);
}

TEST_F(MainWindow, ProgressBarGetsTheSanePermille) {
    QProgressBar bar;
    bar.setRange(0, 1000);
    EXPECT_EQ(window->SetProgressPermille(400, 100, bar), 250);
    EXPECT_EQ(bar.value(), 250);
    EXPECT_EQ(window->SetProgressPermille(400, 800, bar), 1000);
    EXPECT_EQ(bar.value(), 1000);
}

// The update setting is the tray program's: the window fetches the list on
// every refresh, whatever it says.
TEST_F(MainWindow, FetchesTheFirmwareListOnEveryRefreshWhateverTheUpdateSetting) {
    EXPECT_TRUE(window->FirmwareListFetching());

    window.reset();
    AppSettings settings;
    InitAppSettings(settings, "ENG");
    settings.FWUpdate = 0;
    ASSERT_TRUE(SaveAppSettings(settings));
    window = std::make_unique<CSSDDlg>(services, drives, std::make_shared<CurlHttpClient>(), CaredeskWindowParts());
    EXPECT_EQ(window->Settings().FWUpdate, 0);
    window->RefreshDriveList();
    EXPECT_TRUE(window->FirmwareListFetching());
}

TEST_F(MainWindow, F1OpensTheHelp) {
    test::HelpOpenerStandIn opener(root.Path());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &press);
    EXPECT_NE(opener.WaitForOpen(), "");
}

TEST_F(MainWindow, FollowsTheKernelsDeviceEvents) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a loop device";
    WaitForRefresh();
    int refreshed = 0;
    QEventLoop loop;
    QObject::connect(&window->Events(), &PageHostEvents::DrivesRefreshed, [&] {
        ++refreshed;
        loop.quit();
    });
    const auto image = root.Path() / "event.img";
    std::ofstream(image).close();
    std::filesystem::resize_file(image, 1 << 20);
    {
        care::test::LoopDevice loopDevice(image, 0, 1 << 20);   // attaching and detaching a disk
        if (!loopDevice.ok()) GTEST_SKIP() << "no loop devices here";
    }
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);   // a machine that delivers no uevents
    loop.exec();
    EXPECT_GE(refreshed, 1);
}

// The window over a real service serving the drives of a volume bench
// (drives with mounted volumes).
class MainWindowVolumes : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = care::test::MountSkipReason()) GTEST_SKIP() << *reason;
        test::EnsureOffscreenApp();
    }
    // Starts the service over the bench's drives and opens the window.
    void Open() {
        ASSERT_TRUE(service.Start());
        windowPtr =
            std::make_unique<CSSDDlg>(services, source, std::make_shared<CurlHttpClient>(), CaredeskWindowParts());
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return !windowPtr->Refreshing(); }));
    }

    care::test::CareRoot root;
    care::test::VolumeBench bench{root.Path()};
    care::test::ServiceProcess service;
    StringTable strings = test::BuiltInStrings();
    test::RecordingSeam seam;
    CurlHttpClient http;
    DeskServices services{strings, seam, http};
    LinkDriveSource source;
    std::unique_ptr<CSSDDlg> windowPtr;
};

TEST_F(MainWindowVolumes, ADriveWithVolumesIsListedWithItsLetters) {
    care::test::VirtualDriveSpec ssd;
    ssd.model = kSsdModel;
    ASSERT_TRUE(bench.AddDrive(ssd, 32 << 20, {{2048, 20480, "83", true}}));
    ASSERT_TRUE(bench.MountPartition(0, 0, care::test::VolumeBench::Format::Ext4));
    Open();
    CSSDDlg& window = *windowPtr;
    ASSERT_EQ(window.Drives().size(), 1u);
    const auto& reply = window.Drives()[0].reply;
    ASSERT_EQ(reply.volumeCount, 1);
    const std::string letter = std::string(1, static_cast<char>('A' + reply.volumes[0].letterIndex)) + ":";

    CDrvListCtrl list;
    DriveImages images;
    window.SetupDriveListColumns(list, 2);
    window.FillDriveList(list, images, kListDriveInfo);
    ASSERT_EQ(list.topLevelItemCount(), 1);
    EXPECT_EQ(list.topLevelItem(0)->text(0).toStdString(), "(" + letter + ") " + kSsdModel);
    // The row shows the volume's icon when the platform has one.
    const int32_t image = RowImage(window.Drives()[0]);
    EXPECT_EQ(image >= 0, !list.topLevelItem(0)->icon(0).isNull());
    if (image >= 0) {
        EXPECT_GE(image, 2);   // after the two marks
    }
}

// A stick plugged in or pulled while the window is open shows in, or leaves,
// both USB lists of the tools page (bootable USB and restore) once the
// window heard of the device change and read its drives again.
TEST_F(MainWindowVolumes, AStickThatComesOrGoesShowsInBothUsbLists) {
    care::test::WriteVirtualDriveList(bench.ListPath(), {});
    Open();
    CSSDDlg& window = *windowPtr;
    window.IgnoreKernelDeviceEvents();   // the test says when its stick comes and goes
    auto* tools = dynamic_cast<CEraseMenuDlg*>(window.Page(kPageTools));
    ASSERT_NE(tools, nullptr);
    std::vector<QTreeWidget*> lists;
    for (int child : {kToolUsb, kToolRestore}) {
        auto* page = dynamic_cast<CUsbMediaPage*>(tools->Child(child));
        ASSERT_NE(page, nullptr) << child;
        lists.push_back(page->List());
        EXPECT_EQ(page->List()->topLevelItemCount(), 0);
    }
    const auto rows = [&](int count) {
        return [&lists, count] {
            return std::all_of(lists.begin(), lists.end(), [&](QTreeWidget* l) { return l->topLevelItemCount() == count; });
        };
    };

    care::test::VirtualDriveSpec stick;
    stick.flavour = "UsbStick";
    stick.model = "Care Stick W";
    stick.extra = {"Serial=WINSTICK1"};
    ASSERT_TRUE(bench.AddDrive(stick, 64ull << 20, {{2048, 16384, "83", false}}));
    ASSERT_TRUE(bench.MountPartition(0, 0, care::test::VolumeBench::Format::Ext4));
    window.FollowDeviceChange(platform::kDeviceArrival);
    ASSERT_TRUE(test::ProcessEventsUntil(rows(1)));
    for (QTreeWidget* l : lists) EXPECT_TRUE(l->topLevelItem(0)->text(0).contains("Care Stick W"));

    care::test::WriteVirtualDriveList(bench.ListPath(), {});
    window.FollowDeviceChange(platform::kDeviceRemoveComplete);
    EXPECT_TRUE(test::ProcessEventsUntil(rows(0)));
}

// With release type 1 the window asks for the unit of temperature once it
// is up, while none was ever chosen; the choice is kept, and the next start
// asks nothing.
TEST_F(MainWindow, TheTemperatureUnitIsAskedForOnceUntilOneIsChosen) {
    ASSERT_EQ(platform::RegSet(platform::Hive::LocalMachine, GetAppRegKey(), "ReleaseType",
                               platform::RegValue::Dword(1)),
              platform::RegResult::Ok);
    int asked = 0;
    auto choose = [&](QDialog& d) {
        ++asked;
        auto& dialog = dynamic_cast<CTempDlg&>(d);
        dialog.Unit().setCurrentIndex(1);   // Fahrenheit
        dialog.accept();
        return static_cast<int>(QDialog::Accepted);
    };
    window = std::make_unique<CSSDDlg>(services, drives, std::make_shared<CurlHttpClient>(), CaredeskWindowParts());
    window->execTemperatureUnit = choose;
    EXPECT_EQ(asked, 0) << "not before the window is up";
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return asked == 1; }));
    EXPECT_EQ(window->Settings().Temperature, 1);

    // A second start: the stored unit stands, nothing is asked.
    window = std::make_unique<CSSDDlg>(services, drives, std::make_shared<CurlHttpClient>(), CaredeskWindowParts());
    window->execTemperatureUnit = choose;
    QCoreApplication::processEvents();   // delivers what the start posted
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(window->Settings().Temperature, 1);
}

// The information menu's licence agreement and the help menu's help open
// the files beside the program through the desktop; when the desktop cannot
// open them, the user is told which file.
TEST_F(MainWindow, LicenceAndHelpOpenBesideTheProgramOrSayWhyNot) {
    window->show();
    const struct {
        int button;
        const char* command;
        const char* file;
    } menus[] = {{kIdInfoMenu, "License Agreement", "EULAFileName"}, {kIdHelpMenu, "Help", "HelpFileName"}};
    for (const auto& m : menus) {
        const std::string file = GetAppIniFilePath(m.file).string();
        for (const int status : {0, 2}) {
            SCOPED_TRACE(std::string(m.command) + " " + std::to_string(status));
            test::StandInOpener opener(status);
            seam.Clear();
            bool chosen = false;
            QTimer::singleShot(0, window.get(), [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                ASSERT_NE(menu, nullptr);
                for (QAction* a : menu->actions())
                    if (a->text() == m.command) {
                        a->trigger();
                        chosen = true;
                    }
                menu->close();
            });
            window->Button(m.button)->click();
            ASSERT_TRUE(test::ProcessEventsUntil([&] { return chosen; }));
            EXPECT_EQ(opener.Opened(), file + "\n");
            if (status == 0) {
                EXPECT_TRUE(seam.shown.empty());
            } else {
                ASSERT_EQ(seam.shown.size(), 1u);
                EXPECT_EQ(seam.shown[0].toStdString(),
                          file + " could not be opened: xdg-open found no such file (status 2).");
            }
        }
    }
}

}  // namespace
}  // namespace care::desk
