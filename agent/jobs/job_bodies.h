// The work each job thread does, between the common start and end of the
// job frame, and the resets that clear what those jobs keep between runs.
// The service installs the built-in bodies; tests install their own to
// drive the frame.
#pragma once

#include <functional>

#include "agent/jobs/job_context.h"

namespace care::host {

struct JobBodies {
    JobBody trim;
    JobBody overProv;
    JobBody scan;
    JobBody erase;
    JobBody overProvEx;
    // Deletes the fillers TRIM runs leave on the volumes (request 6).
    std::function<void()> releaseTrimWork;
    // Deletes the file an extended over-provisioning analysis keeps
    // (request 30).
    std::function<void()> releaseOverProvWork;
};

JobBodies DefaultJobBodies();

}  // namespace care::host
