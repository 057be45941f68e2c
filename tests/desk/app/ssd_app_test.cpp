// The application object's life: the choices made in the window are saved
// when it closes, however the user made them (here a screen reader's toggle
// of the home page's notify-me box).
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>

#include <memory>

#include "desk/app/ssd_app.h"
#include "desk/desk_test_app.h"
#include "desk/net/curl_http_client.h"
#include "desk/shell/app_settings_record.h"
#include "desk/views/desc_dlg.h"
#include "desk/window/ssd_dlg.h"
#include "support/care_root.h"

namespace care::desk {
namespace {

class EveryCheckPasses : public StartupProbe {
public:
    bool IsAdministrator() override { return true; }
    bool IsRemoteSession() override { return false; }
    InstanceProbe SingleInstance() override { return InstanceProbe::Free; }
    int ServiceIsExist() override { return 2000; }
};

// No drives: the home page needs none.
class NoDrives : public DriveSource {
public:
    int GetDriveInfo(int, void*) override { return 5; }
    int GetSmart(int, void*, uint32_t, uint8_t) override { return 5; }
};

TEST(DeskApplication, TheNotifyChoiceAScreenReaderMadeIsSavedWhenTheWindowCloses) {
    test::EnsureOffscreenApp();
    care::test::CareRoot root;
    StringTable strings = test::BuiltInStrings();
    test::RecordingSeam seam;
    CurlHttpClient http;
    DeskServices services{strings, seam, http};
    EveryCheckPasses probe;
    NoDrives drives;
    CSSDApp app(services, probe, drives, std::make_shared<CurlHttpClient>());
    bool toggled = false;
    app.onShown = [&](CSSDDlg& window) {
        // Ticked: a first start notifies.
        auto* box = window.Page(kPageHome)->findChild<QCheckBox*>(QString::number(CDescDlg::IDC_NOTIFY));
        if (box && box->isChecked()) {
            QAccessible::queryAccessibleInterface(box)->actionInterface()->doAction(
                QAccessibleActionInterface::toggleAction());
            toggled = !box->isChecked();
        }
        window.OnExit();
    };
    ASSERT_EQ(app.InitInstance(), StartupOutcome::Run);
    ASSERT_TRUE(toggled);
    AppSettings saved;
    ASSERT_TRUE(LoadAppSettings(saved, ""));
    EXPECT_EQ(saved.FWUpdate, 0);
}

}  // namespace
}  // namespace care::desk
