// A page host without a window or service, for the dialogs that need only
// strings, settings, the message seam and a drive array.
#pragma once

#include <QColor>
#include <QFont>
#include <QProgressBar>
#include <QWidget>

#include "desk/controls/skin_image.h"
#include "desk/net/curl_http_client.h"
#include "desk/pages/pages_test_support.h"
#include "desk/window/drive_list_fill.h"
#include "desk/window/page_host.h"

namespace care::desk::test {

// Each override answers from the public fields below or does nothing, so a test changes drives,
// page, settings or strings directly and the dialog under test sees the change on its next call.
class FakePageHost : public PageHost {
public:
    // Settings are filled by InitAppSettings with the "ENG" argument at construction, before any
    // page can read them.
    FakePageHost() { InitAppSettings(settings, "ENG"); }

    PageHostEvents& Events() override { return events; }
    DeskServices& Services() override { return services; }
    QString Text(uint32_t id) const override { return QString::fromStdString(strings.Get(id)); }
    AppSettings& Settings() override { return settings; }
    QWidget* Window() override { return nullptr; }
    void QuitAndInstall(const QString&) override {}
    const DriveArray& Drives() const override { return drives; }
    void RefreshDrives() override {}
    // Runs the completion at once on the calling thread, so a page's after-operation code finishes
    // before this call returns; a null completion is skipped.
    void RefreshAfterOperation(int, std::function<void()> done) override {
        if (done) done();
    }
    void EnableMainButtons(bool) override {}
    bool Busy() const override { return false; }
    int CurrentPage() const override { return page; }
    // Both list helpers pass on to the shared desk functions with the built-in string table, so
    // headers and rows are built as in the window, but over this host's drive array.
    void SetupDriveListColumns(QTreeWidget& list, int count) override {
        desk::SetupDriveListColumns(list, count, strings);
    }
    void FillDriveList(QTreeWidget& list, DriveImages& images, int mode) override {
        desk::FillDriveList(list, images, drives, mode, strings);
    }
    void RegisterDriveList(int, QTreeWidget*, DriveImages*, int, std::function<void()>) override {}
    int SetProgressPermille(uint32_t, uint32_t, QProgressBar&) override { return 0; }
    bool IsSystemDriveOnHdd() const override { return false; }
    QString CapacityText(uint64_t) const override { return {}; }
    // The two colour getters share one default QColor, and both skin getters share one default
    // SkinImage.
    const QColor& BackgroundColour() const override { return colour; }
    const QColor& TextColour() const override { return colour; }
    const QFont& PageFont() const override { return font; }
    const SkinImage& PageBackground() const override { return skin; }
    const SkinImage& TabLine() const override { return skin; }

    StringTable strings = BuiltInStrings();
    ScriptedSeam seam;
    CurlHttpClient http;
    // Declared after strings, seam and http because it is built from them, and members are
    // initialised in declaration order.
    DeskServices services{strings, seam, http};
    PageHostEvents events;
    AppSettings settings;
    DriveArray drives;
    int page = 2;
    QColor colour;
    QFont font;
    SkinImage skin;
};

}  // namespace care::desk::test
