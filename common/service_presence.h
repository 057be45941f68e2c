// Whether the service runs: its request doorbell exists.
#pragma once

namespace care {

// 2000 when the service's doorbell exists, else 2004. Creates nothing.
int IsServiceRunning();

}  // namespace care
