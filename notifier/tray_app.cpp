/*
 * Picks the program's mode from its command line: opening an address, removal under a plain
 * QCoreApplication, or the tray. The tray path ends at once when another tray holds TrayAppMutex,
 * waits for the service, builds the tray window and runs the event loop until the window's Closed
 * signal quits it. Once the application object is gone, a process whose check threads still run
 * ends through _Exit with its output flushed.
 */
#include "notifier/tray_app.h"

#include <QApplication>
#include <QDBusConnection>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/app_settings.h"
#include "desk/net/curl_http_client.h"
#include "desk/shell/care_application.h"
#include "desk/shell/single_instance.h"
#include "link/carelink.h"
#include "notifier/command_modes.h"
#include "notifier/removal_mode.h"
#include "notifier/service_wait.h"
#include "notifier/sleep_watcher.h"
#include "notifier/tray_dlg.h"
#include "resources/strings/builtin_strings.h"

namespace care::notifier {

namespace {

std::string CommandLineOf(int argc, char** argv) {
    std::string line;
    // Arguments after the program name are joined with single spaces, as they are and without
    // quotes; for example {"prog", "R", "x"} gives "R x".
    for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
    return line;
}

void RunTrayWindow(QApplication& app, ProgramVersion version) {
    // Checked before the service wait, so a second tray program ends at once rather than after up
    // to 102 probes.
    if (desk::InstanceLockHeld(QString::fromStdString(GetAppIniString("TrayAppMutex")))) return;
    const bool serviceUp = WaitForService([] { return SSDSVCIsExist(); },
                                          [](std::chrono::milliseconds pause) { QThread::msleep(pause.count()); });
    // The service never answered: the program ends without a tray window, and the exit code is
    // still 0.
    if (!serviceUp) return;
    app.setApplicationName(QString::fromStdString(GetAppIniString("AppName")));

    TrayOptions options;
    options.strings = desk::StringTable::ForProgram(resources::kCarenotifierStrings);
    options.jobs = std::make_shared<TrayJobs>();
    options.http = std::make_shared<desk::CurlHttpClient>();
    options.clock = [] { return std::chrono::steady_clock::now(); };
    options.version = version;
    options.firmwareListUrl = GetAppIniString("FWUpdateURL");
    options.programListUrl = GetAppIniString("UpdateURL");
    CTrayDlg tray(std::move(options));
    // The lock can still be taken by another tray program between the check above and the window's
    // own attempt; then the window is dropped without running the loop.
    if (!tray.HoldsInstanceLock()) return;
    QObject::connect(&tray, &CTrayDlg::Closed, &app, &QCoreApplication::quit);
    // The watcher and its inhibitor live only while app.exec() runs; the lambda's reference to the
    // tray is valid for the same span.
    SleepWatcher sleep(QDBusConnection::systemBus(), [&tray] { tray.OnSuspend(); });
    app.exec();
}

int RunTray(int argc, char** argv, ProgramVersion version) {
    {
        // The application lives only in this block, so it is destroyed before the count of check
        // threads is read.
        desk::CareApplication app(argc, argv);
        // Notices come and go; only the tray window's close ends the program.
        app.setQuitOnLastWindowClosed(false);
        RunTrayWindow(app, version);
    }
    // A drive refresh or update check still waiting on the network or the
    // service would run into the program's static objects as they are torn
    // down; the tray keeps nothing to save, so it ends here without them.
    if (CTrayDlg::ChecksInFlight() > 0) {
        // _Exit runs no atexit handlers or static destructors and flushes no stdio buffers, so
        // every output stream is flushed here first.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}

}  // namespace

int RunTrayProgram(int argc, char** argv, ProgramVersion version) {
    const std::string commandLine = CommandLineOf(argc, argv);
    switch (ChooseTrayMode(commandLine)) {
        case TrayMode::OpenAddress: return OpenAddressMode(commandLine);
        case TrayMode::Removal: {
            // Removal needs no windows: a core application is enough to delete the keys and reach
            // the tray's lock.
            QCoreApplication app(argc, argv);
            RunRemovalMode();
            return 0;
        }
        case TrayMode::Tray: break;
    }
    return RunTray(argc, argv, version);
}

}  // namespace care::notifier
