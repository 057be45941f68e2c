// The buttons of caredesk that ask a question before they act, over the
// main window and a real careagent: for the tests that press them from the
// keyboard and check that the stroke which asked never answers. Real
// message boxes show.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>

#include <functional>
#include <memory>
#include <vector>

#include "desk/every_page_fixture.h"
#include "desk/modal_answerer.h"
#include "desk/pages/optimize_dlg.h"
#include "desk/pages/scan_dlg.h"
#include "desk/pages/sys_opt_dlg.h"
#include "desk/support/ver_info_dlg.h"

namespace care::desk::test {

// Real message boxes; a file dialog is noted and cancelled.
class RealBoxes : public QtMessageSeam {
public:
    RealBoxes() : QtMessageSeam(QStringLiteral("caredesk")) {}
    QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override {
        ++fileDialogs;
        return {};
    }
    int fileDialogs = 0;
};

class QuestionButtonsFixture : public EveryPageFixture {
protected:
    struct QuestionButton {
        const char* name;
        std::function<QWidget*()> arrange;   // the button, enabled and shown
        QString question;
        std::function<bool()> ran;           // whether what the question guards ran
    };

    void SetUp() override {
        EveryPageFixture::SetUp();
        seam.showThrough = &boxes;
    }

    void TearDown() override {
        about.reset();
        EveryPageFixture::TearDown();
    }

    // The text of the message box open now, or "nothing".
    static QString OpenBoxText() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        return box ? box->text() : QStringLiteral("nothing");
    }

    // Closes the question a stroke left open (answered no), and the About
    // box an earlier case showed.
    void CloseWhatShows() {
        if (QWidget* box = QApplication::activeModalWidget(); box && box != about.get())
            ModalAnswerer::Dismiss(*box);
    }

    std::vector<QuestionButton> QuestionButtons() {
        return {
            {"Analyze of the optimizer",
             [this]() -> QWidget* {
                 auto* page = ShowJobPage<COptimizeDlg>(kPageOptimize);
                 page->trimStart = [this](int, int) { return ++starts, 0; };
                 return page->Button(kIdOptAnalyze);
             },
             "Do you want to analyze for the selected SSD?", [this] { return starts > 0; }},
            {"Start of the diagnostic scan",
             [this]() -> QWidget* { return ShowJobPage<CScanDlg>(kPageScan)->Button(kIdScanStart); },
             "Do you really want to scan the drive?",
             [this] { return static_cast<CScanDlg*>(window->Page(kPageScan))->Tick().Started(); }},
            {"Apply of the system optimizer, which restarts the machine",
             [this]() -> QWidget* {
                 ShowPage(kPageSysOpt);
                 auto* page = static_cast<CSysOptDlg*>(window->Page(kPageSysOpt));
                 page->restart = [this] { ++restarts; };
                 page->Dipm()->setCurrentIndex(1 - page->Dipm()->currentIndex());
                 page->OnSelectionChanged();
                 return page->Apply();
             },
             "You must restart your system for the configuration changes to take effect.\n"
             "Would you like to restart your system immediately?",
             [this] { return restarts > 0; }},
            // Qt's own push button in a dialog, the About box over the window.
            {"Export System Information of the About box",
             [this]() -> QWidget* {
                 about = std::make_unique<CVerInfoDlg>(services, QIcon(), window.get());
                 about->setWindowModality(Qt::ApplicationModal);
                 about->show();
                 Settle();
                 for (auto* b : about->findChildren<QPushButton*>())
                     if (b->text() == "&Export System Information") return b;
                 return nullptr;
             },
             "Do you save the system information? ", [this] { return boxes.fileDialogs > 0; }},
        };
    }

    RealBoxes boxes;
    int starts = 0, restarts = 0;
    std::unique_ptr<CVerInfoDlg> about;
};

}  // namespace care::desk::test
