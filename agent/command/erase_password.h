// The user password the erase job sets and then erases with. It is a setting
// ([App] ErasePassword of "ZelStoApp.ini") with a built-in default, and it is
// never written to any log.
#pragma once

#include <string>

namespace care {

std::string ErasePassword();

}  // namespace care
