/*
 * Starts http_test_server.py under python3 as a child process that serves a fresh temporary
 * folder, and gives the tests helpers around it. The constructor creates the folder with mkdtemp,
 * spawns the script with its stdout on a pipe, and takes the first line the script prints as the
 * port. The destructor terminates and reaps the child, then deletes the folder. Put, Url and
 * Requests all work through that folder and port; Requests reads the requests.log file in it.
 * PatternBytes and Sha256SumOf build and check the content being served.
 */
#include "http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace care::test {

HttpTestServer::HttpTestServer() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "carehttp.XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so tmpl then holds the path of the folder it created.
    if (!mkdtemp(tmpl.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    folder_ = tmpl;
    int out[2];
    if (pipe(out) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the pipe's write end, and the child closes its copy of the read
    // end.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string script = std::string(CARE_SOURCE_DIR) + "/tests/desk/shell/http_test_server.py";
    const std::string folder = folder_.string();
    char* argv[] = {const_cast<char*>("python3"), const_cast<char*>(script.c_str()),
                    const_cast<char*>(folder.c_str()), nullptr};
    const int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end, so the read loop below gets end-of-file if the child exits
    // without printing a line.
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        throw std::system_error(rc, std::generic_category(), "python3");
    }
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    // atoi yields 0 for an empty or non-numeric line, which the check below rejects.
    port_ = atoi(line.c_str());
    if (port_ <= 0) throw std::runtime_error("test HTTP server did not start");
}

HttpTestServer::~HttpTestServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status;
        waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

void HttpTestServer::Put(std::string_view name, std::string_view content) const {
    std::ofstream(folder_ / name, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string HttpTestServer::Url(std::string_view name, std::string_view query) const {
    std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/" + std::string(name);
    if (!query.empty()) url += "?" + std::string(query);
    return url;
}

std::vector<std::string> HttpTestServer::Requests() const {
    std::vector<std::string> lines;
    std::ifstream in(folder_ / "requests.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

int HttpTestServer::RefusedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // sin_port is left 0, so bind picks a free port, which getsockname then reports.
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);   // bound but never listening: connections are refused
    return ntohs(addr.sin_port);
}

std::string PatternBytes(std::size_t size) {
    std::string s(size, '\0');
    // Byte i is i modulo 256; for example, byte 300 is 44.
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i & 0xFF);
    return s;
}

std::string Sha256SumOf(const std::filesystem::path& file) {
    const std::string command = "sha256sum '" + file.string() + "'";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return {};
    // Only the 64 hex characters of the digest, the first field of sha256sum's output, are kept. A
    // failed popen gives an empty string.
    char buf[65] = {};
    const size_t n = fread(buf, 1, 64, p);
    pclose(p);
    return std::string(buf, n);
}

}  // namespace care::test
