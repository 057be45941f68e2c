// What the tray window tests share: the window's options for a test, a
// wait that keeps the event loop running, and a window whose start-up
// drive refresh has ended (so no refresh thread outlives the test's
// service).
#pragma once

#include <QCoreApplication>
#include <QEvent>

#include <chrono>
#include <memory>
#include <string>

#include "desk/net/curl_http_client.h"
#include "desk/shell/http_test_server.h"
#include "notifier/tray_dlg.h"
#include "resources/strings/builtin_strings.h"
#include "support/service_process.h"

namespace care::notifier {

// The program's own strings, a real HTTP client, the real clock, the
// firmware list on a port where nothing listens, and no instance lock.
inline TrayOptions TestTrayOptions(std::shared_ptr<TrayJobs> jobs) {
    TrayOptions options;
    options.strings.Merge(resources::kCarenotifierStrings);
    options.jobs = std::move(jobs);
    options.http = std::make_shared<desk::CurlHttpClient>();
    options.clock = [] { return std::chrono::steady_clock::now(); };
    options.firmwareListUrl =
        "http://127.0.0.1:" + std::to_string(care::test::HttpTestServer::RefusedPort()) + "/fw.ini";
    options.takeInstanceLock = false;
    return options;
}

// Waits until `pred` holds, with the event loop's work done meanwhile,
// including the deletes of closed notices.
template <class Pred>
bool Eventually(Pred pred) {
    return care::test::WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return pred();
        },
        std::chrono::seconds(30));
}

// The window once its start-up drive refresh has been taken in; null when
// it never ends.
inline std::unique_ptr<CTrayDlg> OpenTray(TrayOptions options) {
    auto tray = std::make_unique<CTrayDlg>(std::move(options));
    if (!Eventually([&] { return !tray->CheckRunning(); })) return nullptr;
    return tray;
}

}  // namespace care::notifier
