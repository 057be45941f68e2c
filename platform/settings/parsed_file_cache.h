// Parsed settings files kept for as long as the file keeps its stamp: a
// reader that asks for many keys, or asks again and again, pays one stat()
// per question and parses the file only when it changed. Shared by every
// thread of the process; a missing or unreadable file is not kept.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/settings/file_stamp.h"

namespace care::platform {

template <class Parsed>
class ParsedFileCache {
public:
    // Parses the bytes of the file; null when they are not a valid file.
    using Parser = std::function<std::shared_ptr<const Parsed>(const std::string& bytes)>;

    explicit ParsedFileCache(Parser parse) : parse_(std::move(parse)) {}

    // The parsed file; null with *err set (errno, or 0 for a file the parser
    // refused) when it cannot be read or parsed.
    std::shared_ptr<const Parsed> Get(const std::filesystem::path& file, int* err = nullptr) {
        const std::string key = file.string();
        if (const auto stamp = StampFile(file)) {
            std::lock_guard lock(mutex_);
            const auto it = entries_.find(key);
            if (it != entries_.end() && it->second.stamp == *stamp) return it->second.parsed;
        }
        const int64_t readStart = FileClockNowNs();
        std::string bytes;
        FileStamp stamp;
        if (const int e = ReadStampedFile(file, bytes, stamp); e != 0) {
            if (err) *err = e;
            return nullptr;
        }
        auto parsed = parse_(bytes);
        if (err) *err = 0;
        if (!parsed || !StampSettled(stamp, readStart)) return parsed;
        std::lock_guard lock(mutex_);
        if (entries_.size() >= kLimit) entries_.clear();
        entries_[key] = Entry{stamp, parsed};
        return parsed;
    }

private:
    static constexpr std::size_t kLimit = 64;

    struct Entry {
        FileStamp stamp;
        std::shared_ptr<const Parsed> parsed;
    };
    Parser parse_;
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

}  // namespace care::platform
