// Web addresses the update machinery accepts, and the referrer it sends.
#pragma once

#include <string>
#include <string_view>

namespace care {

// True for http:// and https:// addresses (scheme without regard to case)
// with a host and no blanks or control characters.
bool IsHttpUrl(std::string_view url);

// The address up to and including the '/' that starts the object path
// ("http://host/"), sent as the referrer; the whole address when it has
// no path.
std::string HttpReferrerOf(std::string_view url);

}  // namespace care
