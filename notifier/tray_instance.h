// How the tray program finds and starts the other user programs' running
// instances: the single-instance locks and sockets of desk/shell.
#pragma once

#include <QString>

namespace care::notifier {

enum InstanceState : int {
    kInstanceFree = 0,        // nothing holds the lock
    kInstanceWithWindow = 1,  // held, and its window answered (and came forward when asked)
    kInstanceNoWindow = 2,    // held, but nothing answered
    kInstanceRemote = 3,      // remote session: nothing else is tested
};

// The state of the instance named `name`; with `activate` its window is
// brought to the front.
int TestInstance(const QString& name, bool activate);

// 1 when an instance of `name` answers (brought to the front with
// `activate`), else 0.
int ActivateExistingInstance(const QString& name, bool activate);

// Brings caredesk ([App] AppMutex) forward, or starts it ([App] FileName
// beside this program) when it does not run or runs without its window.
void StartOrActivateDesk();

// Starts caredesk ([App] FileName beside this program) without waiting.
void StartDesk();

}  // namespace care::notifier
