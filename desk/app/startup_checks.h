// The checks caredesk passes before its window opens, in this order: the
// user administers the suite (532), the session is local (531), no other
// instance runs (530, or the running one comes to the front), the service
// runs (400). The first that fails shows its message and ends the program.
#pragma once

#include "desk/shell/message_seam.h"
#include "desk/shell/single_instance.h"
#include "desk/shell/string_table.h"

namespace care::desk {

// What the checks ask the system; tests hand in their own answers.
class StartupProbe {
public:
    virtual ~StartupProbe() = default;
    virtual bool IsAdministrator() = 0;
    virtual bool IsRemoteSession() = 0;
    virtual InstanceProbe SingleInstance() = 0;
    virtual int ServiceIsExist() = 0;   // success when the result % 100 is 0
};

// The system's answers: platform rights and session, the [App] AppMutex
// lock, the service's presence through carelink.
class SystemStartupProbe : public StartupProbe {
public:
    bool IsAdministrator() override;
    bool IsRemoteSession() override;
    InstanceProbe SingleInstance() override;
    int ServiceIsExist() override;
};

enum class StartupOutcome {
    Run,          // every check passed: the window opens
    HandedOver,   // another instance of this user came to the front
    Refused,      // a check failed and its message was shown
};

StartupOutcome PassStartupChecks(StartupProbe& probe, const StringTable& strings, MessageSeam& messages);

}  // namespace care::desk
