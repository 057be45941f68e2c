// The drive information tab, offscreen, in the real main window over a real
// careagent serving the demo drives plus a hard disk and an NVMe drive: the
// Summary of the demo SSD, switching drives, the feature views, the drive
// dialogs behind the erase probe and the temperature poll.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "common/app_settings.h"
#include "common/object_names.h"
#include "desk/app/window_parts.h"
#include "desk/controls/image_button.h"
#include "desk/controls/skin_image.h"
#include "desk/desk_test_app.h"
#include "desk/net/curl_http_client.h"
#include "desk/views/drv_info_tab_dlg.h"
#include "desk/views/tool_list_ctrl.h"
#include "desk/shell/drive_texts.h"
#include "desk/window/ssd_dlg.h"
#include "link/carelink.h"
#include "platform/settings/locations.h"
#include "platform/settings/registry.h"
#include "support/care_root.h"
#include "support/mutex_holder.h"
#include "support/service_process.h"

namespace care::desk {
namespace {

// Drives by serial number.
const char kDemoSsd[] = "VSSD0000000000000001";
const char kHdd[] = "HDD0007";
const char kNvme[] = "NVME0008";
const char kBrandUsb[] = "USB0009";
const char kDemoSsdModel[] = "SSDCare Demo SATA SSD 256GB";
const char kHddModel[] = "SSDCare Demo HDD 1TB";

bool Shown(const QWidget* w) { return !w->isHidden(); }

class DrvInfoTab : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureOffscreenApp(); }

    void SetUp() override {
        // The demo drives, then a hard disk and an NVMe drive.
        std::ifstream demo(std::string(CARE_SOURCE_DIR) + "/dist/vdrives.demo.ini");
        std::stringstream list;
        list << demo.rdbuf() << "\n[Drive7]\nFlavour=SataHdd\nModel=" << kHddModel
             << "\nSerial=" << kHdd << "\nCapacityBytes=67108864\nImage=hdd.img\n\n[Drive8]\nFlavour=Nvme\nModel=SSDCare NVMe 512GB"
             << "\nSerial=" << kNvme << "\nCapacityBytes=67108864\nImage=nvme.img\n"
             << "\n[Drive9]\nFlavour=UsbBridgeSsd\nModel=SSDCare Inside SATA SSD\nSerial=" << kBrandUsb
             << "\nCapacityBytes=67108864\nImage=usb.img\nUsbVid=5CC0\nUsbPid=0101\n";
        std::ofstream(platform::VirtualDriveListPath()) << list.str();
        // Release type 1 shows the temperature.
        ASSERT_EQ(platform::RegSet(platform::Hive::LocalMachine, GetAppRegKey(), "ReleaseType",
                                   platform::RegValue::Dword(1)),
                  platform::RegResult::Ok);
        ASSERT_TRUE(service.Start());
        window = std::make_unique<CSSDDlg>(services, drives, std::make_shared<CurlHttpClient>(), CaredeskWindowParts());
        // No unit was ever chosen: the window's question is left unanswered.
        window->execTemperatureUnit = [](QDialog&) { return static_cast<int>(QDialog::Rejected); };
        window->Settings().TemperatureUpdate = 1;
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return window->Drives().size() >= 4; })) << "the drives were not read";
        page = dynamic_cast<CDrvInfoTabDlg*>(window->Page(kPageDriveInfo));
        ASSERT_NE(page, nullptr);
        window->Button(kIdDriveInfo)->click();
        page->Dialogs() = recorders();
    }

    DriveDialogs recorders() {
        DriveDialogs d;
        auto record = [this](const char* what) {
            return [this, what](QWidget*, const _DRIVE_INFO_EX& drive) {
                opened.push_back(std::string(what) + " " + std::to_string(drive.reply.info.diskNumber));
            };
        };
        d.smartAndLogs = record("smart");
        d.identify = record("identify");
        d.firmwareNotice = record("firmware");
        d.temperatureLog = [this](QWidget*, const _DRIVE_INFO_EX& drive) {
            opened.push_back("temperature " + std::to_string(drive.reply.info.diskNumber));
            window->Settings().Temperature = 1;
            return true;
        };
        return d;
    }

    int Row(const char* serial) const {
        for (int i = 0; i < static_cast<int>(window->Drives().size()); ++i)
            if (std::string(window->Drives()[i].reply.info.serial) == serial) return i;
        return -1;
    }

    void Select(const char* serial) {
        const int row = Row(serial);
        if (row < 0)
            for (const auto& e : window->Drives()) ADD_FAILURE() << "drive: " << DriveName(e);
        ASSERT_GE(row, 0) << serial << " is not in the drive array";
        page->DriveList().clearSelection();
        page->DriveList().topLevelItem(row)->setSelected(true);
    }

    std::string Value(int i) const { return page->Value(i)->text().toStdString(); }

    void Screenshot(const char* name) {
        page->grab().save(QString::fromStdString((std::filesystem::temp_directory_path() / name).string()));
    }

    care::test::CareRoot root;
    care::test::ServiceProcess service;
    StringTable strings = test::BuiltInStrings();
    test::RecordingSeam seam;
    CurlHttpClient http;
    DeskServices services{strings, seam, http};
    LinkDriveSource drives;
    std::unique_ptr<CSSDDlg> window;
    CDrvInfoTabDlg* page = nullptr;
    std::vector<std::string> opened;
};

TEST_F(DrvInfoTab, SummaryOfTheDemoSsd) {
    EXPECT_EQ(page->View(), kViewSummary);
    EXPECT_TRUE(page->Button(kIdSummaryView)->Current());
    Select(kDemoSsd);
    const _DRIVE_INFO& info = page->DriveCopy().reply.info;
    ASSERT_STREQ(info.model, kDemoSsdModel);
    EXPECT_EQ(Value(0), kDemoSsdModel);
    EXPECT_EQ(Value(1), kDemoSsd);
    EXPECT_EQ(Value(2), "VD10R001");
    EXPECT_EQ(Value(3), "ACS-3");     // word 80 0FF0h: bit 11 is past the texts, bit 10 is ACS-3
    EXPECT_EQ(Value(4), "Rev 3.1");   // word 222 107Fh
    EXPECT_EQ(page->SpeedCode(), 3);  // 6.0 Gbit/s

    // A listed SSD with its health read shows the band's word and the gauge.
    ASSERT_TRUE(info.flags & kDriveHealthRead);
    EXPECT_TRUE(page->Health().gauge);
    EXPECT_EQ(page->HealthText().toStdString(), "Normal");
    EXPECT_EQ(page->TemperatureText().toStdString(), std::to_string(info.temperature) + " C");
    EXPECT_TRUE(page->Temperature().drawn);
    EXPECT_TRUE(Shown(page->Button(kIdTemperatureButton)));
    EXPECT_TRUE(page->Button(kIdTemperatureButton)->isEnabled());
    EXPECT_FALSE(Shown(&page->FeatureList1()));
    EXPECT_FALSE(Shown(page->DetailedInfoButton()));

    // The poll runs every 10 minutes while the refresh setting is on.
    EXPECT_TRUE(page->TemperatureTimer().isActive());
    EXPECT_EQ(page->TemperatureTimer().interval(), kTemperatureTimerMs);
    Screenshot("drvinfo_summary.png");
}

// What the Summary shows in a gauge's frame (the title, the value, the
// button) keeps clear of the frame's edges: in a band just inside each edge
// the page shows the frame's own pixels and nothing over them.
TEST_F(DrvInfoTab, TheGaugeFramesHoldTheirPiecesClearOfTheirEdges) {
    Select(kDemoSsd);
    ASSERT_TRUE(page->Temperature().drawn);
    const QImage shown = page->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    constexpr int kBand = 4;   // pixels inside the frame's border
    const struct {
        const char* frame;
        const char* key;
        std::function<QPoint(const QImage&)> at;   // its top left on the page
    } frames[] = {{"health", "ImgHealthFileName", [](const QImage&) { return QPoint(44, 240); }},
                  {"temperature", "ImgTempFileName",
                   [](const QImage& f) { return QPoint(532 - f.width(), 240); }}};   // it ends at the text column
    for (const auto& f : frames) {
        SCOPED_TRACE(f.frame);
        const QImage image = QImage(SkinPath(f.key)).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull());
        const QPoint at = f.at(image);
        int differ = 0;
        QPoint first;
        for (int y = 1; y < image.height() - 1; ++y)
            for (int x = 1; x < image.width() - 1; ++x) {
                const bool nearEdge = x <= kBand || x >= image.width() - 1 - kBand || y <= kBand ||
                                      y >= image.height() - 1 - kBand;
                // Only where the frame is opaque: its rounded corners show the page through.
                if (!nearEdge || qAlpha(image.pixel(x, y)) != 255) continue;
                if (shown.pixel(at + QPoint(x, y)) != image.pixel(x, y) && differ++ == 0) first = QPoint(x, y);
            }
        EXPECT_EQ(differ, 0) << "pieces stand within " << kBand << " pixels of the frame's edge, the first at "
                             << first.x() << "," << first.y() << " in the frame";
    }
}

TEST_F(DrvInfoTab, SwitchingDrivesFollowsTheSelection) {
    Select(kDemoSsd);
    ASSERT_FALSE(page->HealthText().isEmpty());

    Select(kHdd);
    EXPECT_EQ(Value(0), kHddModel);
    EXPECT_FALSE(page->Health().gauge);   // a hard disk has no gauge
    EXPECT_TRUE(Shown(page->Label(1)));

    Select(kNvme);
    EXPECT_TRUE(page->DriveCopy().reply.info.flags & kDriveNvme);
    EXPECT_EQ(Value(0), page->DriveCopy().reply.info.model);   // the model, not the list's friendly name
    for (int i : {1, 3, 4, 5}) EXPECT_FALSE(Shown(page->Label(i))) << "label " << i;
    for (int i : {1, 3, 4}) EXPECT_FALSE(Shown(page->Value(i))) << "value " << i;
    EXPECT_TRUE(Shown(page->Label(0)));
    EXPECT_TRUE(Shown(page->Label(2)));
    Screenshot("drvinfo_nvme.png");

    // The maker's own USB drive, served: its USB name.
    Select(kBrandUsb);
    ASSERT_TRUE(page->DriveCopy().reply.info.flags & kDriveBrandUsbServed);
    EXPECT_EQ(Value(0), FriendlyName(page->DriveCopy()));
    EXPECT_NE(Value(0), "SSDCare Inside SATA SSD");

    // Back on an ATA drive the texts come back.
    Select(kDemoSsd);
    EXPECT_TRUE(Shown(page->Value(3)));

    // No drive: every text goes and the poll stops.
    page->DriveList().clearSelection();
    EXPECT_EQ(page->SelectedIndex(), -1);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Value(i), "") << i;
    EXPECT_TRUE(page->HealthText().isEmpty());
    EXPECT_TRUE(page->TemperatureText().isEmpty());
    EXPECT_FALSE(page->TemperatureTimer().isActive());
    EXPECT_FALSE(page->Button(kIdSmartButton)->isEnabled());
    EXPECT_FALSE(page->Button(kIdTemperatureButton)->isEnabled());
}

TEST_F(DrvInfoTab, FeatureViewsListTheDrivesFeatures) {
    Select(kDemoSsd);
    page->Button(kIdFeatures1View)->click();
    EXPECT_EQ(page->View(), kViewFeatures1);
    EXPECT_TRUE(page->Button(kIdFeatures1View)->Current());
    EXPECT_FALSE(page->Button(kIdSummaryView)->Current());
    QTreeWidget& list1 = page->FeatureList1();
    ASSERT_TRUE(Shown(&list1));
    ASSERT_EQ(list1.topLevelItemCount(), kFeatureList1Rows);
    EXPECT_EQ(list1.topLevelItem(2)->text(0).toStdString(), "TRIM");
    const QColor grey(0x80, 0x80, 0x80);
    // The demo SSD has HIPM and TRIM, no NCQ, no IEEE 1667 and no TCG.
    EXPECT_EQ(list1.topLevelItem(0)->foreground(0).color(), grey);
    EXPECT_NE(list1.topLevelItem(1)->foreground(0).color(), grey);
    EXPECT_NE(list1.topLevelItem(2)->foreground(0).color(), grey);
    EXPECT_EQ(list1.topLevelItem(6)->foreground(0).color(), grey);
    EXPECT_EQ(page->FeatureList1().TipText(kTrustedComputingRow), "");
    EXPECT_FALSE(Shown(page->Button(kIdSmartButton)));
    EXPECT_FALSE(Shown(page->Label(0)));
    EXPECT_TRUE(Shown(page->DetailedInfoButton()));
    Screenshot("drvinfo_features1.png");

    page->Button(kIdFeatures2View)->click();
    QTreeWidget& list2 = page->FeatureList2();
    ASSERT_TRUE(Shown(&list2));
    EXPECT_FALSE(Shown(&list1));
    ASSERT_EQ(list2.topLevelItemCount(), kFeatureList2Rows);
    EXPECT_EQ(list2.topLevelItem(0)->text(2).toStdString(), "Enabled");    // SMART
    EXPECT_EQ(list2.topLevelItem(2)->text(2).toStdString(), "Disabled");   // DIPM supported, off at power-on
    EXPECT_EQ(list2.topLevelItem(6)->text(2).toStdString(), "Disabled");   // not locked
    Screenshot("drvinfo_features2.png");

    // NVMe: no IDENTIFY, every row unsupported and no detail button.
    Select(kNvme);
    EXPECT_EQ(list2.topLevelItem(0)->text(2).toStdString(), "---");
    EXPECT_EQ(list2.topLevelItem(0)->foreground(0).color(), grey);
    EXPECT_FALSE(Shown(page->DetailedInfoButton()));

    page->Button(kIdSummaryView)->click();
    EXPECT_FALSE(Shown(&list2));
    EXPECT_TRUE(Shown(page->Label(0)));
}

TEST_F(DrvInfoTab, DriveDialogsWaitWhileAnEraseRuns) {
    Select(kDemoSsd);
    const int disk = page->DriveCopy().reply.info.diskNumber;
    {
        care::test::MutexHolder erase(names::kDestructiveWorkMutex);
        ASSERT_TRUE(erase.held());
        page->Button(kIdSmartButton)->click();
        page->Button(kIdTemperatureButton)->click();
        EXPECT_TRUE(opened.empty());
        ASSERT_EQ(seam.shown.size(), 2u);
        EXPECT_EQ(seam.shown[0].toStdString(), "The drive is used. Wait for a while, then try it again.");
        EXPECT_EQ(seam.icons[0], MessageIcon::Error);
    }
    seam.Clear();
    page->Button(kIdSmartButton)->click();
    // The temperature log switches the unit: the Summary shows it at once.
    page->Button(kIdTemperatureButton)->click();
    page->Button(kIdFeatures1View)->click();
    page->DetailedInfoButton()->click();
    const std::string d = std::to_string(disk);
    EXPECT_EQ(opened, (std::vector<std::string>{"smart " + d, "temperature " + d, "identify " + d}));
    EXPECT_TRUE(seam.shown.empty());
    page->Button(kIdSummaryView)->click();
    const int t = page->DriveCopy().reply.info.temperature;
    EXPECT_EQ(page->TemperatureText().toStdString(), std::to_string((t * 18 + 320) / 10) + " F");
}

TEST_F(DrvInfoTab, TemperaturePollUpdatesOnlyThePagesCopy) {
    Select(kDemoSsd);
    const int row = page->SelectedIndex();
    const int before = window->Drives()[row].reply.info.temperature;
    int asked = -1;
    page->readTemperature = [&](int disk, int* t) {
        asked = disk;
        *t = before + 7;
        return 0;
    };
    page->PollTemperature();
    EXPECT_EQ(asked, page->DriveCopy().reply.info.diskNumber);
    EXPECT_EQ(page->TemperatureText().toStdString(), std::to_string(before + 7) + " C");
    EXPECT_EQ(window->Drives()[row].reply.info.temperature, before);   // the array is the window's

    page->readTemperature = [](int, int* t) {
        *t = -99;
        return 255;
    };
    page->PollTemperature();   // a failed poll keeps the last value
    EXPECT_EQ(page->TemperatureText().toStdString(), std::to_string(before + 7) + " C");

    // The real service answers for the real drive.
    page->readTemperature = [](int disk, int* t) { return SSDSVCGetTemperature(disk, t); };
    page->PollTemperature();
    EXPECT_EQ(page->TemperatureText().toStdString(), std::to_string(before) + " C");

    // A new read of the drive array replaces the page's copy, never the
    // other way round.
    page->readTemperature = [&](int, int* t) {
        *t = before + 20;
        return 0;
    };
    page->PollTemperature();
    ASSERT_TRUE(window->RefreshDriveList());
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return page->DriveCopy().reply.info.temperature == before; }));
    EXPECT_EQ(window->Drives()[row].reply.info.temperature, before);

    // With the refresh setting off no poll is armed.
    window->Settings().TemperatureUpdate = 0;
    Select(kHdd);
    Select(kDemoSsd);
    EXPECT_FALSE(page->TemperatureTimer().isActive());
}

TEST_F(DrvInfoTab, DriveListWidthsAreKeptInTheSettings) {
    window->show();
    page->DriveList().setColumnWidth(0, 210);
    window->Button(kIdDriveInfo)->click();   // leaving the page
    ASSERT_EQ(window->CurrentPage(), 0);
    EXPECT_EQ(window->Settings().drvWidth[0], 210);
    EXPECT_EQ(window->Settings().drvWidth[1], page->DriveList().columnWidth(1));   // the last one fills the rest
    auto* next = new CDrvInfoTabDlg(*window, window.get(), 1, recorders());
    EXPECT_EQ(next->DriveList().columnWidth(0), 210);
}

TEST_F(DrvInfoTab, WithoutTheTemperatureReleaseTheDescriptionTakesItsPlace) {
    // A page of release type 0 beside the window's own, living as long as it.
    auto* plain = new CDrvInfoTabDlg(*window, window.get(), 0, recorders());
    plain->resize(page->size());
    plain->DriveList().topLevelItem(Row(kDemoSsd))->setSelected(true);
    EXPECT_FALSE(Shown(plain->Button(kIdTemperatureButton)));
    EXPECT_FALSE(plain->Button(kIdTemperatureButton)->isEnabled());
    EXPECT_EQ(plain->HealthText().toStdString(), "Normal");
    EXPECT_EQ(plain->DescriptionText().toStdString(), "This drive working normally.");
    EXPECT_EQ(plain->Button(kIdSmartButton)->toolTip().toStdString(), "SMART Information");
    EXPECT_EQ(page->Button(kIdSmartButton)->toolTip().toStdString(), "SMART & LOG Information");
    plain->grab().save(QString::fromStdString((std::filesystem::temp_directory_path() / "drvinfo_release0.png").string()));
}

}  // namespace
}  // namespace care::desk
