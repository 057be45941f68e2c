/*
 * Keeps one instance per name: the running instance holds a lock file and serves a local socket in
 * the runtime folder, and other processes send it one-line requests. Acquire takes the lock,
 * replaces any leftover socket, then listens; OnConnection answers "activate", "ping" or "close"
 * and hangs up. Ask is the client side behind the three request functions. ProbeSingleInstance
 * tests the lock before asking, so a free name is never asked.
 */
#include "desk/shell/single_instance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QWidget>

#include "common/app_settings.h"

namespace care::desk {

namespace {

// Each wait in Ask (connect, write, each read) may take this long.
constexpr int kAnswerWaitMs = 3000;
// Requests and answers are whole lines, and both sides compare the full line including its '\n'.
constexpr char kActivate[] = "activate\n";
constexpr char kActivated[] = "activated\n";
constexpr char kPing[] = "ping\n";
constexpr char kPresent[] = "present\n";
constexpr char kClose[] = "close\n";
constexpr char kClosing[] = "closing\n";
constexpr uint32_t kAnotherUser = 530;

QString RuntimeDir() {
    // Qt makes the folder (mode 0700) when XDG_RUNTIME_DIR is unset.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    QDir().mkpath(dir);
    return dir;
}

}  // namespace

QString InstanceLockPath(const QString& name) { return RuntimeDir() + QLatin1Char('/') + name + ".lock"; }
QString InstanceSocketPath(const QString& name) { return RuntimeDir() + QLatin1Char('/') + name + ".socket"; }

std::unique_ptr<InstanceLock> InstanceLock::Acquire(const QString& name, QWidget* window) {
    std::unique_ptr<InstanceLock> lock(new InstanceLock(name, window));
    // tryLock(0) does not wait: a held lock gives null at once, and the half-built object is freed
    // with the pointer.
    if (!lock->lock_.tryLock(0)) return nullptr;
    // A socket left by a crashed instance is ours to replace once we hold the lock.
    QLocalServer::removeServer(InstanceSocketPath(name));
    // When listening fails, the lock is given up again as the returned-null object is destroyed.
    if (!lock->server_.listen(InstanceSocketPath(name))) return nullptr;
    return lock;
}

InstanceLock::InstanceLock(const QString& name, QWidget* window) : lock_(InstanceLockPath(name)), window_(window) {
    lock_.setStaleLockTime(0);   // stale only when its process is gone
    // Only the same user may connect to the socket.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &InstanceLock::OnConnection);
}

void InstanceLock::OnConnection() {
    // One newConnection signal may cover several peers, so each pending connection is taken until
    // none is left.
    while (QLocalSocket* peer = server_.nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
            // readyRead can fire before the '\n' has arrived; the handler then waits for the next
            // signal.
            if (!peer->canReadLine()) return;
            // At most 63 bytes are read, so a longer line matches no request and gets no answer.
            const QByteArray request = peer->readLine(64);
            // Without a window, "activate" gets no answer at all, so the asker times out and
            // reports failure.
            if (request == kActivate && window_) {
                if (window_->isMinimized()) window_->showNormal();
                window_->show();
                window_->raise();
                window_->activateWindow();
                // The answer goes out only after the window has been raised.
                peer->write(kActivated);
            } else if (request == kPing) {
                peer->write(kPresent);
            } else if (request == kClose) {
                peer->write(kClosing);
                // After the answer has left, so the asker is not left waiting.
                QMetaObject::invokeMethod(this, &InstanceLock::CloseRequested, Qt::QueuedConnection);
            }
            peer->flush();
            // Every request, known or not, ends the connection after at most one answer line.
            peer->disconnectFromServer();
        });
    }
}

namespace {

// Sends one request line and compares the one answer line.
bool Ask(const QString& name, const char* request, const char* expected) {
    QLocalSocket socket;
    socket.connectToServer(InstanceSocketPath(name));
    if (!socket.waitForConnected(kAnswerWaitMs)) return false;
    socket.write(request);
    if (!socket.waitForBytesWritten(kAnswerWaitMs)) return false;
    // Waits until a whole answer line is there; any wait that times out gives false.
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(kAnswerWaitMs)) return false;
    return socket.readLine(64) == expected;
}

}  // namespace

bool BringRunningInstanceToFront(const QString& name) { return Ask(name, kActivate, kActivated); }
bool InstanceAnswers(const QString& name) { return Ask(name, kPing, kPresent); }
bool AskInstanceToClose(const QString& name) { return Ask(name, kClose, kClosing); }

bool InstanceLockHeld(const QString& name) {
    QLockFile probe(InstanceLockPath(name));
    probe.setStaleLockTime(0);
    // A lock that cannot be taken, for whatever reason, counts as held.
    if (!probe.tryLock(0)) return true;
    // The probe only tests the lock and must not keep it.
    probe.unlock();
    return false;
}

InstanceProbe ProbeSingleInstance(const QString& name) {
    // The main window takes the lock it keeps.
    if (!InstanceLockHeld(name)) return InstanceProbe::Free;
    // Held but unanswered: the holder is hung or not yet listening, and the caller is told Busy.
    return BringRunningInstanceToFront(name) ? InstanceProbe::Activated : InstanceProbe::Busy;
}

bool CheckSingleInstance(const StringTable& strings, MessageSeam& messages) {
    const auto probe = ProbeSingleInstance(QString::fromStdString(GetAppIniString("AppMutex")));
    if (probe == InstanceProbe::Busy)
        messages.Show(nullptr, QString::fromStdString(strings.Get(kAnotherUser)), MessageIcon::Error);
    // Activated is false as well: the other instance now shows, and this one should stop.
    return probe == InstanceProbe::Free;
}

}  // namespace care::desk
