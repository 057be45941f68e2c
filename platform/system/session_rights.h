// What the user programs check about the session they start in: whether the
// user administers the suite, and whether the session is a remote one.
#pragma once

namespace care::platform {

// Root, or a member of the suite's admin group ([Platform] AdminGroup).
bool IsAdministrator();

// A session reached over the network: an SSH login (SSH_CONNECTION or
// SSH_CLIENT set), or a login session that the session manager marks
// remote.
bool IsRemoteSession();

}  // namespace care::platform
