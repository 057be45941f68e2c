// The IDENTIFY table: its shape, its telling rows, and its cells checked
// against hdparm's reading of the same IDENTIFY words from virtual drives.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "desk/decode/decode_blobs.h"
#include "desk/decode/identify_items.h"
#include "platform/storage/virtual/identify_data.h"

namespace care::desk {
namespace {

using Identify = std::array<uint8_t, 512>;

// The program's English strings, read from the source table.
const std::map<uint32_t, std::string>& SourceStrings() {
    // The table is filled once, on the first call, from lines of the form id, tab, text. Blank
    // lines, lines starting with '#' and lines without a tab are skipped, and a later line with
    // the same id replaces an earlier one. If the file cannot be opened the map stays empty, so
    // every lookup through Text reports a missing string.
    static const auto table = [] {
        std::map<uint32_t, std::string> t;
        std::ifstream in(std::string(CARE_SOURCE_DIR) + "/resources/strings/caredesk.txt");
        for (std::string line; std::getline(in, line);) {
            const auto tab = line.find('\t');
            if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
            t[static_cast<uint32_t>(std::stoul(line.substr(0, tab)))] = line.substr(tab + 1);
        }
        return t;
    }();
    return table;
}

std::string Text(uint32_t id) {
    const auto it = SourceStrings().find(id);
    // An unknown id yields "<missing N>", the prefix that the table-shape test looks for at
    // position 0 of each description.
    return it == SourceStrings().end() ? "<missing " + std::to_string(id) + ">" : it->second;
}

std::vector<IdentifyRow> AllRows(const Identify& identify) {
    std::vector<IdentifyRow> rows;
    // Rows come out in table order, so rows[i] belongs to kIdentifyItems[i]; RowOf and the word-47
    // check depend on this pairing.
    for (std::size_t i = 0; i < kIdentifyItemCount; ++i) rows.push_back(BuildIdentifyRow(i, identify, Text));
    return rows;
}

TEST(IdentifyTable, CoversEveryWordOnceWithItsBitsInside) {
    // Word rows, those with a nonzero wordCount, must start where the previous word row ended,
    // which makes the words run from 0 to 256 with no gap or overlap. Bit and explanation rows
    // attach to the last word of the row above, next - 1. Bit fields must step downward without
    // overlap: a row at bit 15 of width 1 sets low to 15, and a following 14:8 row sets it to 8.
    int words = 0, bits = 0, notes = 0;
    int next = 0;         // the word the next word row must start at
    int low = 16;         // bit rows descend below this
    for (const auto& item : kIdentifyItems) {
        EXPECT_NE(Text(item.description).rfind("<missing", 0), 0u) << "word " << item.word;
        if (item.wordCount) {
            ++words;
            EXPECT_EQ(int{item.word}, next);
            next = item.word + item.wordCount;
            low = 16;
        } else if (item.explanation) {
            ++notes;
            EXPECT_EQ(int{item.word}, next - 1) << "an explanation belongs to the word above";
        } else {
            ++bits;
            EXPECT_EQ(int{item.word}, next - 1) << "a bit row belongs to the word above";
            EXPECT_LT(item.highBit, low);
            // A field of bitCount bits with its top at highBit must not reach below bit 0.
            EXPECT_GE(item.highBit + 1, item.bitCount);
            EXPECT_GE(item.bitCount, 1);
            low = item.highBit - item.bitCount + 1;
        }
    }
    // These counts pin the table at 429 items: 104 word rows, 318 bit rows and 7 explanation rows.
    EXPECT_EQ(next, 256);
    EXPECT_EQ(words, 104);
    EXPECT_EQ(bits, 318);
    EXPECT_EQ(notes, 7);
}

TEST(IdentifyTable, IsWhatItsGeneratorWritesWithTheStringsItNames) {
    // Running the generator must reproduce the checked-in include file byte for byte. Its
    // "strings" mode prints id-tab-text lines, and each must match the source string table. A line
    // without a tab stops the test.
    const std::string tool = std::string(CARE_SOURCE_DIR) + "/tools/make_identify_items.py";
    const auto table = care::test::RunTool({"python3", tool});
    ASSERT_EQ(table.status, 0);
    std::ifstream in(std::string(CARE_SOURCE_DIR) + "/desk/decode/identify_table.inc");
    EXPECT_EQ(table.out, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    const auto strings = care::test::RunTool({"python3", tool, "strings"});
    std::istringstream lines(strings.out);
    for (std::string line; std::getline(lines, line);) {
        const auto tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        EXPECT_EQ(Text(static_cast<uint32_t>(std::stoul(line.substr(0, tab)))), line.substr(tab + 1));
    }
}

TEST(IdentifyTable, HoldsTheTellingRows) {
    // Fields follow the table's member order: word, wordCount, highBit, bitCount, explanation,
    // msWordFirst, ataString. A row counts as found only if a single item matches every field,
    // including its English description.
    struct Telling {
        int word, count, high, bits, explanation, msFirst, string;
        const char* description;
    } rows[] = {
        {0, 1, 0, 0, 0, 0, 0, "General configuration"},
        {0, 0, 15, 1, 0, 0, 0, "0 = ATA device"},
        {10, 10, 0, 0, 0, 0, 1, "Serial number"},
        {23, 4, 0, 0, 0, 0, 1, "Firmware revision"},
        {27, 20, 0, 0, 0, 0, 1, "Model number"},
        {47, 0, 0, 0, 1, 0, 0,
         "01h-10h = Maximum number of logical sectors that can be transferred per interrupt on READ/WRITE MULTIPLE "
         "commands"},
        {60, 2, 0, 0, 0, 1, 0, "Total number of user addressable logical sectors for 28-bit commands"},
        {69, 0, 7, 1, 0, 0, 0, "Reserved for IEEE 1667"},
        {100, 4, 0, 0, 0, 1, 0, "Number of User Addressable Logical Sectors"},
        {105, 1, 0, 0, 0, 0, 0, "Maximum number of 512-byte blocks per DATA SET MANAGEMENT command"},
        {255, 0, 15, 8, 0, 0, 0, "Checksum"},
    };
    for (const auto& t : rows) {
        const bool found = std::any_of(kIdentifyItems.begin(), kIdentifyItems.end(), [&](const _IDENTIFY_ITEM& i) {
            return i.word == t.word && i.wordCount == t.count && i.highBit == t.high && i.bitCount == t.bits &&
                   i.explanation == t.explanation && i.msWordFirst == t.msFirst && i.ataString == t.string &&
                   Text(i.description) == t.description;
        });
        EXPECT_TRUE(found) << t.word << " " << t.description;
    }
    const std::pair<uint32_t, const char*> generic[] = {
        {2340, "Obsolete"}, {2341, "Retired"}, {2342, "Reserved"}, {2343, "Shall be set to one"},
        {2344, "Shall be cleared to zero"}};
    for (const auto& [id, text] : generic) EXPECT_EQ(Text(id), text);
}

void PutWord(Identify& id, int word, uint16_t value) {
    // The low byte goes first, so 0x0040 in word 0 sets id[0] to 0x40 and id[1] to 0.
    id[2 * word] = static_cast<uint8_t>(value);
    id[2 * word + 1] = static_cast<uint8_t>(value >> 8);
}

// The row of a word, or of a bit field of it.
const IdentifyRow& RowOf(const std::vector<IdentifyRow>& rows, int word, int bit = -1) {
    // A negative bit selects the word row; otherwise it selects the bit row whose highBit equals
    // bit. Explanation rows are skipped, and the first match wins.
    std::size_t i = 0;
    for (; i < kIdentifyItemCount; ++i) {
        const auto& item = kIdentifyItems[i];
        if (item.word != word || item.explanation) continue;
        if (bit < 0 ? item.wordCount != 0 : (item.wordCount == 0 && item.highBit == bit)) break;
    }
    static const IdentifyRow none{"<none>", "", "", ""};
    return i < kIdentifyItemCount ? rows[i] : none;
}

TEST(IdentifyRows, CellsFollowTheFieldKinds) {
    Identify id{};
    // The literal is split after \x01 so that C is not read as part of the hex escape. Writing to
    // index i ^ 1 swaps each pair of characters within its word. The row still reads "AB C  DE" in
    // order, so the high byte of each word is shown first.
    const char model[] = "AB\x01" "C\x7F\x80" "DE";   // control, DEL and high bytes become blanks
    for (std::size_t i = 0; i + 1 < sizeof model; ++i) id[54 + (i ^ 1)] = static_cast<uint8_t>(model[i]);
    // Words 31 to 46 hold only blanks, and none of them appears in the expected cell, so trailing
    // blanks are dropped.
    for (int w = 31; w <= 46; ++w) PutWord(id, w, 0x2020);
    PutWord(id, 0, 0x0040);
    // The two-word fields have msWordFirst set, so word 61 is shown before word 60, giving
    // 12345678; words 103 down to 100 give 1111222233334444 in the same way.
    PutWord(id, 60, 0x5678);
    PutWord(id, 61, 0x1234);
    PutWord(id, 100, 0x4444);
    PutWord(id, 101, 0x3333);
    PutWord(id, 102, 0x2222);
    PutWord(id, 103, 0x1111);
    // Bits 3:0 of 0x6003 are 3 and bits 11:0 of 0x5ABC are ABC. The 7-bit field 14:8 of 0x0040
    // shows as the two digits 00, and bit rows are indented by three blanks.
    PutWord(id, 106, 0x6003);
    PutWord(id, 108, 0x5ABC);
    PutWord(id, 255, 0xA5C3);
    const auto rows = AllRows(id);

    struct Case {
        int word, bit;
        IdentifyRow row;
    } cases[] = {
        {0, -1, {"0", "", "General configuration", "0040"}},
        {0, 15, {"", "15", "   0 = ATA device", "0"}},
        {0, 14, {"", "14:8", "   Retired", "00"}},
        {27, -1, {"27-46", "", "Model number", "\"AB C  DE\""}},
        {10, -1, {"10-19", "", "Serial number", "\"\""}},
        {60, -1, {"60-61", "", "Total number of user addressable logical sectors for 28-bit commands", "12345678"}},
        {100, -1, {"100-103", "", "Number of User Addressable Logical Sectors", "1111222233334444"}},
        {106, 3, {"", "3:0", "   2^X logical sectors per physical sector", "3"}},
        {108, 11, {"", "11:0", "   IEEE OUI (23:12)", "ABC"}},
        {255, -1, {"255", "", "Integrity word", "A5C3"}},   // one word, whatever its word order
        {255, 15, {"", "15:8", "   Checksum", "A5"}},
    };
    for (const auto& c : cases) {
        const IdentifyRow& r = RowOf(rows, c.word, c.bit);
        EXPECT_EQ(std::tie(r.word, r.bit, r.description, r.value),
                  std::tie(c.row.word, c.row.bit, c.row.description, c.row.value))
            << "word " << c.word << " bit " << c.bit << ": " << r.word << "|" << r.bit << "|" << r.description << "|"
            << r.value;
    }
    // The explanatory rows of word 47 show neither a bit nor a value.
    for (std::size_t i = 0; i < kIdentifyItemCount; ++i) {
        if (kIdentifyItems[i].word != 47 || !kIdentifyItems[i].explanation) continue;
        EXPECT_EQ(rows[i].bit, "");
        EXPECT_EQ(rows[i].value, "");
        EXPECT_EQ(rows[i].description.rfind("   ", 0), 0u);
    }
}

TEST(IdentifyRows, VersionWordsThatReportNothingShowNoVersion) {
    // Both an all-zero and an all-ones word 80 or 222 leave the version bit rows empty, while the
    // word row still shows its hex value.
    for (uint16_t unreported : {uint16_t{0x0000}, uint16_t{0xFFFF}}) {
        Identify id{};
        PutWord(id, 80, unreported);
        PutWord(id, 222, unreported);
        const auto rows = AllRows(id);
        for (int bit : {11, 10, 5}) EXPECT_EQ(RowOf(rows, 80, bit).value, "") << unreported << " bit " << bit;
        for (int bit : {15, 5, 0}) EXPECT_EQ(RowOf(rows, 222, bit).value, "") << unreported << " bit " << bit;
        EXPECT_NE(RowOf(rows, 80).value, "");   // the word itself is still shown
    }
}

// What hdparm reads from the same IDENTIFY words.
std::string Hdparm(const Identify& id) {
    test::TempFolder folder;
    std::ostringstream words;
    // Each word is written as four hex digits, eight to a line. The buffer holds the four digits,
    // the separator and the terminating NUL.
    for (int w = 0; w < 256; ++w) {
        char text[8];
        std::snprintf(text, sizeof text, "%04x%c", id[2 * w] | (id[2 * w + 1] << 8), w % 8 == 7 ? '\n' : ' ');
        words << text;
    }
    const auto file = folder.Path() / "identify.txt";
    std::ofstream(file) << words.str();
    // The file path reaches the shell as $1 rather than inside the script text, so its characters
    // are never parsed as shell syntax. The folder, and with it the file, is removed only after
    // hdparm has run.
    return care::test::RunTool({"sh", "-c", "exec hdparm --Istdin < \"$1\"", "sh", file.string()}).out;
}

std::string Field(const std::string& report, const std::string& label) {
    std::smatch m;
    // The label is pasted into the pattern unescaped, which works because every label used is
    // letters and blanks. The lazy capture with the trailing blank class leaves off blanks at the
    // end of the line. A missing label gives "<no label>", which no cell equals.
    const std::regex re(label + R"(:[ \t]*([^\n]*?)[ \t]*\n)");
    return std::regex_search(report, m, re) ? m[1].str() : "<no " + label + ">";
}

std::string Unquoted(const std::string& cell) {
    // Only the first and last characters are removed, and only when the cell starts with a quote,
    // so a quote inside the model text survives.
    return cell.size() >= 2 && cell.front() == '"' ? cell.substr(1, cell.size() - 2) : cell;
}

// Bits of `word` whose one-bit rows read 1, highest first, among `bits`.
std::vector<int> SetBits(const std::vector<IdentifyRow>& rows, int word, std::initializer_list<int> bits) {
    std::vector<int> set;
    // The order of bits is the caller's, so passing them highest first matches the order hdparm
    // lists them in.
    for (int b : bits)
        if (RowOf(rows, word, b).value == "1") set.push_back(b);
    return set;
}

TEST(IdentifyRows, AgreeWithHdparmOnVirtualDrives) {
    if (!care::test::HaveTool("hdparm")) GTEST_SKIP() << "hdparm is not installed";
    const char* drives[] = {
        "Model=Care, \"Quoted\" SSD\nSerial=SER123\nFirmware=FW1.0\nCapacityBytes=1000000000\n",
        "Model=  Leading Blanks Drive 960GB\nSerial=   S1\nFirmware=ABCDEFGH\nCapacityBytes=300000000000\n",
        "Flavour=SataHdd\nModel=Care Spinning Disk\nSerial=HDD00042\nFirmware=HD01\nSectors=268435455\n",
    };
    for (const char* keys : drives) {
        SCOPED_TRACE(keys);
        const auto config = test::VirtualDrive(keys);
        const Identify id = platform::vdrive::BuildIdentifyData(config, platform::vdrive::InitialState(config, 0));
        const std::string report = Hdparm(id);
        // A report without "Model Number" means hdparm did not decode the words, so the field
        // comparisons would only compare "<no ...>" texts.
        ASSERT_NE(report.find("Model Number"), std::string::npos) << report;
        const auto rows = AllRows(id);

        EXPECT_EQ(Unquoted(RowOf(rows, 27).value), Field(report, "Model Number"));
        EXPECT_EQ(Unquoted(RowOf(rows, 10).value), Field(report, "Serial Number"));
        EXPECT_EQ(Unquoted(RowOf(rows, 23).value), Field(report, "Firmware Revision"));
        // The row values are hex while hdparm prints decimal, so both are turned into numbers
        // before comparing.
        EXPECT_EQ(std::stoull(RowOf(rows, 60).value, nullptr, 16),
                  std::stoull(Field(report, "LBA    user addressable sectors")));
        EXPECT_EQ(std::stoull(RowOf(rows, 100).value, nullptr, 16),
                  std::stoull(Field(report, "LBA48  user addressable sectors")));

        // "Supported: 11 10 9 ..." names the set bits of word 80.
        std::vector<int> supported;
        std::istringstream list(Field(report, "Supported"));
        for (int v; list >> v;) supported.push_back(v);
        EXPECT_EQ(SetBits(rows, 80, {11, 10, 9, 8, 7, 6, 5}), supported);

        // "Transport: Serial, ATA8-AST, SATA 1.0a, ..." names word 222.
        const std::string transport = Field(report, "Transport");
        EXPECT_EQ(RowOf(rows, 222, 15).value == "1", transport.rfind("Serial", 0) == 0);
        // hdparm names the versions up to SATA 3.0 (bit 5).
        const char* names[] = {"ATA8-AST", "SATA 1.0a", "SATA II Extensions", "SATA Rev 2.5", "SATA Rev 2.6",
                               "SATA Rev 3.0"};
        std::vector<int> named;
        // Walking from bit 5 down builds the named list highest first, the same order SetBits
        // returns.
        for (int b = 5; b >= 0; --b)
            if (transport.find(names[b]) != std::string::npos) named.push_back(b);
        EXPECT_EQ(SetBits(rows, 222, {5, 4, 3, 2, 1, 0}), named);
        // At least one version must be named, so the equality above cannot pass on two empty
        // lists.
        EXPECT_FALSE(named.empty());
    }
}

}  // namespace
}  // namespace care::desk
