// The About box offscreen: the export runs the report writer off the UI
// thread, the box refuses to close until it ends, and an erase running
// elsewhere, a No or a cancelled save dialog write nothing.
#include "desk/support/ver_info_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <atomic>
#include <future>

#include "common/object_names.h"
#include "desk/desk_test_app.h"
#include "desk/net/curl_http_client.h"
#include "support/care_root.h"
#include "support/mutex_holder.h"

namespace care::desk {
namespace {

// Scripted seam: Show records each message through RecordingSeam, then answers `answer` to a
// Yes/No question and IDOK to anything else. SaveFileName records the offered name and filter and
// returns savePath, where an empty path plays a cancelled save dialog.
class Answers : public test::RecordingSeam {
public:
    int Show(QWidget* parent, const QString& text, MessageIcon icon, MessageButtons buttons) override {
        test::RecordingSeam::Show(parent, text, icon, buttons);
        return buttons == MessageButtons::YesNo ? answer : IDOK;
    }
    QString SaveFileName(QWidget*, const QString&, const QString& file, const QString& filter) override {
        offeredName = file;
        offeredFilter = filter;
        return savePath;
    }
    int answer = IDYES;
    QString savePath = "/tmp/report.txt";
    QString offeredName, offeredFilter;
};

class AboutBox : public ::testing::Test {
protected:
    // Members are built in declaration order, so strings, seam and http exist before services
    // takes them.
    AboutBox() : strings(test::BuiltInStrings()), services{strings, seam, http} { test::EnsureOffscreenApp(); }

    // sendEvent delivers the press synchronously, so the box has handled the key when Press
    // returns; no key release is sent.
    void Press(CVerInfoDlg& box, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&box, &press);
    }

    // Declared first, so it is built before and torn down after every other member.
    care::test::CareRoot root;
    StringTable strings;
    Answers seam;
    CurlHttpClient http;
    DeskServices services;
};

TEST_F(AboutBox, CannotBeClosedWhileTheReportIsWritten) {
    CVerInfoDlg box(services, QIcon());
    // The writer blocks on this promise, which keeps the export running while the test tries to
    // close the box.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Atomic because the writer runs off the UI thread.
    std::atomic<int> calls{0};
    std::filesystem::path written;
    QString version;
    box.writeReport = [&](const std::filesystem::path& path, const QString& line) {
        ++calls;
        written = path;
        version = line;
        // Only the worker thread waits here; the UI thread stays free to handle the close attempts
        // below.
        released.wait();
        return true;
    };
    box.show();
    box.findChild<QPushButton*>(QString::number(CVerInfoDlg::IDC_EXPORT))->click();
    // The seam answers the question (Yes) and the save dialog (/tmp/report.txt) synchronously, so
    // the export is already running when the click returns.
    ASSERT_TRUE(box.Exporting());
    EXPECT_EQ(seam.offeredName, "System Information.txt");
    // Every way to close is tried in turn: Escape, Return, close(), reject() and accept(); none
    // may hide the box.
    Press(box, Qt::Key_Escape);
    Press(box, Qt::Key_Return);
    box.close();
    box.reject();
    box.accept();
    EXPECT_TRUE(box.isVisible());
    EXPECT_FALSE(box.findChild<QPushButton*>(QString::number(CVerInfoDlg::IDC_CLOSE))->isEnabled());

    release.set_value();
    // Pumps events until Exporting turns false, and fails the test if it never does.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !box.Exporting(); }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(written, "/tmp/report.txt");
    EXPECT_EQ(version, box.VersionLine());
    // The line handed to the writer begins with the program's version number.
    EXPECT_TRUE(version.startsWith("Version : 1.0.0.0 "));
    EXPECT_EQ(seam.shown.size(), 1u);   // the question only: success says nothing
    // With the export over, Escape closes the box again.
    Press(box, Qt::Key_Escape);
    EXPECT_FALSE(box.isVisible());
}

TEST_F(AboutBox, WritesNothingWhenRefusedDeclinedOrCancelled) {
    int calls = 0;
    auto run = [&](CVerInfoDlg& box) {
        // The comma expression counts the call and still returns true.
        box.writeReport = [&](const std::filesystem::path&, const QString&) { return ++calls, true; };
        box.findChild<QPushButton*>(QString::number(CVerInfoDlg::IDC_EXPORT))->click();
        // Nothing was started, so no event pumping is needed before the count is checked.
        EXPECT_FALSE(box.Exporting());
    };
    {
        // Holding the destructive-work mutex plays an erase running elsewhere; the block's end
        // releases it before the other two boxes are built.
        care::test::MutexHolder erase(names::kDestructiveWorkMutex);
        ASSERT_TRUE(erase.held());
        CVerInfoDlg box(services, QIcon());
        run(box);
        ASSERT_FALSE(seam.shown.empty());
        EXPECT_EQ(seam.shown.back(), "The drive is used. Wait for a while, then try it again.");
    }
    // A No to the question stops the export before the save dialog.
    seam.answer = IDNO;
    CVerInfoDlg declined(services, QIcon());
    run(declined);
    seam.answer = IDYES;
    // An empty save path plays a cancelled save dialog.
    seam.savePath.clear();
    CVerInfoDlg cancelled(services, QIcon());
    run(cancelled);
    // One counter spans all three runs, so none of them may have written.
    EXPECT_EQ(calls, 0);
}

// The save dialog's filter is the string table's (a language file may
// change it), and a name typed without an extension gets ".txt".
TEST_F(AboutBox, TheSaveDialogOffersTheTableFilterAndAddsTheTextExtension) {
    // A table line is the id, a tab and the text; of "Textdatei ( *.txt )|*.txt||" the dialog is
    // offered only the part before the first bar.
    strings.Merge("3500\tTextdatei ( *.txt )|*.txt||\n");
    // "/tmp/report" has no extension and gets ".txt"; "/tmp/report.log" keeps its own.
    const struct {
        QString typed, written;
    } cases[] = {{"/tmp/report", "/tmp/report.txt"}, {"/tmp/report.log", "/tmp/report.log"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        seam.savePath = c.typed;
        CVerInfoDlg box(services, QIcon());
        std::filesystem::path written;
        box.writeReport = [&](const std::filesystem::path& path, const QString&) { return written = path, true; };
        box.findChild<QPushButton*>(QString::number(CVerInfoDlg::IDC_EXPORT))->click();
        // The writer runs off the UI thread, so events are pumped until the export ends.
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return !box.Exporting(); }));
        EXPECT_EQ(seam.offeredFilter, "Textdatei ( *.txt )");
        EXPECT_EQ(written, c.written.toStdString());
    }
}

TEST_F(AboutBox, AFailedReportSaysSo) {
    CVerInfoDlg box(services, QIcon());
    // A writer returning false is a failed report.
    box.writeReport = [](const std::filesystem::path&, const QString&) { return false; };
    box.findChild<QPushButton*>(QString::number(CVerInfoDlg::IDC_EXPORT))->click();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !box.Exporting(); }));
    ASSERT_FALSE(seam.shown.empty());
    EXPECT_EQ(seam.shown.back(), "Does not have rights to access the specified folder.");
    EXPECT_EQ(seam.icons.back(), MessageIcon::Error);
}

}  // namespace
}  // namespace care::desk
