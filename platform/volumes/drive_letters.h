// Drive letters of volumes. Letters C: to Z: go to volumes in their stable
// order and are remembered in the machine hive (value "X:" = volume id under
// kDriveLetterKey), so a volume gets its letter back when it returns and a
// letter stays reserved while its volume is away. A: and B: are never given.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace care::platform {

inline constexpr char kDriveLetterKey[] = "SYSTEM\\CareVolumes";
inline constexpr int kFirstDriveLetter = 2;   // C:
inline constexpr int kLetterCount = 26;

// Remembered volume id per letter index (0 = A); empty = free.
using DriveLetterTable = std::array<std::string, kLetterCount>;

struct LetterAssignment {
    std::vector<char> letters;   // per id: 'C'..'Z', or 0 when every letter is in use
    std::vector<int> changed;    // letter indexes whose remembered id changed
};

// Gives each present volume id (in order) a letter: the one remembered for
// it; else the first letter from C: that nothing remembers; else, when every
// letter is remembered, the first one whose volume is absent (that volume
// loses its claim). Updates `table` accordingly. Pure: no I/O.
// `previous`, when given, holds per id the name it was remembered under
// before (the disk's path and offset): a letter remembered under it passes
// to the new id.
LetterAssignment AssignDriveLetters(const std::vector<std::string>& ids, DriveLetterTable& table,
                                    const std::vector<std::string>* previous = nullptr);

// The remembered letters from the machine hive (A: and B: entries ignored).
DriveLetterTable ReadDriveLetterTable();

// Assigns letters to the present volume ids and remembers new assignments.
// When another process claimed the same letter meanwhile, the assignment is
// made again from what the hive then says.
std::vector<char> GiveDriveLetters(const std::vector<std::string>& ids,
                                   const std::vector<std::string>* previous = nullptr);

}  // namespace care::platform
