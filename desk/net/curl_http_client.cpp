/*
 * Fetches an HTTP or HTTPS address with libcurl and streams it to an HttpReceiver. Get configures
 * one easy handle with redirects, time-outs and no-cache requests. The three callbacks share a
 * Transfer record: OnHeader announces the final successful response through OnHead, OnWrite passes
 * body chunks only after that, and OnProgress polls KeepGoing. After the transfer, the flags set
 * in Transfer take precedence over libcurl's result code when choosing the HttpError.
 */
#include "desk/net/curl_http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>

#include "common/http_url.h"

namespace care::desk {

namespace {

constexpr long kConnectTimeoutMs = 30000;
// Receive time-out: less than one byte per second for 30 s ends the transfer.
constexpr long kStallSeconds = 30;
constexpr long kMaxRedirects = 5;

// Per-call state that the callbacks reach through their user pointers. headSent gates the body,
// while stopped and badStatus record why a callback ended the transfer.
struct Transfer {
    CURL* curl = nullptr;
    HttpReceiver* receiver = nullptr;
    bool headSent = false;
    bool stopped = false;
    bool badStatus = false;
};

// Called per header line; the empty line ends one response's headers. Only
// the final 2xx response reaches the receiver.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const std::string_view line(data, n);
    // Only the blank line that ends a header block is acted on, since the status code of that
    // response is known by then.
    if (line != "\r\n" && line != "\n") return n;
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 300 && status < 400) return n;   // a redirect: the next response follows
    if (status < 200) return n;                    // interim answer
    // Redirects and interim answers have already returned, so this catches 400 and up. Returning
    // fewer bytes than were passed makes libcurl abort.
    if (status >= 300) {
        t->badStatus = true;
        return 0;
    }
    curl_off_t length = -1;
    // A length libcurl does not know stays -1 and reaches OnHead as nullopt.
    curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    t->headSent = true;
    if (!t->receiver->OnHead(length >= 0 ? std::optional<uint64_t>(length) : std::nullopt)) {
        t->stopped = true;
        return 0;
    }
    return n;
}

size_t OnWrite(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // Body bytes that arrive before the final head are refused, which aborts the transfer.
    if (!t->headSent) return 0;
    if (!t->receiver->OnBody({reinterpret_cast<const std::byte*>(data), n}) || !t->receiver->KeepGoing()) {
        t->stopped = true;
        return 0;
    }
    return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    // A non-zero return makes libcurl abort the transfer.
    if (t->receiver->KeepGoing()) return 0;
    t->stopped = true;
    return 1;
}

}  // namespace

CurlHttpClient::CurlHttpClient() {
    // libcurl's global init runs once per process, however many clients are created.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpError CurlHttpClient::Get(std::string_view url, const HttpOptions& options, HttpReceiver& receiver) {
    if (!IsHttpUrl(url)) return HttpError::BadUrl;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return HttpError::Setup;
    // t lives on this stack frame through curl_easy_perform, the only time the callbacks use it.
    Transfer t{curl.get(), &receiver};
    // The view is copied into a string to give libcurl a terminated URL.
    const std::string address(url);
    CURL* c = curl.get();
    bool ok = curl_easy_setopt(c, CURLOPT_URL, address.c_str()) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_USERAGENT, options.userAgent.c_str()) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_REFERER, options.referrer.c_str()) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallSeconds) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              // Always fetch afresh, never from a cache on the way.
              curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_HEADERDATA, &t) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnWrite) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_WRITEDATA, &t) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    // The header list must outlive curl_easy_perform; headerList frees it when Get returns.
    curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, &curl_slist_free_all);
    ok = ok && headers && curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers) == CURLE_OK;
    if (!ok) return HttpError::Setup;

    const CURLcode rc = curl_easy_perform(c);
    // The callbacks' flags are checked first, because an abort they cause comes back from libcurl
    // as a generic error that would otherwise read as Transfer.
    if (t.stopped) return HttpError::Stopped;
    if (t.badStatus) return HttpError::Status;
    switch (rc) {
    case CURLE_OK:
        // Success without a final head, meaning no 2xx header block was seen, counts as a failed
        // transfer.
        return t.headSent ? HttpError::None : HttpError::Transfer;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
        return HttpError::Connect;
    case CURLE_OPERATION_TIMEDOUT:
        // A time-out before any head is a connection failure; after the head, it is a stalled
        // transfer.
        return t.headSent ? HttpError::Transfer : HttpError::Connect;
    default:
        return HttpError::Transfer;
    }
}

}  // namespace care::desk
