// The test HTTP server (http_test_server.py) run as a child process over a
// fresh folder of files to serve, on a free port of 127.0.0.1.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace care::test {

class HttpTestServer {
public:
    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    // Puts a file to serve.
    void Put(std::string_view name, std::string_view content) const;
    // "http://127.0.0.1:<port>/<name>" plus the query, if any.
    std::string Url(std::string_view name, std::string_view query = {}) const;
    // Logged requests, "<path>\t<User-Agent>\t<Referer>" each.
    std::vector<std::string> Requests() const;
    const std::filesystem::path& Folder() const { return folder_; }

    // A port of 127.0.0.1 on which nothing listens.
    static int RefusedPort();

private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// Bytes 0, 1, 2, ... 255, 0, 1, ... of the given length.
std::string PatternBytes(std::size_t size);

// Hex SHA-256 of a file from the sha256sum tool.
std::string Sha256SumOf(const std::filesystem::path& file);

}  // namespace care::test
