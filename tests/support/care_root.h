// A private CARE_ROOT for one test: a fresh temporary folder that relocates
// every machine-wide location of the suite, removed afterwards.
#pragma once

#include <filesystem>

namespace care::test {

class CareRoot {
public:
    CareRoot();
    ~CareRoot();
    CareRoot(const CareRoot&) = delete;
    CareRoot& operator=(const CareRoot&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The same under the spelling some tests use.
class TempCareRoot : public CareRoot {
public:
    const std::filesystem::path& path() const { return Path(); }
};

}  // namespace care::test
