// Optional record of what reached a virtual drive: one line per ATA or SCSI
// command, appended with a single write so concurrent processes interleave
// whole lines. Tests read it to see what a sender really sent.
#pragma once

#include <filesystem>
#include <string_view>

namespace care::platform::vdrive {

class CommandLog {
public:
    explicit CommandLog(std::filesystem::path file) : file_(std::move(file)) {}
    bool enabled() const { return !file_.empty(); }
    void Append(std::string_view line) const;

private:
    std::filesystem::path file_;
};

}  // namespace care::platform::vdrive
