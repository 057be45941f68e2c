// The HTTP transfer used by the update machinery, as an interface so the
// callers do not depend on one library and tests can hand in their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace care {

struct HttpOptions {
    std::string userAgent;
    std::string referrer;
};

// Receives one response. Every method may return false to stop the
// transfer; it then ends with HttpError::Stopped.
class HttpReceiver {
public:
    virtual ~HttpReceiver() = default;
    // Once, when the headers of the final (non-redirect) 2xx response have
    // arrived; contentLength is empty when the server sent none.
    virtual bool OnHead(std::optional<uint64_t> contentLength) = 0;
    virtual bool OnBody(std::span<const std::byte> data) = 0;
    // Asked while the transfer waits for data, so a stop needs no data.
    virtual bool KeepGoing() { return true; }
};

enum class HttpError {
    None,
    BadUrl,     // not an http:// or https:// address
    Setup,      // the transfer could not be prepared
    Connect,    // name lookup, connection or TLS failed, or it timed out
    Status,     // the server answered with a status other than 2xx
    Transfer,   // the body broke off or was malformed
    Stopped,    // the receiver asked to stop
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // GET `url`. Connection time-out and receive time-out are 30 s each.
    virtual HttpError Get(std::string_view url, const HttpOptions& options, HttpReceiver& receiver) = 0;
};

}  // namespace care
