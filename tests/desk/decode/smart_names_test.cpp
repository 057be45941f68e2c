// SMART attribute names and rows: the name lists of the drive-list settings
// file as decode_blobs.py encodes them, and the rows of SMART data pages,
// crafted here and answered by a virtual drive.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "desk/decode/smart_name_list.h"
#include "desk/decode/smart_rows.h"
#include "desk/decode/decode_blobs.h"
#include "platform/storage/virtual/smart_data.h"

namespace care::desk {
namespace {

// One flattened name-table record (id, hide flag and decoded name) that the tests can compare with
// == and print in failure messages.
struct Named {
    int id;
    int hide;
    std::string name;
};

// Copies each record's id and hide flag, and its name as SmartName decodes it, so a whole table
// can be checked in one EXPECT_EQ in table order.
std::vector<Named> Names(const SmartNameTable& table) {
    std::vector<Named> out;
    for (const auto& r : table) out.push_back({r.id, r.hide, SmartName(r)});
    return out;
}

bool operator==(const Named& a, const Named& b) { return a.id == b.id && a.hide == b.hide && a.name == b.name; }

// The crafted drive-list settings file in the decode blob directory, which every test except the
// shipped-list one reads.
std::filesystem::path NameFile() { return test::DecodeBlobs() / "ZelStoDrv.ini"; }

TEST(SmartNameList, HardDiskListEndsAtTheFirstMissingEntry) {
    SmartNameTable table;
    EXPECT_TRUE(LoadHddNameList(NameFile(), table));
    // Entries 00 and 01; 02 is missing, so 03 is never read.
    EXPECT_EQ(Names(table), (std::vector<Named>{{0x01, 0, "Read Error Rate"}, {0x05, 0, "Reallocated Sectors Count"}}));
}

// The family list appends behind the record already in the table, and it keeps the hidden flag and
// the 63-character unterminated name as read.
TEST(SmartNameList, FamilyListDecodesHiddenFullAndShortRecords) {
    SmartNameTable table;
    table.push_back(_SMART_TABLE{0x77, 0, "kept", 0});
    EXPECT_TRUE(LoadFwNameList(NameFile(), 3, table));
    ASSERT_EQ(table.size(), 5u);   // appended behind what was there
    EXPECT_EQ(Names(table), (std::vector<Named>{{0x77, 0, "kept"},
                                                {0x09, 0, "Power-On Hours"},
                                                {0xC2, 1, "Temperature"},
                                                {0xAD, 0, std::string(63, 'X')},   // no terminator: bounded by the field
                                                {0x0C, 0, "Power Cycle Count"}}));
    // The short value's missing bytes decode as 0, then take the key.
    EXPECT_EQ(uint16_t{table[4].extra}, 0xA7A7);
}

// The loader returns true even for a missing file or a family with no key; only the record count
// tells the cases apart, and family 5 stops at 1000 entries.
TEST(SmartNameList, FamiliesOutsideTheKeysAndMissingFilesGiveNothing) {
    struct Case {
        std::filesystem::path file;
        int family;
        std::size_t records;
    } cases[] = {
        {NameFile(), 4, 1}, {NameFile(), 6, 0}, {NameFile(), 100, 0}, {NameFile(), -1, 0},
        {NameFile(), 5, 1000},   // entries 000-999; the list stops there
        {test::DecodeBlobs() / "missing.ini", 3, 0},
    };
    for (const auto& c : cases) {
        SmartNameTable table;
        EXPECT_TRUE(LoadFwNameList(c.file, c.family, table));
        EXPECT_EQ(table.size(), c.records) << c.file << " family " << c.family;
    }
}

// Reads the distributed file and ignores the loaders' return values; only the first HDD record and
// the 0xC2 name of families 0 to 2 are checked.
TEST(SmartNameList, ShippedListsNameTheDemoDrivesAttributes) {
    const auto shipped = std::filesystem::path(CARE_SOURCE_DIR) / "dist" / "ZelStoDrv.ini";
    SmartNameTable hdd;
    LoadHddNameList(shipped, hdd);
    ASSERT_FALSE(hdd.empty());
    EXPECT_EQ(Names({hdd.front()}), (std::vector<Named>{{0x01, 0, "Raw Read Error Rate"}}));
    for (int family : {0, 1, 2}) {
        SmartNameTable table;
        LoadFwNameList(shipped, family, table);
        const SmartLookup temperature = LookupSmartAttribute(table, 0xC2);
        EXPECT_FALSE(temperature.notFound) << "family " << family;
        EXPECT_EQ(SmartName(temperature.record), "Temperature");
    }
}

// The extra 0x09 record is appended last, so the lookup must return the earlier "Power-On Hours"
// record to pass.
TEST(SmartNameList, LookupFindsTheFirstRecordAndNamesUnknownIds) {
    SmartNameTable table;
    LoadFwNameList(NameFile(), 3, table);
    table.push_back(_SMART_TABLE{0x09, 0, "Second Power-On Hours", 0});

    const SmartLookup hours = LookupSmartAttribute(table, 0x09);
    EXPECT_EQ(SmartName(hours.record), "Power-On Hours");
    EXPECT_FALSE(hours.notFound);
    EXPECT_EQ(hours.result, 1);

    // A hidden record is still found, but its result is 0 rather than 1, so callers can drop it.
    EXPECT_EQ(LookupSmartAttribute(table, 0xC2).result, 0);   // hidden

    // An id in neither list still gives result 1, with a built record that carries the id and the
    // "Unknown Attribute" name.
    const SmartLookup unknown = LookupSmartAttribute(table, 0xE7);
    EXPECT_TRUE(unknown.notFound);
    EXPECT_EQ(unknown.result, 1);
    EXPECT_EQ(unknown.record.id, 0xE7);
    EXPECT_EQ(int32_t{unknown.record.hide}, 0);   // copied: the field is packed
    EXPECT_EQ(SmartName(unknown.record), "Unknown Attribute");
}

// A data page and a thresholds page with slots set one by one.
struct SmartPages {
    // Slot s starts at byte 2 + 12 * s in both pages, so slot 29 ends at byte 361, well inside the
    // 512 bytes.
    std::array<uint8_t, 512> data{}, thresholds{};
    void Slot(int s, std::array<uint8_t, 12> bytes, uint8_t threshold) {
        std::copy(bytes.begin(), bytes.end(), data.begin() + 2 + 12 * s);
        thresholds[2 + 12 * s] = 0xEE;   // threshold slots match by position, not by id
        thresholds[2 + 12 * s + 1] = threshold;
    }
};

TEST(SmartRows, ListsSlotsInOrderWithWarningsNamesAndRawValues) {
    SmartPages p;
    //         id    flags       cur  worst       raw (first byte lowest)
    p.Slot(0, {0x01, 0x0B, 0, 100, 100, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0}, 100);   // pre-failure, equal
    // Raw bytes FF 00 00 00 00 80 are shown highest first as "8000000000FF"; current 9 is below
    // threshold 10 and bit 0 of flags 0x33 is set, so the row warns.
    p.Slot(2, {0x05, 0x33, 0, 9, 9, 0xFF, 0, 0, 0, 0, 0x80, 0}, 10);                     // pre-failure, below
    // Flags 0x32 lack bit 0, so current 1 under threshold 50 gives no warning.
    p.Slot(3, {0x09, 0x32, 0, 1, 1, 0x10, 0x27, 0, 0, 0, 0, 0}, 50);                      // advisory, below
    // Hidden 0xC2 and the zeroed slots 1 and 7 to 28 produce no rows, leaving six.
    p.Slot(4, {0xC2, 0x22, 0, 40, 30, 40, 0, 0, 0, 0, 0, 0}, 0);                          // hidden
    p.Slot(5, {0xE7, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1);                             // unknown, below
    p.Slot(6, {0xAD, 0x00, 0, 98, 97, 0x78, 0, 0, 0, 0, 0, 0}, 0);
    p.Slot(29, {0x0C, 0x32, 0, 100, 100, 0x2A, 0, 0, 0, 0, 0, 0}, 0);                     // last slot
    SmartNameTable names;
    LoadHddNameList(NameFile(), names);
    LoadFwNameList(NameFile(), 3, names);

    struct Expected {
        bool warning;
        std::array<std::string, 6> cells;
    } expected[] = {
        {false, {"01", "Read Error Rate", "100", "100", "100", "060504030201"}},
        {true, {"05", "Reallocated Sectors Count", "9", "9", "10", "8000000000FF"}},
        {false, {"09", "Power-On Hours", "1", "1", "50", "000000002710"}},
        {true, {"E7", "Unknown Attribute", "0", "0", "1", "000000000000"}},
        {false, {"AD", std::string(63, 'X'), "98", "97", "0", "000000000078"}},
        {false, {"0C", "Power Cycle Count", "100", "100", "0", "00000000002A"}},
    };
    // The names table holds the HDD list followed by family 3, so lookups see the HDD entries
    // first.
    const auto rows = BuildSmartRows(p.data, p.thresholds, names);
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].warning, expected[i].warning) << "row " << i;
        EXPECT_EQ(rows[i].cells, expected[i].cells) << "row " << i;
    }
}

// The virtual drive builds both pages from this text; the expected cells show current, worst and
// threshold taken from the first three fields and the raw value from the fourth.
TEST(SmartRows, ShowTheValuesAVirtualDriveWasConfiguredWith) {
    const auto config = test::VirtualDrive(
        "Attr05=8,8,10,0,33\nAttrBB=100,99,0,6618611909121,32\nAttrE8=10,10,10,7,03\n");
    const auto state = platform::vdrive::InitialState(config, 0);
    const auto data = platform::vdrive::BuildSmartData(config, state, 0);
    const auto thresholds = platform::vdrive::BuildSmartThresholds(config);

    // With an empty table every row is named "Unknown Attribute", yet ids, values and warnings are
    // still filled in.
    const auto rows = BuildSmartRows(data, thresholds, {});   // no names: all unknown
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].cells, (std::array<std::string, 6>{"05", "Unknown Attribute", "8", "8", "10", "000000000000"}));
    EXPECT_TRUE(rows[0].warning);
    EXPECT_EQ(rows[1].cells, (std::array<std::string, 6>{"BB", "Unknown Attribute", "100", "99", "0", "060504030201"}));
    EXPECT_FALSE(rows[1].warning);
    EXPECT_EQ(rows[2].cells, (std::array<std::string, 6>{"E8", "Unknown Attribute", "10", "10", "10", "000000000007"}));
    // Current 10 equals threshold 10, and only a value below the threshold warns.
    EXPECT_FALSE(rows[2].warning);   // equal to its threshold
}

}  // namespace
}  // namespace care::desk
