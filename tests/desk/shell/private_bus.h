// A private D-Bus daemon for one test (or one test program: its processes
// end with the program), and python3-dbusmock stand-ins on it: logind (seen
// by the programs as the system bus's), a status-notifier watcher (the
// session bus's tray host, so the tray icon goes over D-Bus), the
// desktop's ScreenSaver service (the session bus's) and its accessibility
// bus launcher (the session bus's).
#pragma once

#include <QDBusConnection>
#include <QString>

#include <sys/types.h>

#include <string>
#include <vector>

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
    pid_t pid_ = -1;
    std::string address_;
    QString connectionName_;
};

// A dbusmock process on the bus; Start waits until its name is there.
class DbusMock {
public:
    // `busVariable` names the bus for the mock: DBUS_SYSTEM_BUS_ADDRESS or
    // DBUS_SESSION_BUS_ADDRESS. `args` follow "python3 -m dbusmock".
    DbusMock(const PrivateBus& bus, std::string busVariable, std::vector<std::string> args, QString name);
    ~DbusMock();
    DbusMock(const DbusMock&) = delete;
    DbusMock& operator=(const DbusMock&) = delete;

    bool Start();
    // Ends the process; its name leaves the bus.
    void Stop();

protected:
    const PrivateBus& bus_;
    std::vector<std::string> args_;

private:
    std::string busVariable_;
    QString name_;
    pid_t pid_ = -1;
};

// dbusmock's logind template.
class LogindStandIn : public DbusMock {
public:
    explicit LogindStandIn(const PrivateBus& bus);
    // Emits PrepareForSleep(start) from logind's object.
    bool EmitPrepareForSleep(bool start);
    // The inhibitors logind holds now as "what:mode" texts.
    std::vector<std::string> Inhibitors();
};

// A status-notifier watcher with a host registered, which notes the items
// that register with it.
class TrayHostStandIn : public DbusMock {
public:
    explicit TrayHostStandIn(const PrivateBus& bus);
    bool Start();
    // Bus names of the items registered so far.
    std::vector<QString> Items();
};

// The desktop's ScreenSaver service: Inhibit answers cookies 1, 2, ...
class ScreenSaverStandIn : public DbusMock {
public:
    explicit ScreenSaverStandIn(const PrivateBus& bus);
    bool Start();
    // The calls so far, in order, as "Inhibit <cookie answered>" and
    // "UnInhibit <cookie given>".
    std::vector<std::string> Calls();
};

// The desktop's accessibility bus launcher: it names the accessibility bus
// `a11y` and says whether assistive technology is on. A Qt program reads
// that as the launcher appears; a desktop turns assistive technology off
// or on by restarting it.
class A11yBusStandIn : public DbusMock {
public:
    A11yBusStandIn(const PrivateBus& session, const PrivateBus& a11y);
    // Starts it saying `enabled`, after ending one that runs.
    bool Start(bool enabled);

private:
    const PrivateBus& a11y_;
};

}  // namespace care::test
