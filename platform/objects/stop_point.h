// Named moments of a call at which a test can hold the calling process.
//
// The shipped programs link the empty definition (stop_point.cpp, weak). A
// test program links its own (tests/seams/stop_points.cpp), which stops the
// process with SIGSTOP at the point it was told of, so that a test can act
// while another process is caught at exactly that moment and continue it
// later. Nothing outside a test build can reach that definition.
#pragma once

namespace care::platform {

void StopPoint(const char* name) noexcept;

}  // namespace care::platform
