// HttpClient on libcurl: http and https only (redirects included), 30 s to
// connect, and a transfer that stalls for 30 s fails.
#pragma once

#include "common/http_client.h"

namespace care::desk {

class CurlHttpClient : public HttpClient {
public:
    CurlHttpClient();
    HttpError Get(std::string_view url, const HttpOptions& options, HttpReceiver& receiver) override;
};

}  // namespace care::desk
