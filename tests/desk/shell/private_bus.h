// A private D-Bus daemon for one test, and Python stand-ins of the desktop
// services on it (python3-dbusmock): logind, as the system bus's logind,
// and the desktop's ScreenSaver service, as the session bus's. Nothing of
// the machine's own buses is touched.
#pragma once

#include <QDBusConnection>
#include <QString>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace care::test {

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool Running() const { return !address_.empty(); }
    const std::string& Address() const { return address_; }
    // A connection of the test's own to the bus.
    QDBusConnection Connection() const;

private:
    std::unique_ptr<ChildProcess> daemon_;
    std::string address_;
    QString connectionName_;
};

// dbusmock's logind template on the bus; Start waits until its name is there.
class LogindStandIn {
public:
    explicit LogindStandIn(const PrivateBus& bus) : bus_(bus) {}
    bool Start();
    // The inhibitors logind holds now as "what:mode" texts.
    std::vector<std::string> Inhibitors();

private:
    const PrivateBus& bus_;
    std::unique_ptr<ChildProcess> process_;
};

// The ScreenSaver service: Inhibit answers cookies 1, 2, ...; every call is
// written to a log file.
class ScreenSaverStandIn {
public:
    ScreenSaverStandIn(const PrivateBus& bus, std::filesystem::path log) : bus_(bus), log_(std::move(log)) {}
    bool Start();
    // The calls so far as "Inhibit <cookie>" and "UnInhibit <cookie>".
    std::vector<std::string> Calls() const;

private:
    const PrivateBus& bus_;
    std::filesystem::path log_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace care::test
