// The work each job thread does, between the common start and end of the
// job frame. The service installs the built-in bodies; tests install their
// own to drive the frame.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace care::host {

class CZelSSDSvcApp;

// The accepted request's int32 words (header included), as the starter
// copied them: 5 for TRIM and the scan, 7 for over-provisioning, 8 for the
// erase and the extended over-provisioning; the rest 0.
using JobRequestCopy = std::array<int32_t, 8>;

using JobThreadBody = std::function<void(CZelSSDSvcApp& app, const JobRequestCopy& request)>;

struct JobBodies {
    JobThreadBody trim;
    JobThreadBody overProv;
    JobThreadBody scan;
    JobThreadBody erase;
    JobThreadBody overProvEx;
};

JobBodies DefaultJobBodies();

}  // namespace care::host
