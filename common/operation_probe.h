// Whether some part of the suite runs a drive operation right now.
#pragma once

namespace care {

// True while "Global\CorvixPDoing2014" exists (a job holds it), or when the
// probe cannot tell.
bool IsOperationInProgress();

// True while "Global\BrevixSeriousDoing2015" exists (an erase or sanitize
// runs), or when the probe cannot tell.
bool IsDestructiveWorkInProgress();

}  // namespace care
