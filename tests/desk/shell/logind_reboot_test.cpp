// The restart through the login manager, against a stand-in manager on a
// private D-Bus daemon (never the machine's own bus).
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <atomic>
#include <mutex>
#include <vector>

#include "desk/desk_test_app.h"
#include "desk/shell/logind_reboot.h"

namespace care::desk {
namespace {

// Answers every call on its path and notes which member was called, with
// which arguments.
class LoginManagerStandIn : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
        {
            std::lock_guard lock(mutex);
            calls.push_back(m.interface() + "." + m.member() + "(" +
                            (m.arguments().isEmpty() ? QString() : m.arguments().first().toString()) + ")");
        }
        bus.send(m.createReply());
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    std::vector<QString> Calls() {
        std::lock_guard lock(mutex);
        return calls;
    }

private:
    std::mutex mutex;
    std::vector<QString> calls;
};

TEST(LogindReboot, CallsTheManagersRebootOnceWithoutPrompting) {
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) GTEST_SKIP() << "dbus-daemon missing";
    test::EnsureOffscreenApp();
    QProcess daemon;
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(daemon.waitForStarted());
    ASSERT_TRUE(daemon.waitForReadyRead(30000));
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());

    {
        QDBusConnection client = QDBusConnection::connectToBus(address, "client");
        ASSERT_TRUE(client.isConnected());
        EXPECT_FALSE(RebootThroughLogind(client)) << "no manager on the bus: not accepted";

        // The stand-in answers from a thread of its own while the call
        // blocks this one.
        QDBusConnection server = QDBusConnection::connectToBus(address, "standin");
        ASSERT_TRUE(server.registerService("org.freedesktop.login1"));
        LoginManagerStandIn manager;
        QThread thread;
        manager.moveToThread(&thread);
        thread.start();
        ASSERT_TRUE(server.registerVirtualObject("/org/freedesktop/login1", &manager));
        EXPECT_TRUE(RebootThroughLogind(client));
        EXPECT_EQ(manager.Calls(), std::vector<QString>{"org.freedesktop.login1.Manager.Reboot(false)"});
        server.unregisterObject("/org/freedesktop/login1");
        thread.quit();
        thread.wait();
    }
    QDBusConnection::disconnectFromBus("client");
    QDBusConnection::disconnectFromBus("standin");
    daemon.kill();
    daemon.waitForFinished();
}

}  // namespace
}  // namespace care::desk
