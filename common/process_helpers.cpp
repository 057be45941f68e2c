#include "common/process_helpers.h"

#include "platform/system/firewall.h"
#include "platform/system/process_run.h"
#include "platform/system/reboot.h"

namespace care {

bool RunProgramAndWait(const std::vector<std::string>& argv) { return platform::RunAndWait(argv); }

bool IsFirewallCommandAvailable() { return platform::FirewallCommandAvailable(); }

bool AddFirewallException() {
    if (!IsFirewallCommandAvailable()) return false;
    const std::filesystem::path program = platform::ProgramPath();
    return platform::AddProgramFirewallException(program, program.stem().string());
}

bool RestartSystem(const std::function<bool()>& reboot) {
    if (reboot)
        reboot();
    else
        platform::RebootMachine();
    return true;
}

}  // namespace care
