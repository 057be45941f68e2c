#include "desk/app/caredesk_run.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "desk/app/ssd_app.h"
#include "desk/net/curl_http_client.h"
#include "desk/shell/string_table.h"
#include "desk/window/ssd_dlg.h"
#include "resources/strings/builtin_strings.h"

namespace care::desk {

namespace {

constexpr int kScreenshotDelayMs = 1000;   // lets the first paint and the drive list settle

}  // namespace

int RunCaredesk(MessageSeam& messages, StartupProbe& probe, DriveSource& drives) {
    const StringTable strings = StringTable::ForProgram(care::resources::kCaredeskStrings);
    CurlHttpClient http;
    DeskServices services{strings, messages, http};
    CSSDApp desk(services, probe, drives, std::make_shared<CurlHttpClient>());
    const QString screenshot = qEnvironmentVariable("CARE_DESK_SCREENSHOT");
    if (!screenshot.isEmpty())
        desk.onShown = [screenshot](CSSDDlg& window) {
            QTimer::singleShot(kScreenshotDelayMs, &window, [&window, screenshot] {
                if (!window.grab().save(screenshot))
                    std::fprintf(stderr, "caredesk: cannot write %s\n", qPrintable(screenshot));
                // A dialog the window opened over itself (the unit of
                // temperature on a first start) is left unanswered: its own
                // event loop would otherwise keep the window from ending.
                if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
                window.OnExit();
            });
        };
    return desk.InitInstance() == StartupOutcome::Refused ? kExitRefused : kExitRan;
}

}  // namespace care::desk
