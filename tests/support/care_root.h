// A private CARE_ROOT for one test: a fresh temporary folder that relocates
// every machine-wide location of the suite, removed afterwards; the previous
// CARE_ROOT (if any) comes back when it ends.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace care::test {

class CareRoot {
public:
    CareRoot();
    ~CareRoot();
    CareRoot(const CareRoot&) = delete;
    CareRoot& operator=(const CareRoot&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    // The machine's power supplies as the service reads them from here:
    // mains unplugged, the battery discharging.
    void UnplugMains() const;

private:
    std::filesystem::path path_;
    std::optional<std::string> previous_;
};

}  // namespace care::test
