// caredesk: the start-up checks, then the main window over the service's drives.
//
// With CARE_DESK_SCREENSHOT set (the demo on a machine without a display),
// the window is saved to that file once it has drawn, and the program ends.
#include <QApplication>
#include <QTimer>

#include <cstdio>

#include "common/app_settings.h"
#include "desk/app/ssd_app.h"
#include "desk/net/curl_http_client.h"
#include "desk/shell/message_seam.h"
#include "desk/shell/string_table.h"
#include "desk/window/ssd_dlg.h"
#include "resources/strings/builtin_strings.h"

namespace {

constexpr int kScreenshotDelayMs = 1000;   // lets the first paint and the drive list settle

}  // namespace

int main(int argc, char** argv) {
    using namespace care::desk;
    QApplication app(argc, argv);
    const StringTable strings = StringTable::ForProgram(care::resources::kCaredeskStrings);
    QtMessageSeam messages(QString::fromStdString(care::GetAppIniString("AppName")));
    CurlHttpClient http;
    DeskServices services{strings, messages, http};
    SystemStartupProbe probe;
    LinkDriveSource drives;
    CSSDApp desk(services, probe, drives, std::make_shared<CurlHttpClient>());
    const QString screenshot = qEnvironmentVariable("CARE_DESK_SCREENSHOT");
    if (!screenshot.isEmpty())
        desk.onShown = [screenshot](CSSDDlg& window) {
            QTimer::singleShot(kScreenshotDelayMs, &window, [&window, screenshot] {
                if (!window.grab().save(screenshot))
                    std::fprintf(stderr, "caredesk: cannot write %s\n", qPrintable(screenshot));
                window.OnExit();
            });
        };
    // A refused start has shown its message; the program ends either way.
    desk.InitInstance();
    return 0;
}
