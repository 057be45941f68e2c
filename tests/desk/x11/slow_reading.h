// The program's reading of its X connection slowed as a loaded machine
// slows it: Qt reads the connection on a thread of its own and hands each
// event to the UI thread as it goes. Under load that thread is often held
// between a key repeat's release and its press, which the server sends
// together; the UI thread then handles the release with no press behind
// it, and Qt takes the pair for a real release and a fresh press.
//
// While slowed, the reading thread wakes the UI thread and waits a while
// before it takes in a press that follows a release of the same key with
// the same time, every time. The test program takes the library's two
// calls that read events in place of the library's own (they are exported
// from it, and the library's are found after them).
#pragma once

namespace care::desk::test {

void SlowKeyRepeatReading(bool slow);

}  // namespace care::desk::test
