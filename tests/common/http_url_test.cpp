#include <gtest/gtest.h>

#include "common/http_url.h"

namespace care {
namespace {

TEST(HttpUrl, AcceptsWebAddressesAndSplitsOffTheReferrer) {
    struct Case {
        const char* url;
        bool accepted;
        const char* referrer;
    } cases[] = {
        {"http://host/a/b.ini", true, "http://host/"},
        {"https://host:8443/a/b.ini", true, "https://host:8443/"},
        {"HTTPS://Host/x", true, "HTTPS://Host/"},
        {"http://host", true, "http://host"},
        {"http://", false, "http://"},
        {"http:///path", false, "http:///"},
        {"ftp://host/x", false, "ftp://host/x"},
        {"file:///etc/passwd", false, "file:///etc/passwd"},
        {"http://host/a b", false, "http://host/"},
        {"http://host/\r\nX-Injected: 1", false, "http://host/"},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsHttpUrl(c.url), c.accepted) << c.url;
        EXPECT_EQ(HttpReferrerOf(c.url), c.referrer) << c.url;
    }
}

}  // namespace
}  // namespace care
