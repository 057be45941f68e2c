// The user password the erase job sets and then erases with, and the one the
// Secure Erase page unlocks a locked drive with. It is a setting ([App]
// ErasePassword of "ZelStoApp.ini") with a built-in default, and it is never
// shown or written to any log.
#pragma once

#include <string>

namespace care {

std::string ErasePassword();

}  // namespace care
