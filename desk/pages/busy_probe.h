// The job pages' busy probe: is a drive operation running anywhere in the
// suite? A page asks before its confirmation and again right before its
// start request, and shows message 3804 when the answer is yes.
#pragma once

namespace care::desk {

class PageHost;

inline constexpr unsigned kDriveBusyMessage = 3804;   // "The drive is used. ..."

// True while the job mutex or the erase mutex exists (some process runs a
// job or an erase), or when the probe cannot tell. The probe only looks:
// it neither creates nor holds either mutex, so it can never make the
// service believe a job runs.
bool IsDriveBusy();

// The probe as the pages use it: when busy, shows 3804 with the error icon
// over the host's window and answers true.
bool RefuseWhenBusy(PageHost& host);

}  // namespace care::desk
