// The two registry hives: HKEY_LOCAL_MACHINE (machine-wide, writable by root
// and the admin group) and HKEY_CURRENT_USER. Key paths are data (backslash
// separated, case-insensitive); each hive is one human-readable text file
// read and written whole under a file lock and replaced atomically.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace care::platform {

enum class Hive { LocalMachine, CurrentUser };

enum class RegType : uint32_t { Sz = 1, Binary = 3, Dword = 4, MultiSz = 7 };

struct RegValue {
    RegType type = RegType::Sz;
    std::string text;                  // Sz (UTF-8)
    uint32_t dword = 0;                // Dword
    std::vector<uint8_t> bytes;        // Binary
    std::vector<std::string> strings;  // MultiSz

    static RegValue Sz(std::string s);
    static RegValue Dword(uint32_t v);
    static RegValue Binary(std::vector<uint8_t> b);
    static RegValue MultiSz(std::vector<std::string> v);
};

enum class RegResult { Ok, NotFound, AccessDenied, Failed };

// Reads a value; NotFound when the key or value is missing.
RegResult RegQuery(Hive hive, std::string_view keyPath, std::string_view valueName, RegValue& out);
// Writes a value, creating the key and its parents.
RegResult RegSet(Hive hive, std::string_view keyPath, std::string_view valueName, const RegValue& value);
RegResult RegDeleteValue(Hive hive, std::string_view keyPath, std::string_view valueName);
// Deletes a key with everything below it.
RegResult RegDeleteTree(Hive hive, std::string_view keyPath);
// Deletes a key with its values only when no key is left below it
// (NotFound when it is missing, Failed when it still has subkeys).
RegResult RegDeleteKey(Hive hive, std::string_view keyPath);
bool RegKeyExists(Hive hive, std::string_view keyPath);
// Value names of a key in stored order.
std::vector<std::string> RegValueNames(Hive hive, std::string_view keyPath);
// Names and values of a key in stored order, from one reading of the hive.
std::vector<std::pair<std::string, RegValue>> RegKeyValues(Hive hive, std::string_view keyPath);

}  // namespace care::platform
