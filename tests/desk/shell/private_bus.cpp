#include "desk/shell/private_bus.h"

#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <atomic>
#include <fstream>

#include "support/service_process.h"

extern char** environ;

namespace care::test {

namespace {

using namespace std::chrono_literals;

const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kLogin1Path = QStringLiteral("/org/freedesktop/login1");

// Runs `argv` with this process's environment and both bus addresses set
// to the private bus.
std::unique_ptr<ChildProcess> SpawnOnBus(const PrivateBus& bus, std::vector<std::string> argv) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view v(*e);
        if (!v.starts_with("DBUS_SYSTEM_BUS_ADDRESS=") && !v.starts_with("DBUS_SESSION_BUS_ADDRESS=")) env.emplace_back(v);
    }
    env.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + bus.Address());
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.Address());
    std::vector<char*> envp, args;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    return std::make_unique<ChildProcess>(ChildProcess::Fork([&] {
        execve(args[0], args.data(), envp.data());
        return 127;
    }));
}

bool WaitForName(const PrivateBus& bus, const QString& name) {
    QDBusConnection c = bus.Connection();
    return WaitUntil([&] { return c.interface()->isServiceRegistered(name).value(); }, 30s);
}

}  // namespace

PrivateBus::PrivateBus() {
    int out[2];
    if (pipe(out) != 0) return;
    daemon_ = std::make_unique<ChildProcess>(ChildProcess::Fork([&] {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr);
        return 127;
    }));
    close(out[1]);
    // The daemon prints its address once it listens.
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    address_ = line;
    static std::atomic<int> count{0};
    connectionName_ = QStringLiteral("test-private-bus-%1").arg(count++);
}

PrivateBus::~PrivateBus() { QDBusConnection::disconnectFromBus(connectionName_); }

QDBusConnection PrivateBus::Connection() const {
    return QDBusConnection::connectToBus(QString::fromStdString(address_), connectionName_);
}

bool LogindStandIn::Start() {
    // Debian's python3 with its dbusmock, whatever python3 comes first on PATH.
    process_ = SpawnOnBus(bus_, {"/usr/bin/python3", "-m", "dbusmock", "--template", "logind"});
    return WaitForName(bus_, kLogin1);
}

std::vector<std::string> LogindStandIn::Inhibitors() {
    QDBusMessage call = QDBusMessage::createMethodCall(kLogin1, kLogin1Path, QStringLiteral("org.freedesktop.login1.Manager"),
                                                       QStringLiteral("ListInhibitors"));
    const QDBusMessage reply = bus_.Connection().call(call);
    std::vector<std::string> out;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return out;
    const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString what, who, why, mode;
        uint uid = 0, pid = 0;
        list.beginStructure();
        list >> what >> who >> why >> mode >> uid >> pid;
        list.endStructure();
        out.push_back((what + ":" + mode).toStdString());
    }
    list.endArray();
    return out;
}

bool ScreenSaverStandIn::Start() {
    const std::string script = std::string(CARE_SOURCE_DIR) + "/tests/desk/shell/screensaver_stand_in.py";
    process_ = SpawnOnBus(bus_, {"/usr/bin/python3", script, log_.string()});
    return WaitForName(bus_, QStringLiteral("org.freedesktop.ScreenSaver"));
}

std::vector<std::string> ScreenSaverStandIn::Calls() const {
    std::vector<std::string> out;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace care::test
