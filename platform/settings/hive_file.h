// One registry hive in memory and its text form, which is the whole file:
//
//   [SOFTWARE\Company\App]
//   "Name"=sz:"text with \"quotes\", \\ and \n escaped"
//   "Count"=dword:0000001f
//   "Blob"=hex:01,02,ff
//   "List"=multi:"one","two"
//
// Key lines hold the path with '\' between the names; a byte of a name that
// could not stand as itself ('%', '[', ']', '\', control characters) is written
// as %XX. Value names and strings are C-style quoted. Any name and any data
// read back exactly as written. Names compare case-insensitively (ASCII).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/settings/registry.h"

namespace care::platform {

using KeyPath = std::vector<std::string>;

// Splits "A\B\C" into its names; nullopt for an empty path or an empty name.
std::optional<KeyPath> SplitKeyPath(std::string_view path);

struct HiveKey {
    KeyPath path;                                          // names as first written
    std::vector<std::pair<std::string, RegValue>> values;  // stored order

    const RegValue* FindValue(std::string_view name) const;
    // Replaces the value of that name in place, or appends it.
    void SetValue(std::string_view name, const RegValue& value);
    bool RemoveValue(std::string_view name);
};

class HiveDocument {
public:
    // nullopt when the text is not a well-formed hive.
    static std::optional<HiveDocument> Parse(std::string_view text);
    std::string Serialize() const;

    const HiveKey* FindKey(const KeyPath& path) const;
    HiveKey* FindKey(const KeyPath& path);
    // The key, created with any missing parents.
    HiveKey& CreateKey(const KeyPath& path);
    // A key exists when it or anything below it is stored.
    bool KeyExists(const KeyPath& path) const;
    // Removes the key and everything below it; false when it does not exist.
    bool DeleteTree(const KeyPath& path);
    // Removes the key only when no key is stored below it; false otherwise.
    bool DeleteLeafKey(const KeyPath& path);

private:
    std::vector<HiveKey> keys_;  // file order
};

}  // namespace care::platform
