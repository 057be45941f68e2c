// Virtual drives for the drive-record tests: a private CARE_ROOT holding a
// virtual drive list (vdrives.ini) whose images and command logs lie beside
// it, so GetDriveInfo runs against real image-backed drives.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/command/drive_identify.h"
#include "support/care_root.h"
#include "support/run_tool.h"

namespace care::test {

// A CARE_ROOT for one test that gives back whatever CARE_ROOT the program
// had before (other tests of this program keep one for their whole run).
class VirtualDriveRoot {
public:
    VirtualDriveRoot() {
        if (const char* old = std::getenv("CARE_ROOT")) previous_ = old;
        root_.emplace();
    }
    ~VirtualDriveRoot() {
        root_.reset();
        if (previous_) setenv("CARE_ROOT", previous_->c_str(), 1);
    }
    VirtualDriveRoot(const VirtualDriveRoot&) = delete;
    VirtualDriveRoot& operator=(const VirtualDriveRoot&) = delete;

    const std::filesystem::path& Path() const { return root_->Path(); }

    // Writes the virtual drive list: [Drive<n>] per section text, in order,
    // each with its own image and command log in the root.
    void WriteDrives(const std::vector<std::string>& sections) const {
        std::ofstream list(Path() / "vdrives.ini");
        for (std::size_t n = 0; n < sections.size(); ++n) {
            list << "[Drive" << n << "]\n" << sections[n] << "\nImage=drive" << n << ".img\nCommandLog=drive" << n
                 << ".log\n";
        }
    }

    // Lines the drive received, one per command ("ATA ..." or "SCSI ...").
    std::vector<std::string> CommandLog(int drive) const {
        std::ifstream in(Path() / ("drive" + std::to_string(drive) + ".log"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    void ClearCommandLog(int drive) const {
        std::ofstream(Path() / ("drive" + std::to_string(drive) + ".log"), std::ios::trunc);
    }

    // A supported-drive list of the test's own, in the root.
    DriveListFile WriteDriveList(const std::string& name, const std::string& drvSection) const {
        const auto path = Path() / name;
        std::ofstream(path) << "[DRV]\n" << drvSection;
        return DriveListFile{path, {}};
    }

private:
    std::optional<std::string> previous_;
    std::optional<CareRoot> root_;
};

inline uint16_t IdentifyWord(const _DRIVE_INFO& info, int word) {
    return static_cast<uint16_t>(info.identify[2 * word] | info.identify[2 * word + 1] << 8);
}

}  // namespace care::test
