// Orders the caller behind any process that holds the suite-wide trace mutex
// "Global\Riririd": waits for it without limit and releases it at once.
#pragma once

namespace care {

int TracePoint();

}  // namespace care
