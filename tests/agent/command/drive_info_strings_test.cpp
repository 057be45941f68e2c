// The IDENTIFY text copy behind the record's model, serial and firmware and
// behind the supported-drive lookup texts.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "common/identify_strings.h"

namespace care::test {
namespace {

// IDENTIFY bytes holding `text` at `offset` as ATA stores it (first character of each word in its high byte).
std::vector<uint8_t> AtaField(const std::string& text, std::size_t offset, std::size_t size = 512) {
    std::vector<uint8_t> data(size, 0);
    for (std::size_t i = 0; i < text.size(); ++i) data[offset + (i ^ 1)] = static_cast<uint8_t>(text[i]);
    return data;
}

TEST(IdentifyStrings, CopyRules) {
    struct Row {
        const char* name;
        std::string stored;     // the characters in the field, in reading order
        std::size_t count;      // characters copied
        std::size_t destination;
        bool trim;
        std::string expected;   // destination contents, NULs included
    };
    const Row rows[] = {
        {"words are swapped", "ABCDEFGH", 8, 9, false, std::string("ABCDEFGH\0", 9)},
        {"untrimmed keeps the blanks", "  AB CD   ", 10, 11, false, std::string("  AB CD   \0", 11)},
        {"trim skips leading and drops trailing blanks", "  AB CD   ", 10, 11, true,
         std::string("AB CD\0\0\0\0\0\0", 11)},
        {"all blanks trims to nothing", "        ", 8, 9, true, std::string(9, '\0')},
        {"trimmed text ends at its first NUL", std::string("AB \0CD  ", 8), 8, 9, true,
         std::string("AB\0\0\0\0\0\0\0", 9)},
        {"a destination as long as the field is not terminated", "ABCDEFGH", 8, 8, false, "ABCDEFGH"},
        {"a short destination takes the first characters", "ABCDEFGH", 8, 4, false, "ABCD"},
        {"skipped blanks shorten the copy", "  ABCDEF", 8, 4, true, std::string("AB\0\0", 4)},
        {"an odd count copies the first character of the last word", "ABCDEFGH", 5, 9, false,
         std::string("ABCDE\0\0\0\0", 9)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto identify = AtaField(row.stored, 46);
        std::vector<char> destination(row.destination, 'x');
        CopyAtaString(identify, destination, 46, row.count, row.trim);
        EXPECT_EQ(std::string(destination.begin(), destination.end()), row.expected);
    }
}

TEST(IdentifyStrings, NeverReadsPastTheData) {
    // A field that runs past the end of what was read is cut there.
    const auto identify = AtaField("ABCDEF", 506);
    std::array<char, 41> model;
    CopyAtaString(identify, model, 506, 40, false);
    EXPECT_STREQ(model.data(), "ABCDEF");
    CopyAtaString(identify, model, 600, 40, false);
    EXPECT_STREQ(model.data(), "");
}

}  // namespace
}  // namespace care::test
