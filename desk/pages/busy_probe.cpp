/*
 * Tells whether the job or destructive-work mutex is present anywhere, and lets a page refuse with
 * the busy message when it is.
 */
#include "desk/pages/busy_probe.h"

#include "common/object_names.h"
#include "desk/window/page_host.h"
#include "platform/objects/named_objects.h"

namespace care::desk {

bool IsDriveBusy() {
    return platform::NamedObjectMayExist(names::kJobMutex) || platform::NamedObjectMayExist(names::kDestructiveWorkMutex);
}

bool RefuseWhenBusy(PageHost& host) {
    if (!IsDriveBusy()) return false;
    host.Services().messages.Show(host.Window(), host.Text(kDriveBusyMessage), MessageIcon::Error);
    return true;
}

}  // namespace care::desk
