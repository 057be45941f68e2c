// The diagnostic scan half of the guest program (scan_guest.cpp).
#pragma once

namespace care::guest {

// Starts careagent over the guest's one disk, runs the short diagnostic scan
// on it through carelink, following it as the programs do, and prints the
// outcome beside the disk's self-test log as smartctl reads it before and
// after, as "CARE scan.<field>" and "CARE oracle.<field>" lines.
void ScanChecks();

}  // namespace care::guest
