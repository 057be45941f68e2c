// Short numeric cells ("%02X", "%d-%d", ...) formatted with snprintf. The
// formats are the program's own constants, never texts from a file.
#pragma once

#include <cstdio>
#include <string>

namespace care::desk {

template <class... Args>
std::string Printf(const char* format, Args... args) {
    char text[64];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

}  // namespace care::desk
