// A private CARE_ROOT holding a "ZelStoDrv.ini" written by the test, plus
// helpers that build key groups of digests the way the list stores them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "common/drive_list.h"
#include "common/md5_text.h"
#include "support/care_root.h"

namespace care::test {

// The 40-character model field of IDENTIFY: the text padded with blanks.
inline std::string Model40(std::string text) {
    text.resize(40, ' ');
    return text;
}

// Digests of `count` invented models, sorted as the list keeps them.
inline std::vector<std::string> SortedDigests(int count, const std::string& stem = "Model") {
    std::vector<std::string> digests;
    for (int i = 0; i < count; ++i) digests.push_back(Md5HexUpper(Model40(stem + " " + std::to_string(i))));
    std::sort(digests.begin(), digests.end());
    return digests;
}

// [DRV] lines of a group: keys base.. with the digests and, unless told
// otherwise, its TypeMax.
inline std::vector<std::string> GroupLines(int base, const std::vector<std::string>& digests,
                                           bool withTypeMax = true) {
    std::vector<std::string> lines;
    if (withTypeMax)
        lines.push_back(std::to_string(base) + "TypeMax=" + std::to_string(base + int(digests.size()) - 1));
    for (std::size_t i = 0; i < digests.size(); ++i) lines.push_back(std::to_string(base + int(i)) + "=" + digests[i]);
    return lines;
}

class DriveListTest : public ::testing::Test {
protected:
    // Replaces the file with [DRV] and these lines.
    void WriteList(const std::vector<std::string>& lines) {
        std::ofstream out(file_.path, std::ios::trunc);
        out << "[DRV]\n";
        for (const auto& l : lines) out << l << "\n";
    }

    void RemoveList() { std::filesystem::remove(file_.path); }

    const DriveListFile& File() const { return file_; }

    CareRoot root_;
    DriveListFile file_{root_.Path() / "ZelStoDrv.ini", {}};
};

}  // namespace care::test
