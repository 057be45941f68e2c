// A private D-Bus daemon for one test, and the logind stand-in of
// python3-dbusmock on it: the tray sees it as the system bus's logind.
#pragma once

#include <QDBusConnection>
#include <QString>

#include <sys/types.h>

#include <string>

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

// dbusmock's logind template on the bus; Start waits until its name is there.
class LogindStandIn {
public:
    explicit LogindStandIn(const PrivateBus& bus);
    ~LogindStandIn();
    LogindStandIn(const LogindStandIn&) = delete;
    LogindStandIn& operator=(const LogindStandIn&) = delete;

    bool Start();
    // Emits PrepareForSleep(start) from logind's object.
    bool EmitPrepareForSleep(bool start);
    // The inhibitors logind holds now as "what:mode" texts.
    std::vector<std::string> Inhibitors();

private:
    const PrivateBus& bus_;
    pid_t pid_ = -1;
};

}  // namespace care::test
