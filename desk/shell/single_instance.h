// One instance per user of each user program. The running instance holds a
// lock file named after its mutex setting ([App] AppMutex, TrayAppMutex)
// and listens on a local socket of the same name; others ask it over the
// socket to come to the front, to say that it is there, or to close.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>

#include <memory>

#include "desk/shell/message_seam.h"
#include "desk/shell/string_table.h"

class QWidget;

namespace care::desk {

// Held by the running instance's main window for its whole life.
class InstanceLock : public QObject {
    Q_OBJECT

public:
    // Takes the lock and starts listening; null when another instance holds
    // it. Without a window nothing is brought to the front.
    static std::unique_ptr<InstanceLock> Acquire(const QString& name, QWidget* window);

signals:
    // Another process asked this instance to close.
    void CloseRequested();

private:
    InstanceLock(const QString& name, QWidget* window);
    void OnConnection();

    QLockFile lock_;
    QLocalServer server_;
    QWidget* window_;
};

enum class InstanceProbe {
    Free,        // no instance runs: this one may
    Activated,   // the running instance came to the front
    Busy,        // an instance runs but did not answer
};

// Looks for an instance holding `name`'s lock; the probe lock is let go at
// once (the main window takes the lock it keeps).
InstanceProbe ProbeSingleInstance(const QString& name);

// True when this instance may run. Otherwise the running instance is
// brought to the front, or, when none answers, message 530 is shown.
bool CheckSingleInstance(const StringTable& strings, MessageSeam& messages);

// Asks the instance listening under `name` to restore and raise its window;
// true when it answered that it did.
bool BringRunningInstanceToFront(const QString& name);

// True when an instance holding `name`'s lock answers on its socket; it is
// left as it is.
bool InstanceAnswers(const QString& name);

// Asks the instance holding `name`'s lock to close; true when it answered.
bool AskInstanceToClose(const QString& name);

// True when some process holds `name`'s lock.
bool InstanceLockHeld(const QString& name);

// Lock file and socket of `name` in the user's private runtime folder.
QString InstanceLockPath(const QString& name);
QString InstanceSocketPath(const QString& name);

}  // namespace care::desk
