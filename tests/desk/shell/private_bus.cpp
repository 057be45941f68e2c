/*
 * Runs a private dbus-daemon for tests, with python3 dbusmock processes on it that pose as desktop
 * services. PrivateBus forks the daemon, reads the address it prints through a pipe, and hands out
 * a named Qt connection to that address. Each DbusMock copies the test's environment, points one
 * bus variable at that address, and waits until its bus name is registered. Subclasses then
 * configure their mock through its org.freedesktop.DBus.Mock interface, so their Start must come
 * before their other calls, and they read back the calls the mock recorded. Every child gets
 * SIGTERM when it is stopped, when its object is destroyed, or when the test process dies.
 */
#include "desk/shell/private_bus.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

#include "support/run_tool.h"
#include "support/service_process.h"

// Needed because OurEnvironment copies the whole environment as it stands at call time, including
// variables the test set earlier.
extern char** environ;

namespace care::test {

namespace {

using namespace std::chrono_literals;

const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kLogin1Path = QStringLiteral("/org/freedesktop/login1");
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
// The control interface that dbusmock adds to each mocked object; AddMethod, AddProperties,
// GetCalls and GetMethodCalls are all sent to it.
const QString kMock = QStringLiteral("org.freedesktop.DBus.Mock");
const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

// Starts `program` (a path) with `args` in `env`, its standard output on
// `out` unless that is -1. It ends with the test program, by SIGTERM so a
// daemon cleans up, however the program ends: a bus may serve a whole test
// program, which never destroys it.
pid_t StartChild(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
                 int out) {
    // Made before the fork: the child only executes.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    // argv[0] is the program path itself; execve needs both arrays to end in nullptr.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);   // the test died before the line above
        if (out >= 0 && dup2(out, STDOUT_FILENO) < 0) _exit(127);
        execve(program.c_str(), argv.data(), envp.data());
        // Reached only when execve failed; the parent then sees a child that exits, not a pid of
        // -1.
        _exit(127);
    }
    // This is -1 when fork failed; callers treat any pid <= 0 as no child.
    return pid;
}

std::vector<std::string> OurEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    return env;
}

void StopProcess(pid_t& pid) {
    // Once a process is stopped, pid_ is -1, so a Stop followed by the destructor signals only
    // once.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    // The blocking wait reaps the child, so this returns only after the process has ended.
    waitpid(pid, nullptr, 0);
    pid = -1;
}

}  // namespace

PrivateBus::PrivateBus() {
    int out[2];
    // With O_CLOEXEC the daemon keeps only its dup2'd stdout and not the pipe's own ends. If pipe2
    // fails, address_ stays empty and Running() is false.
    if (pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = StartChild(ToolPath("dbus-daemon"), {"--session", "--nofork", "--print-address=1"}, OurEnvironment(), out[1]);
    // Closing the parent's write end lets the read below see end of file if the daemon exits
    // without printing. Otherwise the read would block forever on a writer the parent itself
    // holds.
    close(out[1]);
    if (pid_ <= 0) {
        pid_ = -1;
        close(out[0]);
        return;
    }
    // The daemon prints its address once it listens.
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    address_ = line;
    // Qt keys connections by name, so each bus needs its own: the first is "test-bus-0", the next
    // "test-bus-1".
    static std::atomic<int> count{0};
    connectionName_ = QStringLiteral("test-bus-%1").arg(count++);
}

PrivateBus::~PrivateBus() {
    // Drops the test's connection before the daemon it talks to is stopped.
    QDBusConnection::disconnectFromBus(connectionName_);
    StopProcess(pid_);
}

QDBusConnection PrivateBus::Connection() const {
    // connectToBus returns the already open connection for a name, so repeated calls share one
    // connection.
    return QDBusConnection::connectToBus(QString::fromStdString(address_), connectionName_);
}

DbusMock::DbusMock(const PrivateBus& bus, std::string busVariable, std::vector<std::string> args, QString name)
    : bus_(bus), args_(std::move(args)), busVariable_(std::move(busVariable)), name_(std::move(name)) {}

DbusMock::~DbusMock() { Stop(); }

void DbusMock::Stop() { StopProcess(pid_); }

bool DbusMock::Start() {
    std::vector<std::string> env = OurEnvironment();
    // Points the mock at the private bus under the variable its subclass chose.
    env.push_back(busVariable_ + "=" + bus_.Address());
    // Debian's python3 with its dbusmock, whatever python3 comes first on PATH.
    std::vector<std::string> args{"-m", "dbusmock"};
    // Each subclass's arguments follow "-m dbusmock".
    args.insert(args.end(), args_.begin(), args_.end());
    pid_ = StartChild("/usr/bin/python3", args, env, -1);
    if (pid_ <= 0) {
        pid_ = -1;
        return false;
    }
    QDBusConnection bus = bus_.Connection();
    // Polls on the test's own connection; Start reports false when WaitUntil does, even though the
    // process may still be running.
    return WaitUntil([&] { return bus.interface()->isServiceRegistered(name_).value(); }, 30s);
}

LogindStandIn::LogindStandIn(const PrivateBus& bus)
    : DbusMock(bus, "DBUS_SYSTEM_BUS_ADDRESS", {"--template", "logind"}, kLogin1) {}

bool LogindStandIn::EmitPrepareForSleep(bool start) {
    QDBusMessage call = QDBusMessage::createMethodCall(kLogin1, kLogin1Path, QStringLiteral("org.freedesktop.DBus.Mock"),
                                                       QStringLiteral("EmitSignal"));
    // EmitSignal takes an interface, a signal name, a signature and an argument list; "b" types
    // the single bool in that list.
    call << QStringLiteral("org.freedesktop.login1.Manager") << QStringLiteral("PrepareForSleep") << QStringLiteral("b")
         << QVariant::fromValue(QVariantList{QVariant(start)});
    // True only for a method reply; an error reply gives false.
    return bus_.Connection().call(call).type() == QDBusMessage::ReplyMessage;
}

std::vector<std::string> LogindStandIn::Inhibitors() {
    QDBusMessage call = QDBusMessage::createMethodCall(kLogin1, kLogin1Path, QStringLiteral("org.freedesktop.login1.Manager"),
                                                       QStringLiteral("ListInhibitors"));
    const QDBusMessage reply = bus_.Connection().call(call);
    std::vector<std::string> out;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return out;
    // ListInhibitors answers with a single array of structures.
    const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString what, who, why, mode;
        uint uid = 0, pid = 0;
        list.beginStructure();
        // All six fields are read, though only two are used, so the stream stays at the start of
        // the next structure.
        list >> what >> who >> why >> mode >> uid >> pid;
        list.endStructure();
        // For example, what "sleep" and mode "delay" give "sleep:delay".
        out.push_back((what + ":" + mode).toStdString());
    }
    list.endArray();
    return out;
}

TrayHostStandIn::TrayHostStandIn(const PrivateBus& bus)
    : DbusMock(bus, "DBUS_SESSION_BUS_ADDRESS", {kWatcher.toStdString(), kWatcherPath.toStdString(), kWatcher.toStdString()},
               kWatcher) {}

bool TrayHostStandIn::Start() {
    if (!DbusMock::Start()) return false;
    QDBusMessage properties = QDBusMessage::createMethodCall(kWatcher, kWatcherPath, kMock, QStringLiteral("AddProperties"));
    // The watcher reports a registered host, so a client sees a tray host to show its item on.
    properties << kWatcher
               << QVariantMap{{"IsStatusNotifierHostRegistered", true},
                              {"ProtocolVersion", 0},
                              {"RegisteredStatusNotifierItems", QStringList{}}};
    QDBusMessage method = QDBusMessage::createMethodCall(kWatcher, kWatcherPath, kMock, QStringLiteral("AddMethod"));
    // AddMethod takes the interface, method name, input signature "s", an empty output signature
    // and empty code. The method accepts one string and returns nothing, but the mock still
    // records each call.
    method << kWatcher << QStringLiteral("RegisterStatusNotifierItem") << QStringLiteral("s") << QString() << QString();
    QDBusConnection bus = bus_.Connection();
    return bus.call(properties).type() == QDBusMessage::ReplyMessage &&
           bus.call(method).type() == QDBusMessage::ReplyMessage;
}

std::vector<QString> TrayHostStandIn::Items() {
    // GetMethodCalls answers with (timestamp, arguments) pairs for the named method, in call
    // order.
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcher, kWatcherPath, kMock, QStringLiteral("GetMethodCalls"));
    call << QStringLiteral("RegisterStatusNotifierItem");
    const QDBusMessage reply = bus_.Connection().call(call);
    std::vector<QString> items;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return items;
    const QDBusArgument calls = reply.arguments().first().value<QDBusArgument>();
    calls.beginArray();
    while (!calls.atEnd()) {
        qulonglong time = 0;
        QVariantList args;
        calls.beginStructure();
        calls >> time >> args;
        calls.endStructure();
        // A call without arguments adds no item.
        if (args.isEmpty()) continue;
        QVariant service = args.first();
        // Arguments can arrive wrapped in a D-Bus variant; unwrapping them lets toString see the
        // string.
        if (service.canConvert<QDBusVariant>()) service = service.value<QDBusVariant>().variant();
        items.push_back(service.toString());
    }
    calls.endArray();
    return items;
}

ScreenSaverStandIn::ScreenSaverStandIn(const PrivateBus& bus)
    : DbusMock(bus, "DBUS_SESSION_BUS_ADDRESS",
               {kScreenSaver.toStdString(), kScreenSaverPath.toStdString(), kScreenSaver.toStdString()}, kScreenSaver) {}

bool ScreenSaverStandIn::Start() {
    if (!DbusMock::Start()) return false;
    QDBusMessage inhibit = QDBusMessage::createMethodCall(kScreenSaver, kScreenSaverPath, kMock, QStringLiteral("AddMethod"));
    inhibit << kScreenSaver << QStringLiteral("Inhibit") << QStringLiteral("ss") << QStringLiteral("u")
            << QStringLiteral("self.cookies = getattr(self, 'cookies', 0) + 1; ret = self.cookies");
    QDBusMessage uninhibit =
        QDBusMessage::createMethodCall(kScreenSaver, kScreenSaverPath, kMock, QStringLiteral("AddMethod"));
    // UnInhibit takes a cookie and returns nothing, but the mock records each call.
    uninhibit << kScreenSaver << QStringLiteral("UnInhibit") << QStringLiteral("u") << QString() << QString();
    QDBusConnection bus = bus_.Connection();
    return bus.call(inhibit).type() == QDBusMessage::ReplyMessage &&
           bus.call(uninhibit).type() == QDBusMessage::ReplyMessage;
}

std::vector<std::string> ScreenSaverStandIn::Calls() {
    // GetCalls lists every recorded method call on the object, in order, with its name.
    QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaver, kScreenSaverPath, kMock, QStringLiteral("GetCalls"));
    const QDBusMessage reply = bus_.Connection().call(call);
    std::vector<std::string> out;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return out;
    const QDBusArgument calls = reply.arguments().first().value<QDBusArgument>();
    // Recounts cookies in the same order as the mock's counter. For example, Inhibit, Inhibit,
    // UnInhibit(1) gives "Inhibit 1", "Inhibit 2", "UnInhibit 1".
    int cookies = 0;
    calls.beginArray();
    while (!calls.atEnd()) {
        qulonglong time = 0;
        QString method;
        QVariantList args;
        calls.beginStructure();
        calls >> time >> method >> args;
        calls.endStructure();
        if (method == QLatin1String("Inhibit")) {
            out.push_back("Inhibit " + std::to_string(++cookies));
        } else if (method == QLatin1String("UnInhibit") && !args.isEmpty()) {
            QVariant cookie = args.first();
            if (cookie.canConvert<QDBusVariant>()) cookie = cookie.value<QDBusVariant>().variant();
            out.push_back("UnInhibit " + std::to_string(cookie.toUInt()));
        }
    }
    calls.endArray();
    return out;
}

A11yBusStandIn::A11yBusStandIn(const PrivateBus& session, const PrivateBus& a11y)
    : DbusMock(session, "DBUS_SESSION_BUS_ADDRESS", {}, QStringLiteral("org.a11y.Bus")), a11y_(a11y) {}

bool A11yBusStandIn::Start(bool enabled) {
    Stop();
    // The launcher's name goes first, so a program sees it appear again.
    QDBusConnection bus = bus_.Connection();
    // The old name must be gone first; otherwise the base Start would find it still registered and
    // return at once, before the new mock serves.
    if (!WaitUntil([&] { return !bus.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value(); }, 30s))
        return false;
    // For example, enabled false and address A give {"address": "A", "enabled": false}.
    const std::string parameters = std::string("{\"address\": \"") + a11y_.Address() + "\", \"enabled\": " +
                                   (enabled ? "true" : "false") + "}";
    // Runs the template from the source tree, passing it the parameters with -p.
    args_ = {"--template", std::string(CARE_SOURCE_DIR) + "/tests/desk/shell/accessibility_bus_template.py", "-p",
             parameters};
    return DbusMock::Start();
}

}  // namespace care::test
