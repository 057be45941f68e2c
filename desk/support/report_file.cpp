/*
 * Wraps a stdio file opened for update. Create opens it unbuffered, Write turns UTF-8 into
 * UTF-16LE bytes, ReadBack rereads the whole file and leaves the position at the end for further
 * writes, and Close flushes and reports whether everything arrived. The destructor also closes,
 * but its result is then lost.
 */
#include "desk/support/report_file.h"

#include <string>

#include "platform/settings/text.h"

namespace care::desk {

ReportFile::~ReportFile() { Close(); }

bool ReportFile::Create(const std::filesystem::path& path) {
    // Calling Create again closes the previous file first.
    Close();
    file_ = std::fopen(path.c_str(), "w+b");
    // Unbuffered: a write that does not reach the file fails at once, so
    // the report stops at the first failure.
    return file_ != nullptr && std::setvbuf(file_, nullptr, _IONBF, 0) == 0;
}

bool ReportFile::WriteBytes(const void* data, std::size_t size) {
    if (!file_) return false;
    return std::fwrite(data, 1, size, file_) == size && !std::ferror(file_);
}

bool ReportFile::Write(std::string_view utf8) {
    const std::u16string wide = platform::Utf8ToUtf16(utf8);
    std::string bytes;
    bytes.reserve(wide.size() * 2);
    // The low byte goes first for each code unit, giving little-endian order with no byte-order
    // mark, e.g. U+00E9 becomes E9 00.
    for (char16_t unit : wide) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return WriteBytes(bytes.data(), bytes.size());
}

bool ReportFile::WriteWidened(std::string_view utf8) {
    std::string text;
    text.reserve(utf8.size() + 8);
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // A lone LF becomes CR LF and an existing CR LF is kept, e.g. "a\nb\r\nc" gives
        // "a\r\nb\r\nc".
        if (utf8[i] == '\n' && (i == 0 || utf8[i - 1] != '\r')) text.push_back('\r');
        text.push_back(utf8[i]);
    }
    return Write(text);
}

std::optional<std::vector<uint8_t>> ReportFile::ReadBack() {
    // The flush comes first so that the size and the bytes include every write; any stdio failure
    // gives no result.
    if (!file_ || std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_END) != 0) return std::nullopt;
    const long size = std::ftell(file_);
    if (size < 0 || std::fseek(file_, 0, SEEK_SET) != 0) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    const bool read = std::fread(bytes.data(), 1, bytes.size(), file_) == bytes.size();
    // Appending goes on from the end whatever was read.
    if (std::fseek(file_, 0, SEEK_END) != 0 || !read) return std::nullopt;
    return bytes;
}

bool ReportFile::Close() {
    if (!file_) return true;
    // The file is closed even when the flush failed, and file_ is cleared either way, so a second
    // Close returns true.
    const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return flushed && closed;
}

}  // namespace care::desk
