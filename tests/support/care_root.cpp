/*
 * Gives a test its own CARE_ROOT: a fresh mkdtemp folder, set in the environment until
 * destruction, which restores the old value or unsets it and then deletes the folder.
 */
#include "support/care_root.h"

#include <stdlib.h>

#include <fstream>
#include <string>
#include <system_error>

namespace care::test {

CareRoot::CareRoot() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "careroot.XXXXXX").string();
    // mkdtemp fills in the X's in place, so tmpl then holds the created path.
    if (!mkdtemp(tmpl.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = tmpl;
    if (const char* old = getenv("CARE_ROOT")) previous_ = old;
    setenv("CARE_ROOT", path_.c_str(), 1);
}

CareRoot::~CareRoot() {
    if (previous_)
        setenv("CARE_ROOT", previous_->c_str(), 1);
    else
        unsetenv("CARE_ROOT");
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

void CareRoot::UnplugMains() const {
    const std::filesystem::path supplies = path_ / "power_supply";
    std::filesystem::create_directories(supplies / "AC");
    std::filesystem::create_directories(supplies / "BAT0");
    std::ofstream(supplies / "AC" / "type") << "Mains\n";
    std::ofstream(supplies / "AC" / "online") << "0\n";
    std::ofstream(supplies / "BAT0" / "type") << "Battery\n";
    std::ofstream(supplies / "BAT0" / "status") << "Discharging\n";
}

}  // namespace care::test
