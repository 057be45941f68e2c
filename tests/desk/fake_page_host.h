// A page host for page tests that need no main window: an empty drive
// array unless the test fills one, the skin's colours, and a record of what
// the page asked of the window.
#pragma once

#include <QColor>
#include <QFont>
#include <QProgressBar>
#include <QWidget>

#include <vector>

#include "desk/controls/skin_image.h"
#include "desk/shell/drive_texts.h"
#include "desk/window/page_host.h"

namespace care::desk::test {

// Serves every PageHost request from members held here. Tests fill `drives`, `busy` and `current`
// and read back `refreshes` and `installers`; everything else answers with fixed values.
class FakePageHost : public PageHost {
public:
    explicit FakePageHost(DeskServices& services) : services_(services) {}

    PageHostEvents& Events() override { return events_; }
    DeskServices& Services() override { return services_; }
    // Looks the id up in the services' string table at each call, so strings a test merges into
    // that table afterwards show up here too.
    QString Text(uint32_t id) const override { return QString::fromStdString(services_.strings.Get(id)); }
    AppSettings& Settings() override { return settings; }
    QWidget* Window() override { return &window; }
    // Nothing quits. The installer path is only appended, one entry per call, for the test to
    // inspect.
    void QuitAndInstall(const QString& installer) override { installers.push_back(installer); }
    const DriveArray& Drives() const override { return drives; }
    // Counts the refresh and then emits DrivesRefreshed from inside the call. `drives` itself is
    // left exactly as the test set it.
    void RefreshDrives() override {
        ++refreshes;
        emit events_.DrivesRefreshed();
    }
    // Counts a refresh like RefreshDrives but emits nothing. The continuation runs before this
    // returns, so a page's follow-up work happens inside its own call; a null `done` is skipped.
    void RefreshAfterOperation(int, std::function<void()> done) override {
        ++refreshes;
        if (done) done();
    }
    // Stores the inverse, so EnableMainButtons(false) makes Busy() report true until buttons are
    // enabled again.
    void EnableMainButtons(bool enable) override { busy = !enable; }
    bool Busy() const override { return busy; }
    int CurrentPage() const override { return current; }
    // Column setup uses the services' strings, so headers follow any merged language text.
    void SetupDriveListColumns(QTreeWidget& list, int count) override {
        desk::SetupDriveListColumns(list, count, services_.strings);
    }
    // Fills the list from this host's `drives`, so what a page lists is exactly what the test put
    // there.
    void FillDriveList(QTreeWidget& list, DriveImages& images, int mode) override {
        desk::FillDriveList(list, images, drives, mode, services_.strings);
    }
    // Registration is dropped, so no registered list is ever refilled or called back by this host.
    void RegisterDriveList(int, QTreeWidget*, DriveImages*, int, std::function<void()>) override {}
    // The bar gets the same value the page gets back, so a test can compare either one.
    int SetProgressPermille(uint32_t total, uint32_t done, QProgressBar& bar) override {
        const int value = ProgressPermille(total, done);
        bar.setValue(value);
        return value;
    }
    // Decided from the test's `drives`; an empty array is passed on as it is.
    bool IsSystemDriveOnHdd() const override { return desk::IsSystemDriveOnHdd(drives); }
    QString CapacityText(uint64_t bytes) const override { return QString::fromStdString(FormatCapacity(bytes)); }
    const QColor& BackgroundColour() const override { return background_; }
    const QColor& TextColour() const override { return text_; }
    const QFont& PageFont() const override { return font_; }
    // PageBackground and TabLine both return the same default-constructed image.
    const SkinImage& PageBackground() const override { return blank_; }
    const SkinImage& TabLine() const override { return blank_; }

    AppSettings settings;
    DriveArray drives;
    QWidget window;
    bool busy = false;
    // Starts at 0, so CurrentPage() reports 0 until a test assigns it.
    int current = 0;
    // Incremented by both RefreshDrives and RefreshAfterOperation.
    int refreshes = 0;
    std::vector<QString> installers;

private:
    // Held by reference: the DeskServices passed in must outlive this host.
    DeskServices& services_;
    PageHostEvents events_;
    // Fixed RGB components that pages read as the skin's background and text colours.
    QColor background_{0xe8, 0xf0, 0xf8}, text_{0x1f, 0x4e, 0x79};
    QFont font_;
    SkinImage blank_;
};

}  // namespace care::desk::test
