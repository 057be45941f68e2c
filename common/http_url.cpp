#include "common/http_url.h"

#include "platform/settings/text.h"

namespace care {

namespace {

// Length of the scheme prefix ("http://" or "https://"), 0 for others.
std::size_t SchemeLength(std::string_view url) {
    for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")})
        if (url.size() >= scheme.size() && platform::EqualsNoCase(url.substr(0, scheme.size()), scheme))
            return scheme.size();
    return 0;
}

}  // namespace

bool IsHttpUrl(std::string_view url) {
    const std::size_t start = SchemeLength(url);
    if (start == 0 || start >= url.size() || url[start] == '/') return false;
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    return true;
}

std::string HttpReferrerOf(std::string_view url) {
    const std::size_t start = SchemeLength(url);
    const std::size_t slash = url.find('/', start);
    if (start == 0 || slash == std::string_view::npos) return std::string(url);
    return std::string(url.substr(0, slash + 1));
}

}  // namespace care
