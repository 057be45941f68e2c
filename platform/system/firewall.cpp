/*
 * Stubs the firewall calls: no command is ever available, and adding an exception does nothing and
 * returns false.
 */
#include "platform/system/firewall.h"

namespace care::platform {

bool FirewallCommandAvailable() { return false; }

bool AddProgramFirewallException(const std::filesystem::path&, std::string_view) { return false; }

}  // namespace care::platform
