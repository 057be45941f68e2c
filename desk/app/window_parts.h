// caredesk's pages and the dialogs of theirs that the main window opens,
// as the window takes them.
#pragma once

#include "desk/window/window_parts.h"

namespace care::desk {

WindowParts CaredeskWindowParts();

}  // namespace care::desk
