// The main window offscreen over a real careagent serving the demo's
// virtual drives, and a walk that puts every page, every child page of the
// Supplementary Tools page and every dialog of caredesk on screen in turn.
// Tests that look at what all of them show (texts that fit, names for
// assistive technology) visit each one while it is shown; asked to, the walk
// also shows each view of the Drive Information page and each tab of a
// dialog in turn. The release type a test sets decides which views exist.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QIcon>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/app_settings.h"
#include "desk/app/window_parts.h"
#include "desk/desk_test_app.h"
#include "desk/net/curl_http_client.h"
#include "desk/pages/erase_menu_dlg.h"
#include "desk/pages/erase_msg_dlg.h"
#include "desk/pages/restore_msg_dlg.h"
#include "desk/pages/result_dlg.h"
#include "desk/pages/task_dlg.h"
#include "desk/shell/update_dlg.h"
#include "desk/shell/app_dlg.h"
#include "desk/views/fw_dlg.h"
#include "desk/support/ver_info_dlg.h"
#include "desk/views/drv_info_tab_dlg.h"
#include "desk/views/identify_dlg.h"
#include "desk/views/log_dlg.h"
#include "desk/views/smart_dlg.h"
#include "desk/views/temp_dlg.h"
#include "desk/views/temp_trans_dlg.h"
#include "desk/window/page_table.h"
#include "desk/window/ssd_dlg.h"
#include "platform/settings/locations.h"
#include "platform/settings/registry.h"
#include "support/care_root.h"
#include "support/service_process.h"

namespace care::desk::test {

// One page or dialog while it is shown: a name for messages and file
// names, and its top widget.
struct Surface {
    std::string name;
    QWidget* widget;
};

class EveryPageFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureOffscreenApp(); }

    void SetUp() override {
        std::filesystem::copy_file(std::filesystem::path(CARE_SOURCE_DIR) / "dist/vdrives.demo.ini",
                                   platform::VirtualDriveListPath(),
                                   std::filesystem::copy_options::overwrite_existing);
        BeforeTheServiceStarts();
        ASSERT_TRUE(service.Start());
        window = std::make_unique<CSSDDlg>(services, drives, firmwareHttp, CaredeskWindowParts());
        window->IgnoreKernelDeviceEvents();
        window->confirmSecureErase = [] { return IDOK; };
        // A first start may ask for the unit of temperature: left unanswered.
        window->execTemperatureUnit = [](QDialog&) { return static_cast<int>(QDialog::Rejected); };
        window->show();
        ASSERT_TRUE(ProcessEventsUntil([&] { return !window->Refreshing(); }));
        ASSERT_FALSE(window->Drives().empty()) << "the demo drives are not listed";
    }

    void TearDown() override { window.reset(); }   // before the service stops

    // Settings a test wants the service and the window to start with.
    virtual void BeforeTheServiceStarts() {}

    // For BeforeTheServiceStarts: the edition the window and service run
    // as (1 shows the temperature and the device logs).
    static void SetReleaseType(uint32_t type) {
        ASSERT_EQ(platform::RegSet(platform::Hive::LocalMachine, GetAppRegKey(), "ReleaseType",
                                   platform::RegValue::Dword(type)),
                  platform::RegResult::Ok);
    }

    // What the walk shows of a page or dialog: what it opens with, or each
    // of its views and tabs in turn (named "<surface>-<view or tab>").
    enum class SubPages { Shown, Every };

    // Shows the window itself (on its home page), each page of the window
    // through its function button, each
    // tool page through the Tools page's buttons, then each dialog over
    // the demo's first drive, and calls `visit` while each is shown.
    void VisitEverySurface(const std::function<void(const Surface&)>& visit, SubPages subPages = SubPages::Shown) {
        visit({"CSSDDlg", window.get()});
        for (const PageEntry& page : kPageTable) {
            if (page.button) window->Button(page.button)->click();
            Settle();
            SelectFirstRow(*window->Page(page.index));
            EXPECT_TRUE(window->Page(page.index)->isVisible()) << page.className;
            if (page.index == kPageTools) continue;
            visit({page.className, window->Page(page.index)});
            if (page.index == kPageDriveInfo && subPages == SubPages::Every) VisitViews(visit);
            if (page.button) window->Button(page.button)->click();   // back home
        }
        auto* tools = static_cast<CEraseMenuDlg*>(window->Page(kPageTools));
        const char* toolNames[] = {"CSecureEraseDlg", "CIsoFileDlg", "CRestoreDlg"};
        for (int n = kToolUsb; n <= kToolRestore; ++n) {
            tools->SelectPage(n);
            Settle();
            SelectFirstRow(*tools->Child(n));
            visit({toolNames[n - 1], tools});
        }
        window->Button(kPageTable[kPageTools].button)->click();

        PageHost& host = *window;
        QWidget* parent = window.get();
        const _DRIVE_INFO_EX& first = window->Drives().front();
        // Asked to, the dialogs show each of their tabs too.
        const auto Show = [&](const std::function<void(const Surface&)>& visit, const std::string& name,
                              std::unique_ptr<QDialog> dialog) { ShowDialog(visit, name, std::move(dialog), subPages); };
        const auto ShowModal = [&](const std::function<void(const Surface&)>& visit, const std::string& name,
                                   QDialog& dialog, const std::function<int()>& run) {
            ShowModalDialog(visit, name, dialog, run, subPages);
        };
        Show(visit, "CSmartDlg", std::make_unique<CSmartDlg>(host, 0, parent));
        Show(visit, "CLogDlg", std::make_unique<CLogDlg>(host, 0, parent));
        Show(visit, "CIdentifyDlg", std::make_unique<CIdentifyDlg>(host, 0, parent));
        Show(visit, "CTempDlg", std::make_unique<CTempDlg>(strings, seam, window->Settings(), parent));
        Show(visit, "CTempTransDlg",
             std::make_unique<CTempTransDlg>(strings, seam, window->Settings(), first.reply.info.diskNumber, parent));
        Show(visit, "CFwDlg", std::make_unique<CFwDlg>(strings, seam, first, parent));
        {
            // Built when it runs, as the update check runs it.
            CAppDlg offer(services, parent);
            offer.currentMajor = 1;
            offer.latestMajor = offer.latestMinor = 2;
            ShowModal(visit, "CAppDlg", offer, [&] { return offer.DoModal(); });
        }
        // The download dialog in each of its modes, its download refused at
        // once by a closed local port.
        for (int mode : {CUpdateDlg::kProgramInstaller, CUpdateDlg::kUsbModule, CUpdateDlg::kIsoModule}) {
            CUpdateDlg download(services, parent);
            download.SetMode(mode);
            download.SetSource("http://127.0.0.1:9/none", root.Path() / "download.bin");
            ShowModal(visit, "CUpdateDlg" + std::to_string(mode), download, [&] { return download.DoModal(); });
        }
        Show(visit, "CVerInfoDlg", std::make_unique<CVerInfoDlg>(services, QIcon(), parent));
        for (int mode : {kEraseMsgBootMedia, kEraseMsgShowPage, kEraseMsgStartErase})
            Show(visit, "CEraseMsgDlg" + std::to_string(mode), std::make_unique<CEraseMsgDlg>(host, mode, parent));
        Show(visit, "CRestoreMsgDlg", std::make_unique<CRestoreMsgDlg>(host, parent));
        Show(visit, "CResultDlg", std::make_unique<CResultDlg>(host, kLogFilterAll, parent));
        for (int kind : {kTaskOptimize, kTaskScan})
            Show(visit, "CTaskDlg" + std::to_string(kind), std::make_unique<CTaskDlg>(host, 0, kind, parent));
    }

    // Shows page `page` (the home page for 0) through the function buttons,
    // as a user does, its first drive selected. Secure Erase's question is
    // answered yes.
    void ShowPage(int page) {
        const auto ask = window->confirmSecureErase;
        window->confirmSecureErase = [] { return IDOK; };
        if (window->CurrentPage() != kPageHome) window->Button(kPageTable[window->CurrentPage()].button)->click();
        if (page != kPageHome) window->Button(kPageTable[page].button)->click();
        window->confirmSecureErase = ask;
        ASSERT_EQ(window->CurrentPage(), page);
        SelectFirstRow(*window->Page(page));
    }

    // Job page `index` (a page with a poll tick, of class Page) shown as
    // ShowPage shows it, its buttons set up by a first status of the service.
    template <class Page>
    Page* ShowJobPage(int index) {
        ShowPage(index);
        auto* page = static_cast<Page*>(window->Page(index));
        EXPECT_TRUE(ProcessEventsUntil([&] { return page->Tick().LastIdle(); }));
        return page;
    }

    // Selects the first drive or stick of each list of `page` that has
    // none selected, so the page shows what it shows for a drive.
    static void SelectFirstRow(QWidget& page) {
        for (QTreeWidget* list : page.findChildren<QTreeWidget*>(Qt::FindDirectChildrenOnly))
            if (list->topLevelItemCount() > 0 && list->selectedItems().isEmpty())
                list->setCurrentItem(list->topLevelItem(0));
        Settle();
    }

    // Lets queued work (a page's first fill, a dialog's reads) land.
    static void Settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    care::test::CareRoot root;
    care::test::ServiceProcess service;
    StringTable strings = BuiltInStrings();
    RecordingSeam seam;
    CurlHttpClient http;
    DeskServices services{strings, seam, http};
    LinkDriveSource drives;
    // Where the window fetches its firmware update list.
    std::shared_ptr<HttpClient> firmwareHttp = std::make_shared<CurlHttpClient>();
    std::unique_ptr<CSSDDlg> window;

private:
    static void ShowDialog(const std::function<void(const Surface&)>& visit, const std::string& name,
                           std::unique_ptr<QDialog> dialog, SubPages subPages) {
        dialog->show();
        Settle();
        visit({name, dialog.get()});
        if (subPages == SubPages::Every) VisitTabs(visit, name, *dialog);
        dialog->reject();
        Settle();
    }

    // A dialog whose opener builds or starts it in `run` (a modal loop): it
    // is visited and closed from inside that loop.
    static void ShowModalDialog(const std::function<void(const Surface&)>& visit, const std::string& name,
                                QDialog& dialog, const std::function<int()>& run, SubPages subPages) {
        QTimer::singleShot(0, &dialog, [&] {
            Settle();
            visit({name, &dialog});
            if (subPages == SubPages::Every) VisitTabs(visit, name, dialog);
            dialog.reject();
        });
        run();
    }

    // The Drive Information page in each of its three views, through its
    // view buttons; it is left on the first.
    void VisitViews(const std::function<void(const Surface&)>& visit) {
        auto* info = static_cast<CDrvInfoTabDlg*>(window->Page(kPageDriveInfo));
        for (int id : {kIdSummaryView, kIdFeatures1View, kIdFeatures2View}) {
            CImageButton* view = info->Button(id);
            view->click();
            Settle();
            visit({"CDrvInfoTabDlg-" + view->accessibleName().toStdString(), info});
        }
        info->Button(kIdSummaryView)->click();
        Settle();
    }

    // Each tab of each tab widget of `dialog` in turn; the first is shown again after.
    static void VisitTabs(const std::function<void(const Surface&)>& visit, const std::string& name, QDialog& dialog) {
        for (QTabWidget* tabs : dialog.findChildren<QTabWidget*>()) {
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                Settle();
                visit({name + "-" + tabs->tabText(i).toStdString(), &dialog});
            }
            tabs->setCurrentIndex(0);
        }
    }
};

}  // namespace care::desk::test
