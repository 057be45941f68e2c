// A stand-in for the desktop's opener (xdg-open) on PATH for one test: it
// notes each argument it was started with, one per line, and ends with the
// exit status it was given; or no opener at all on PATH.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace care::desk::test {

class StandInOpener {
public:
    // `status`: the opener's exit status; nothing: no opener on PATH.
    explicit StandInOpener(std::optional<int> status) {
        namespace fs = std::filesystem;
        dir_ = fs::temp_directory_path() / ("stand_in_opener." + std::to_string(::getpid()) + "." +
                                            std::to_string(++Count()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        record_ = dir_ / "opened.txt";
        if (status) {
            std::ofstream(dir_ / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << record_.string()
                                             << "'\nexit " << *status << "\n";
            fs::permissions(dir_ / "xdg-open", fs::perms::owner_all);
        }
        if (const char* path = std::getenv("PATH")) previous_ = path;
        // Absent: PATH holds only this folder, so no other opener is found.
        const std::string path = status && previous_ ? dir_.string() + ":" + *previous_ : dir_.string();
        ::setenv("PATH", path.c_str(), 1);
    }
    ~StandInOpener() {
        if (previous_) ::setenv("PATH", previous_->c_str(), 1);
        else ::unsetenv("PATH");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    StandInOpener(const StandInOpener&) = delete;
    StandInOpener& operator=(const StandInOpener&) = delete;

    // What the opener was started with, one argument a line; empty when it never ran.
    std::string Opened() const {
        std::ifstream in(record_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    const std::filesystem::path& Folder() const { return dir_; }

private:
    static int& Count() {
        static int n = 0;
        return n;
    }
    std::filesystem::path dir_, record_;
    std::optional<std::string> previous_;
};

}  // namespace care::desk::test
