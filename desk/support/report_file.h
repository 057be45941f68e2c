// The file of the system report: UTF-16LE text written as it is produced,
// read back whole for its digest. Every write says whether it reached the
// file, so a report stops at the first failure.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace care::desk {

class ReportFile {
public:
    ReportFile() = default;
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // Creates (or empties) the file for reading and writing.
    bool Create(const std::filesystem::path& path);
    // UTF-8 text as UTF-16LE code units, exactly as given (no line end added).
    bool Write(std::string_view utf8);
    // The same with every LF not preceded by CR widened to CR LF.
    bool WriteWidened(std::string_view utf8);
    bool WriteBytes(const void* data, std::size_t size);
    // Everything written so far, after flushing it to the file.
    std::optional<std::vector<uint8_t>> ReadBack();
    // Flushes and closes; false when the last writes did not reach the file.
    bool Close();

private:
    std::FILE* file_ = nullptr;
};

}  // namespace care::desk
