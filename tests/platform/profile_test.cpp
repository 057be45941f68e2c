/*
 * Tests the INI-style profile functions (reading strings, integers and key lists, writing and
 * deleting entries) against files written byte for byte into a settings.ini under a per-test
 * test::CareRoot. Table-driven suites pair raw file bytes with a lookup and its expected result,
 * covering case-insensitive names, trimming, comments, duplicates, byte-order marks and UTF-16,
 * quote stripping and truncation to maxChars. Write cases compare the whole file afterwards, so
 * any byte the writer changes beyond its target shows up, then read the value back through the
 * reader. The last tests fork child processes to check that concurrent writers lose no key and
 * that a killed writer leaves the old or the new file whole.
 */
#include "platform/settings/profile.h"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/care_root.h"
#include "support/child_process.h"

namespace care::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Binary mode keeps CR, LF and BOM bytes exactly as given, and trunc drops whatever an earlier
// step left in the file.
void WriteBytes(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads the raw bytes so that comparisons see line ends, BOMs and UTF-16 byte order exactly as the
// writer left them.
std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// UTF-16 file bytes (with BOM) of ASCII/BMP text given as char16_t.
std::string Utf16Bytes(std::u16string_view text, bool bigEndian) {
    // The BOM comes first, then each code unit split into high and low byte in the chosen order; a
    // unit 0x20AC gives bytes 0xAC 0x20 little-endian and 0x20 0xAC big-endian. The loop works per
    // unit, so a u"" literal outside the BMP already holds a surrogate pair and comes out as two
    // units.
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : text) {
        char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        bytes += bigEndian ? hi : lo;
        bytes += bigEndian ? lo : hi;
    }
    return bytes;
}

// Each test gets its own root_, and the missing-file cases rely on settings.ini not existing there
// until a test writes it.
class ProfileTest : public ::testing::Test {
protected:
    fs::path Ini() const { return root_.Path() / "settings.ini"; }

    test::CareRoot root_;
};

// ---------------------------------------------------------------- reading

struct ReadCase {
    const char* what;
    // With nullopt the test writes nothing, so the lookup runs against a path with no file.
    std::optional<std::string> file;  // nullopt: no file at all
    const char* section;
    const char* key;
    const char* def;
    // Buffer size in UTF-16 units, one of which is held back: the result holds at most maxChars-1
    // units, as the truncation cases show.
    std::size_t maxChars;
    // Expected result as UTF-8, whatever encoding the file used.
    std::string expected;
};

// A surrogate pair counts as two units and is never split: with maxChars 4 on "ab", a pair and
// "z", three units are free, "ab" uses two, the pair needs two more, so the result stops at "ab";
// with 5 the four free units hold both. Defaults lose trailing blanks and are truncated by the
// same rule, and maxChars 0 yields an empty string even when the default applies.
const ReadCase kReadCases[] = {
    {"plain", "[App]\nName=Value\n", "App", "Name", "d", 4096, "Value"},
    {"section and key case", "[aPP]\nnAmE=Value\n", "App", "NAME", "d", 4096, "Value"},
    {"blanks around names and '='", "  [  App  ]  \n\t Name \t=   two  words  \n", "App", "Name", "d", 4096,
     "two  words"},
    {"blanks in the caller's names", "[App]\nName=v\n", " App ", " Name ", "d", 4096, "v"},
    {"first duplicate key wins", "[App]\nName=first\nNAME=second\n", "App", "name", "d", 4096, "first"},
    {"first duplicate section wins", "[App]\nA=1\n[Other]\nA=x\n[app]\nA=2\n", "App", "A", "d", 4096, "1"},
    {"later duplicate section not searched", "[App]\nA=1\n[app]\nB=2\n", "App", "B", "d", 4096, "d"},
    {"UTF-8 BOM before the first header", "\xEF\xBB\xBF[App]\nName=Caf\xC3\xA9\n", "App", "Name", "d", 4096,
     "Caf\xC3\xA9"},
    {"UTF-16LE with BOM", Utf16Bytes(u"[App]\r\nName=Gr\u00FC\u00DFe \u20AC\r\n", false), "App", "Name", "d",
     4096, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"},
    {"UTF-16BE with BOM", Utf16Bytes(u"[App]\nName=big\n", true), "App", "Name", "d", 4096, "big"},
    {"UTF-16LE surrogate pair", Utf16Bytes(u"[App]\nName=\U0001F600!\n", false), "App", "Name", "d", 4096,
     "\xF0\x9F\x98\x80!"},
    {"CRLF line ends", "[App]\r\nName=Value\r\nNext=2\r\n", "App", "Name", "d", 4096, "Value"},
    {"no line end at the end", "[App]\nName=last", "App", "Name", "d", 4096, "last"},
    {"missing file", std::nullopt, "App", "Name", "dflt", 4096, "dflt"},
    {"missing section", "[Other]\nName=v\n", "App", "Name", "dflt", 4096, "dflt"},
    {"missing key", "[App]\nOther=v\n", "App", "Name", "dflt", 4096, "dflt"},
    {"default loses trailing blanks", "[App]\n", "App", "Name", "dflt  ", 4096, "dflt"},
    {"comment line is no key", "[App]\n;Name=commented\n  ; Name=also\nName=real\n", "App", "Name", "d", 4096,
     "real"},
    {"commented-out key only", "[App]\n;Name=commented\n", "App", "Name", "d", 4096, "d"},
    {"commented-out header", ";[App]\nName=x\n[App]\nName=y\n", "App", "Name", "d", 4096, "y"},
    {"key without '=' is no key", "[App]\nName\n", "App", "Name", "d", 4096, "d"},
    {"key before any section", "Name=orphan\n[App]\n", "App", "Name", "d", 4096, "d"},
    {"header without ']' is no header", "[Other]\n[App\nName=x\n", "App", "Name", "d", 4096, "d"},
    {"empty value is a value", "[App]\nName=\n", "App", "Name", "d", 4096, ""},
    {"'=' inside the value", "[App]\nUrl=http://h/?a=b\n", "App", "Url", "d", 4096, "http://h/?a=b"},
    {"truncated to maxChars-1", "[App]\nName=abcdef\n", "App", "Name", "d", 4, "abc"},
    {"maxChars 1 leaves room for nothing", "[App]\nName=abcdef\n", "App", "Name", "d", 1, ""},
    {"maxChars 0 gives nothing, even the default", std::nullopt, "App", "Name", "dflt", 0, ""},
    {"default truncated too", std::nullopt, "App", "Name", "abcdef", 3, "ab"},
    {"surrogate pair counts two and is never split", "[App]\nName=ab\xF0\x9F\x98\x80z\n", "App", "Name", "d", 4,
     "ab"},
    {"surrogate pair fits", "[App]\nName=ab\xF0\x9F\x98\x80z\n", "App", "Name", "d", 5, "ab\xF0\x9F\x98\x80"},
    {"two-byte UTF-8 counts one", "[App]\nName=\xC3\xA9\xC3\xA9\xC3\xA9\n", "App", "Name", "d", 3,
     "\xC3\xA9\xC3\xA9"},
    {"double quotes stripped", "[App]\nName=\" padded \"\n", "App", "Name", "d", 4096, " padded "},
    {"single quotes stripped", "[App]\nName='single'\n", "App", "Name", "d", 4096, "single"},
    {"unbalanced quote kept", "[App]\nName=\"open\n", "App", "Name", "d", 4096, "\"open"},
    {"mismatched quotes kept", "[App]\nName=\"mixed'\n", "App", "Name", "d", 4096, "\"mixed'"},
    {"inner quotes kept", "[App]\nName=\"a\" and \"b\"x\n", "App", "Name", "d", 4096, "\"a\" and \"b\"x"},
    {"lone quote kept", "[App]\nName=\"\n", "App", "Name", "d", 4096, "\""},
};

// Found by gtest through argument-dependent lookup, so each parameterised test is named by its
// what text instead of a dump of raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

class ProfileReadTable : public ProfileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ProfileReadTable, ReadsByTheRules) {
    const ReadCase& c = GetParam();
    // The file is written only when the case has bytes; nullopt rows exercise the missing-file
    // path.
    if (c.file) WriteBytes(Ini(), *c.file);
    EXPECT_EQ(ReadProfileString(Ini(), c.section, c.key, c.def, c.maxChars), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileReadTable, ::testing::ValuesIn(kReadCases));

// Each row is read from key v in section N with default 77.
struct IntCase {
    const char* value;  // nullptr: key missing
    int32_t expected;
};

// A leading number is parsed with optional sign and 0x or 0X hex prefix and stops at the first
// character that cannot continue it; text with no digits gives 0, not the default, while only an
// empty value or a missing key gives 77. Quotes are stripped first, so "\"42\"" gives 42, and
// results wrap to 32 bits: 4294967295 gives -1 and 2147483648 gives INT32_MIN.
const IntCase kIntCases[] = {
    {"12", 12},        {" 12abc", 12},     {"-5", -5},        {"+7", 7},           {"0x1F", 31},
    {"0X1f", 31},      {"-0x10", -16},     {"0x1G", 1},       {"0x", 0},           {"abc", 0},
    {"12 34", 12},     {"\"42\"", 42},     {"4294967295", -1}, {"2147483648", INT32_MIN},
    {"", 77},          {nullptr, 77},
};

// Quotes around the value keep the empty row apart from the missing row in test names.
void PrintTo(const IntCase& c, std::ostream* os) { *os << '"' << (c.value ? c.value : "(missing)") << '"'; }

class ProfileIntTable : public ProfileTest, public ::testing::WithParamInterface<IntCase> {};

TEST_P(ProfileIntTable, ParsesLeniently) {
    const IntCase& c = GetParam();
    // For the missing row the file still holds the section header, so only the key is absent.
    WriteBytes(Ini(), c.value ? std::string("[N]\nv=") + c.value + "\n" : std::string("[N]\n"));
    EXPECT_EQ(ReadProfileInt(Ini(), "N", "v", 77), c.expected) << (c.value ? c.value : "(missing)");
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileIntTable, ::testing::ValuesIn(kIntCases));

// Called on unread text, the parser skips the leading blanks itself; a blank between the sign and
// the digits ends the number, giving 0.
TEST(ParseProfileInt, SkipsLeadingBlanksTheFileWouldTrim) {
    EXPECT_EQ(ParseProfileInt(" \t 12abc"), 12);
    EXPECT_EQ(ParseProfileInt("  -0x7fffffff"), -0x7fffffff);
    EXPECT_EQ(ParseProfileInt(""), 0);
    EXPECT_EQ(ParseProfileInt("- 5"), 0);
}

TEST_F(ProfileTest, IntDefaultWhenFileMissing) { EXPECT_EQ(ReadProfileInt(Ini(), "N", "v", -3), -3); }

// Only the first [App] section counts: the ;C comment and the NoEquals line are not keys, b is
// dropped as a case-insensitive duplicate of B whose first spelling is kept, and D in the later
// [APP] never appears. A missing section or file gives an empty list.
TEST_F(ProfileTest, KeysInFileOrderOncePerNameFromTheFirstSection) {
    WriteBytes(Ini(), "[App]\nB=1\n;C=2\na=3\nb=4\nNoEquals\n[Other]\nX=1\n[APP]\nD=5\n");
    EXPECT_THAT(ReadProfileKeys(Ini(), "app"), ElementsAre("B", "a"));
    EXPECT_TRUE(ReadProfileKeys(Ini(), "Missing").empty());
    EXPECT_TRUE(ReadProfileKeys(root_.Path() / "none.ini", "App").empty());
}

// ---------------------------------------------------------------- writing

struct WriteCase {
    const char* what;
    // nullopt means the writer starts with no file at all.
    std::optional<std::string> before;
    const char* section;
    const char* key;
    const char* value;
    // Exact bytes expected afterwards, including BOM, encoding and line ends.
    std::string after;
};

// The writer keeps the file's BOM, encoding and line-end style, replaces only the value text of
// the first matching key while keeping its spelling and blanks around '=', puts a new key straight
// after the section's last key (before any blank line), appends a new section at the end, and
// first ends an unterminated last line.
const WriteCase kWriteCases[] = {
    {"new file is UTF-8 with LF", std::nullopt, "App", "Name", "v", "[App]\nName=v\n"},
    {"update keeps every other line",
     "; settings\r\n[App]\r\n  NAME = old\r\nOther=1\r\n\r\n; next\r\n[Next]\r\nX=y\r\n", "app", "Name", "new",
     "; settings\r\n[App]\r\n  NAME = new\r\nOther=1\r\n\r\n; next\r\n[Next]\r\nX=y\r\n"},
    {"new key goes after the section's last key", "[App]\nA=1\nB=2\n\n[Next]\nX=y\n", "App", "C", "3",
     "[App]\nA=1\nB=2\nC=3\n\n[Next]\nX=y\n"},
    {"new key in an empty section", "[App]\n[Next]\n", "App", "C", "3", "[App]\nC=3\n[Next]\n"},
    {"new section appended in the file's style", "[App]\r\nA=1\r\n", "New", "K", "v",
     "[App]\r\nA=1\r\n[New]\r\nK=v\r\n"},
    {"unterminated last line gets ended", "[App]\nA=1", "App", "B", "2", "[App]\nA=1\nB=2\n"},
    {"only the first duplicate key changes", "[App]\nK=1\nk=2\n", "App", "K", "9", "[App]\nK=9\nk=2\n"},
    {"only the first duplicate section changes", "[App]\nK=1\n[App]\nK=2\n", "App", "K", "9",
     "[App]\nK=9\n[App]\nK=2\n"},
    {"UTF-8 BOM kept", "\xEF\xBB\xBF[App]\nA=1\n", "App", "A", "\xC3\xA9", "\xEF\xBB\xBF[App]\nA=\xC3\xA9\n"},
    {"UTF-16LE stays UTF-16LE", Utf16Bytes(u"[App]\r\nA=1\r\n", false), "App", "A", "\xE2\x82\xAC",
     Utf16Bytes(u"[App]\r\nA=\u20AC\r\n", false)},
    {"UTF-16BE stays UTF-16BE", Utf16Bytes(u"[App]\nA=1\n", true), "App", "B", "2",
     Utf16Bytes(u"[App]\nA=1\nB=2\n", true)},
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.what; }

class ProfileWriteTable : public ProfileTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ProfileWriteTable, EditsOnlyWhatItMust) {
    const WriteCase& c = GetParam();
    if (c.before) WriteBytes(Ini(), *c.before);
    // ASSERT ends the row when the write fails, since the byte comparison would then say nothing
    // useful.
    ASSERT_TRUE(WriteProfileString(Ini(), c.section, c.key, c.value)) << c.what;
    EXPECT_EQ(ReadBytes(Ini()), c.after) << c.what;
    // Reading back through the reader proves that what the writer produced parses to the same
    // value.
    EXPECT_EQ(ReadProfileString(Ini(), c.section, c.key, "missing"), c.value) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileWriteTable, ::testing::ValuesIn(kWriteCases));

// Each row would give a line the reader could not parse back as that key: an empty or blank
// section, a line break anywhere, or a key holding '=' or starting with ';' or '['. The file must
// stay byte for byte unchanged, so refusal has to come before anything is written.
TEST_F(ProfileTest, WriterRefusesWhatWouldNotReadBack) {
    const std::string before = "[App]\nA=1\n";
    WriteBytes(Ini(), before);
    struct Bad {
        const char *section, *key, *value;
    } bad[] = {
        {"", "K", "v"},        {"  ", "K", "v"},      {"A\nB", "K", "v"}, {"App", "", "v"},
        {"App", "a=b", "v"},   {"App", ";k", "v"},    {"App", "[k", "v"}, {"App", "K\r", "v"},
        {"App", "K", "a\nb"},  {"App", "K", "a\rb"},
    };
    for (const Bad& b : bad) EXPECT_FALSE(WriteProfileString(Ini(), b.section, b.key, b.value)) << b.key << b.value;
    EXPECT_EQ(ReadBytes(Ini()), before);
}

TEST_F(ProfileTest, WriteKeepsModeAndFailsWithoutFolder) {
    WriteBytes(Ini(), "[App]\nA=1\n");
    ASSERT_EQ(::chmod(Ini().c_str(), 0640), 0);
    // The 0640 set before the write must survive it, whatever way the writer replaces the file's
    // content.
    ASSERT_TRUE(WriteProfileString(Ini(), "App", "A", "2"));
    struct stat st {};
    ASSERT_EQ(::stat(Ini().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // With no parent folder the write fails and creates no folders on the way.
    EXPECT_FALSE(WriteProfileString(root_.Path() / "no" / "such.ini", "App", "A", "1"));
    EXPECT_FALSE(fs::exists(root_.Path() / "no"));
}

TEST_F(ProfileTest, WriteThroughSymlinkUpdatesTheTarget) {
    fs::path target = root_.Path() / "real.ini";
    WriteBytes(target, "[App]\nA=1\n");
    fs::create_symlink(target, Ini());
    // The link must stay a link while its target receives the new content.
    ASSERT_TRUE(WriteProfileString(Ini(), "App", "A", "2"));
    EXPECT_TRUE(fs::is_symlink(Ini()));
    EXPECT_EQ(ReadBytes(target), "[App]\nA=2\n");
}

TEST_F(ProfileTest, DeleteKeyAndSection) {
    WriteBytes(Ini(), "[App]\nA=1\nB=2\na=3\n[Other]\nA=x\n[app]\nA=4\nC=5\n");
    // Every line for key a, in any spelling, goes from every section named app, including the
    // later [app]; the A in [Other] stays.
    ASSERT_TRUE(DeleteProfileEntry(Ini(), "APP", "a"));
    EXPECT_EQ(ReadBytes(Ini()), "[App]\nB=2\n[Other]\nA=x\n[app]\nC=5\n");
    EXPECT_EQ(ReadProfileString(Ini(), "App", "A", "gone"), "gone");

    // An empty key removes each section named app in any spelling, header and lines together.
    ASSERT_TRUE(DeleteProfileEntry(Ini(), "app", ""));
    EXPECT_EQ(ReadBytes(Ini()), "[Other]\nA=x\n");
    // A missing section is success, and so is an absent file, which the delete must not create.
    EXPECT_TRUE(DeleteProfileEntry(Ini(), "Missing", "K"));  // nothing to do is success

    fs::path absent = root_.Path() / "absent.ini";
    EXPECT_TRUE(DeleteProfileEntry(absent, "App", "A"));
    EXPECT_FALSE(fs::exists(absent));
}

// -------------------------------------------------- processes and crashes

// Two processes adding distinct keys to one file: a read-modify-write that
// is not serialised loses some of them.
TEST_F(ProfileTest, ConcurrentWritersLoseNoKey) {
    // Each child writes kKeys distinct names p<c>_<i>, so only serialised read-modify-write cycles
    // end with 2 * 60 = 120 keys.
    constexpr int kKeys = 60;
    auto writer = [&](int c) {
        return test::ChildProcess::Fork([&, c] {
            // A child counts its failed writes and returns that count, which the Wait checks
            // expect to be 0.
            int failed = 0;
            for (int i = 0; i < kKeys; ++i)
                failed += !WriteProfileString(Ini(), "S", "p" + std::to_string(c) + "_" + std::to_string(i), "1");
            return failed;
        });
    };
    test::ChildProcess first = writer(0), second = writer(1);
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_EQ(ReadProfileKeys(Ini(), "S").size(), 2u * kKeys);
}

// A writer killed at any moment leaves the old or the new file, whole; its
// stray temporary file never disturbs readers or later writers.
TEST_F(ProfileTest, WriterKilledMidwayLeavesAWholeFile) {
    // Blobs of 300000 chars make each write long enough for the kill to land partway through;
    // reads pass a.size() + 1 so a whole blob fits under the maxChars-1 rule.
    const std::string a(300000, 'a'), b(300000, 'b');
    WriteBytes(Ini(), "[Data]\nBlob=" + a + "\nEnd=1\n");
    auto checkWhole = [&](const char* when) {
        std::string blob = ReadProfileString(Ini(), "Data", "Blob", "", a.size() + 1);
        EXPECT_TRUE(blob == a || blob == b) << when << ": blob of " << blob.size() << " chars";
        EXPECT_EQ(ReadProfileString(Ini(), "Data", "End", ""), "1") << when;
    };

    // The fixed seed repeats the same kill delays on every run.
    std::mt19937 random(20240601);
    for (int round = 0; round < 12; ++round) {
        test::ChildProcess writer = test::ChildProcess::Fork([&] {
            // The child alternates b and a forever and only stops when killed.
            for (bool useB = true;; useB = !useB) WriteProfileString(Ini(), "Data", "Blob", useB ? b : a);
            return 0;
        });
        ASSERT_TRUE(writer.started());
        // Readers keep checking for up to 19999 microseconds before the kill, so kills fall at
        // varied points of a write.
        auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 20000);
        do checkWhole("while writing");
        while (std::chrono::steady_clock::now() < until);
        writer.Kill();
        checkWhole("after kill");
    }
    // A later write and read must still work with any file a killed writer left behind.
    ASSERT_TRUE(WriteProfileString(Ini(), "Data", "After", "yes"));
    EXPECT_EQ(ReadProfileString(Ini(), "Data", "After", ""), "yes");
    checkWhole("after a later write");
}

}  // namespace
}  // namespace care::platform
