// Inputs of the decoder tests from outside the code under test: blobs
// written by decode_blobs.py, and the pages a virtual drive answers for a
// drive-list section written by the test.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/storage/virtual/drive_config.h"
#include "platform/storage/virtual/drive_state.h"
#include "support/volume_images.h"

namespace care::desk::test {

// A folder removed with everything in it when the object goes.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "care-decode-XXXXXX").string();
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The folder decode_blobs.py wrote, once per test program.
inline const std::filesystem::path& DecodeBlobs() {
    static TempFolder folder;
    static const bool written = [] {
        const auto script = std::filesystem::path(CARE_SOURCE_DIR) / "tests/desk/decode/decode_blobs.py";
        return care::test::RunTool({"python3", script.string(), folder.Path().string()}, false).status == 0;
    }();
    EXPECT_TRUE(written) << "decode_blobs.py failed";
    return folder.Path();
}

inline std::vector<uint8_t> BlobBytes(const std::string& name) {
    std::ifstream in(DecodeBlobs() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::array<uint8_t, 512> BlobPage(const std::string& name) {
    std::array<uint8_t, 512> page{};
    const auto bytes = BlobBytes(name);
    EXPECT_EQ(bytes.size(), page.size()) << name;
    std::copy_n(bytes.begin(), std::min(bytes.size(), page.size()), page.begin());
    return page;
}

// A virtual drive's configuration from the keys of one [Drive0] section.
inline platform::vdrive::DriveConfig VirtualDrive(const std::string& keys) {
    static TempFolder folder;
    const auto list = folder.Path() / "drives.ini";
    std::ofstream(list) << "[Drive0]\nImage=unused.img\n" << keys;
    auto config = platform::vdrive::LoadDriveConfig(list, "Drive0");
    EXPECT_TRUE(config.has_value());
    return config.value_or(platform::vdrive::DriveConfig{});
}

}  // namespace care::desk::test
