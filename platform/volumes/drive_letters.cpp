#include "platform/volumes/drive_letters.h"

#include <algorithm>
#include <cctype>

#include "platform/settings/registry.h"

namespace care::platform {

namespace {

constexpr int kClaimAttempts = 3;

std::string ValueName(int index) { return std::string(1, static_cast<char>('A' + index)) + ":"; }

}  // namespace

LetterAssignment AssignDriveLetters(const std::vector<std::string>& ids, DriveLetterTable& table,
                                    const std::vector<std::string>* previous) {
    LetterAssignment result;
    result.letters.assign(ids.size(), 0);
    std::array<bool, kLetterCount> present{};  // letters given to a present volume

    // A letter remembered under the volume's former name is renamed to its id.
    for (std::size_t i = 0; previous && i < ids.size() && i < previous->size(); ++i) {
        const std::string& old = (*previous)[i];
        if (ids[i].empty() || old.empty() || old == ids[i]) continue;
        if (std::find(table.begin(), table.end(), ids[i]) != table.end()) continue;
        for (int k = kFirstDriveLetter; k < kLetterCount; ++k) {
            if (table[k] == old) {
                table[k] = ids[i];
                result.changed.push_back(k);
                break;
            }
        }
    }

    // Remembered letters first, so a returning volume never loses its letter
    // to a newcomer listed before it.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        for (int k = kFirstDriveLetter; k < kLetterCount; ++k) {
            if (!present[k] && !ids[i].empty() && table[k] == ids[i]) {
                present[k] = true;
                result.letters[i] = static_cast<char>('A' + k);
                break;
            }
        }
    }
    auto take = [&](std::size_t i, int k) {
        present[k] = true;
        result.letters[i] = static_cast<char>('A' + k);
        if (table[k] != ids[i]) {
            table[k] = ids[i];
            result.changed.push_back(k);
        }
    };
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (result.letters[i] != 0) continue;
        int k = kFirstDriveLetter;
        while (k < kLetterCount && !table[k].empty()) ++k;
        if (k == kLetterCount) {
            k = kFirstDriveLetter;
            while (k < kLetterCount && present[k]) ++k;
        }
        if (k < kLetterCount) take(i, k);
    }
    return result;
}

DriveLetterTable ReadDriveLetterTable() {
    // One reading of the hive for all letters; names compare as the
    // registry compares them, without regard to case.
    DriveLetterTable table;
    for (const auto& [name, value] : RegKeyValues(Hive::LocalMachine, kDriveLetterKey)) {
        if (name.size() != 2 || name[1] != ':' || value.type != RegType::Sz) continue;
        const int k = std::toupper(static_cast<unsigned char>(name[0])) - 'A';
        if (k >= kFirstDriveLetter && k < kLetterCount && table[k].empty()) table[k] = value.text;
    }
    return table;
}

std::vector<char> GiveDriveLetters(const std::vector<std::string>& ids, const std::vector<std::string>* previous) {
    LetterAssignment a;
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
        DriveLetterTable table = ReadDriveLetterTable();
        a = AssignDriveLetters(ids, table, previous);
        if (a.changed.empty()) break;
        for (int k : a.changed) RegSet(Hive::LocalMachine, kDriveLetterKey, ValueName(k), RegValue::Sz(table[k]));
        // Two processes that met a new volume at once may both have written
        // the same letter; whoever's value stands keeps it.
        const DriveLetterTable stored = ReadDriveLetterTable();
        const bool kept = std::all_of(a.changed.begin(), a.changed.end(), [&](int k) { return stored[k] == table[k]; });
        if (kept) break;
    }
    return a.letters;
}

}  // namespace care::platform
