/*
 * Tests a registry-like store of keys and typed values kept in two hives, LocalMachine and
 * CurrentUser, each in a text file found through LocalMachineHivePath or CurrentUserHivePath.
 * Checks cover round trips of all four value types under names holding the format's own
 * punctuation, case-insensitive keys and value names that keep their first spelling, refusal of
 * empty path components, implicit parent creation and tree deletion, and a damaged file being
 * reported and left untouched. Forked children check that concurrent read-modify-write cycles lose
 * no update and that a process dropped to an unprivileged user is denied writes to the machine
 * hive, whose file and folder belong to the admin group.
 */
#include "platform/settings/registry.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/objects/roots.h"
#include "support/care_root.h"
#include "support/child_process.h"

namespace care::platform {
namespace {

// Only the member matching the type is compared, since the fields for other types may hold
// anything; different types are never equal, and the final return covers a type no case names.
bool SameValue(const RegValue& a, const RegValue& b) {
    if (a.type != b.type) return false;
    switch (a.type) {
        case RegType::Sz: return a.text == b.text;
        case RegType::Dword: return a.dword == b.dword;
        case RegType::Binary: return a.bytes == b.bytes;
        case RegType::MultiSz: return a.strings == b.strings;
    }
    return false;
}

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Tests rely on root_ giving each one empty hives, as the checks for no hive file and for NotFound
// before any set show.
class RegistryTest : public ::testing::Test {
protected:
    test::CareRoot root_;
};

// Names and data that a naive text format would mangle.
const std::string kAwkward =
    std::string("q\"uo\\te [x]=y;z %41 \n\r\t end\x01\x7f") + std::string(1, '\0') + "\xC3\xA9";

struct RoundTripCase {
    const char* what;
    std::string name;
    RegValue value;
};

// Covers the empty form of each type, the largest dword, binary with zero and 0xff bytes, and the
// empty value name, which is the key's default value.
const RoundTripCase kRoundTrips[] = {
    {"plain sz", "Plain", RegValue::Sz("hello")},
    {"empty sz", "EmptySz", RegValue::Sz("")},
    {"awkward sz", "Awkward Sz", RegValue::Sz(kAwkward)},
    {"dword", "Count", RegValue::Dword(0x1f)},
    {"dword max", "Max", RegValue::Dword(0xffffffffu)},
    {"binary", "Blob", RegValue::Binary({0x00, 0x01, 0x22, 0x5c, 0x0a, 0xff})},
    {"empty binary", "NoBytes", RegValue::Binary({})},
    {"multi", "List", RegValue::MultiSz({"one", "two"})},
    {"multi with empty and awkward strings", "Odd list", RegValue::MultiSz({"", kAwkward, ",", "\"\",\"\""})},
    {"empty multi", "NoStrings", RegValue::MultiSz({})},
    {"awkward value name", kAwkward, RegValue::Sz("v")},
    {"default (empty) value name", "", RegValue::Dword(7)},
    {"name that looks like a value line", "\"x\"=sz:\"y\"", RegValue::Sz("z")},
};

TEST_F(RegistryTest, EveryTypeRoundTripsUnderAwkwardNames) {
    // Key names may hold anything but '\', including what the file format uses.
    const std::string key = "SOFTWARE\\Comp \"any\"\\[x]=y\\%41%\\line\nbreak\ttab;\\" + std::string("\xC3\xA9");
    // Every row is stored in both hives before any read, so later sets under the same key must
    // leave earlier values intact.
    for (Hive hive : {Hive::LocalMachine, Hive::CurrentUser})
        for (const RoundTripCase& c : kRoundTrips)
            ASSERT_EQ(RegSet(hive, key, c.name, c.value), RegResult::Ok) << c.what;

    for (Hive hive : {Hive::LocalMachine, Hive::CurrentUser}) {
        std::vector<std::string> expectedNames;
        for (const RoundTripCase& c : kRoundTrips) {
            // Starting out as Sz "stale" makes SameValue fail unless the query sets both the type
            // and the matching field.
            RegValue out = RegValue::Sz("stale");
            ASSERT_EQ(RegQuery(hive, key, c.name, out), RegResult::Ok) << c.what;
            EXPECT_TRUE(SameValue(out, c.value)) << c.what;
            expectedNames.push_back(c.name);
        }
        // Names come back in the order they were first set.
        EXPECT_EQ(RegValueNames(hive, key), expectedNames);
    }

    // One readable line per value.
    std::string text = ReadBytes(LocalMachineHivePath());
    // One line per value: quoted name, '=', a type prefix and the data, with a dword as eight
    // lowercase hex digits (0x1f gives 0000001f); the [SOFTWARE] check shows a parent key gets a
    // header of its own.
    EXPECT_THAT(text, HasSubstr("\n\"Plain\"=sz:\"hello\"\n"));
    EXPECT_THAT(text, HasSubstr("\n\"Count\"=dword:0000001f\n"));
    EXPECT_THAT(text, HasSubstr("\n\"List\"=multi:\"one\",\"two\"\n"));
    EXPECT_THAT(text, HasSubstr("\n[SOFTWARE]\n"));
}

TEST_F(RegistryTest, KeysAndValueNamesAreCaseInsensitive) {
    ASSERT_EQ(RegSet(Hive::CurrentUser, "Software\\Company\\App", "Width", RegValue::Dword(1)), RegResult::Ok);
    // Other spellings reach the same key and value, so this set overwrites 1 with 2.
    ASSERT_EQ(RegSet(Hive::CurrentUser, "SOFTWARE\\company\\APP", "WIDTH", RegValue::Dword(2)), RegResult::Ok);
    RegValue out;
    ASSERT_EQ(RegQuery(Hive::CurrentUser, "software\\COMPANY\\app", "width", out), RegResult::Ok);
    EXPECT_EQ(out.dword, 2u);
    // The first spelling stays.
    EXPECT_THAT(RegValueNames(Hive::CurrentUser, "SOFTWARE\\COMPANY\\APP"), ElementsAre("Width"));
    EXPECT_TRUE(RegKeyExists(Hive::CurrentUser, "sOfTwArE\\cOmPaNy"));
    // The hives are separate.
    EXPECT_EQ(RegQuery(Hive::LocalMachine, "Software\\Company\\App", "Width", out), RegResult::NotFound);
}

// With no hive file, lookups and deletes report NotFound rather than Failed.
TEST_F(RegistryTest, MissingHiveKeyOrValue) {
    RegValue out;
    EXPECT_EQ(RegQuery(Hive::LocalMachine, "SOFTWARE\\X", "V", out), RegResult::NotFound);
    EXPECT_FALSE(RegKeyExists(Hive::LocalMachine, "SOFTWARE"));
    EXPECT_TRUE(RegValueNames(Hive::LocalMachine, "SOFTWARE").empty());
    EXPECT_EQ(RegDeleteValue(Hive::LocalMachine, "SOFTWARE\\X", "V"), RegResult::NotFound);
    EXPECT_EQ(RegDeleteTree(Hive::LocalMachine, "SOFTWARE\\X"), RegResult::NotFound);

    ASSERT_EQ(RegSet(Hive::LocalMachine, "SOFTWARE\\X", "V", RegValue::Sz("v")), RegResult::Ok);
    EXPECT_EQ(RegQuery(Hive::LocalMachine, "SOFTWARE\\X", "Other", out), RegResult::NotFound);
    EXPECT_EQ(RegQuery(Hive::LocalMachine, "SOFTWARE\\Y", "V", out), RegResult::NotFound);
}

TEST_F(RegistryTest, EmptyPathComponentsAreRefused) {
    // Each path has an empty component: empty string, separator only, doubled, leading or trailing
    // separator. Every call fails, and the hive file is never created.
    for (const char* bad : {"", "\\", "A\\\\B", "\\A", "A\\"}) {
        RegValue out;
        EXPECT_EQ(RegSet(Hive::CurrentUser, bad, "V", RegValue::Dword(1)), RegResult::Failed) << bad;
        EXPECT_EQ(RegQuery(Hive::CurrentUser, bad, "V", out), RegResult::Failed) << bad;
        EXPECT_EQ(RegDeleteTree(Hive::CurrentUser, bad), RegResult::Failed) << bad;
        EXPECT_FALSE(RegKeyExists(Hive::CurrentUser, bad)) << bad;
    }
    EXPECT_FALSE(fs::exists(CurrentUserHivePath()));
}

TEST_F(RegistryTest, SetCreatesParentsDeleteRemovesValuesAndTrees) {
    const Hive h = Hive::LocalMachine;
    // Setting under A\B\C creates A and A\B as keys too.
    ASSERT_EQ(RegSet(h, "A\\B\\C", "v1", RegValue::Dword(1)), RegResult::Ok);
    ASSERT_EQ(RegSet(h, "A\\B\\C", "v2", RegValue::Dword(2)), RegResult::Ok);
    ASSERT_EQ(RegSet(h, "A\\B", "keep", RegValue::Dword(3)), RegResult::Ok);
    // A\BC shares the text A\B as a prefix, so deleting the tree A\B must not take it.
    ASSERT_EQ(RegSet(h, "A\\BC", "sibling", RegValue::Dword(4)), RegResult::Ok);
    EXPECT_TRUE(RegKeyExists(h, "A"));
    EXPECT_TRUE(RegKeyExists(h, "a\\b"));

    // Names match case-insensitively; a second delete of the same value finds nothing.
    ASSERT_EQ(RegDeleteValue(h, "a\\b\\c", "V1"), RegResult::Ok);
    EXPECT_EQ(RegDeleteValue(h, "A\\B\\C", "v1"), RegResult::NotFound);
    EXPECT_THAT(RegValueNames(h, "A\\B\\C"), ElementsAre("v2"));

    // The tree goes with its subkeys and all values, including keep on A\B itself, while A
    // remains.
    ASSERT_EQ(RegDeleteTree(h, "A\\B"), RegResult::Ok);
    EXPECT_FALSE(RegKeyExists(h, "A\\B"));
    EXPECT_FALSE(RegKeyExists(h, "A\\B\\C"));
    EXPECT_TRUE(RegKeyExists(h, "A"));
    RegValue out;
    EXPECT_EQ(RegQuery(h, "A\\BC", "sibling", out), RegResult::Ok);
    EXPECT_EQ(RegDeleteTree(h, "A\\B"), RegResult::NotFound);
}

TEST_F(RegistryTest, DeleteKeyRemovesOnlyAKeyWithNothingBelowIt) {
    const Hive h = Hive::CurrentUser;
    ASSERT_EQ(RegSet(h, "A\\B", "v", RegValue::Dword(1)), RegResult::Ok);
    ASSERT_EQ(RegSet(h, "A", "own", RegValue::Dword(2)), RegResult::Ok);
    ASSERT_EQ(RegSet(h, "AB", "sibling", RegValue::Dword(3)), RegResult::Ok);

    // A subkey blocks RegDeleteKey, but the key's own values do not: once A\B is gone, A goes with
    // its value own.
    EXPECT_EQ(RegDeleteKey(h, "a"), RegResult::Failed) << "B is still below it";
    RegValue out;
    EXPECT_EQ(RegQuery(h, "A", "own", out), RegResult::Ok);
    EXPECT_EQ(RegDeleteKey(h, "A\\B"), RegResult::Ok);
    EXPECT_EQ(RegDeleteKey(h, "A"), RegResult::Ok);
    EXPECT_FALSE(RegKeyExists(h, "A"));
    EXPECT_EQ(RegQuery(h, "AB", "sibling", out), RegResult::Ok);
    EXPECT_EQ(RegDeleteKey(h, "A"), RegResult::NotFound);
}

TEST_F(RegistryTest, DamagedFileIsReportedNeverOverwritten) {
    ASSERT_EQ(RegSet(Hive::CurrentUser, "K", "V", RegValue::Dword(1)), RegResult::Ok);
    const std::string damaged = ReadBytes(CurrentUserHivePath()) + "\"V2\"=dword:zz\n";
    // The temporary stream closes at the end of the statement, so the damaged bytes are on disk
    // before the next call.
    std::ofstream(CurrentUserHivePath(), std::ios::binary | std::ios::trunc) << damaged;
    RegValue out;
    EXPECT_EQ(RegQuery(Hive::CurrentUser, "K", "V", out), RegResult::Failed);
    // Both reading and writing fail, and the file keeps its damaged bytes rather than being
    // rewritten.
    EXPECT_EQ(RegSet(Hive::CurrentUser, "K", "V", RegValue::Dword(2)), RegResult::Failed);
    EXPECT_EQ(ReadBytes(CurrentUserHivePath()), damaged);
}

TEST_F(RegistryTest, MachineHiveBelongsToTheAdminGroup) {
    ASSERT_EQ(RegSet(Hive::LocalMachine, "K", "V", RegValue::Dword(1)), RegResult::Ok);
    // With no admin group known, group 0 is expected.
    const gid_t group = static_cast<gid_t>(AdminGroupId().value_or(0));
    struct stat file {}, dir {};
    ASSERT_EQ(::stat(LocalMachineHivePath().c_str(), &file), 0);
    ASSERT_EQ(::stat(LocalMachineHivePath().parent_path().c_str(), &dir), 0);
    EXPECT_EQ(file.st_mode & 07777, 0660u);
    EXPECT_EQ(dir.st_mode & 07777, 0770u);
    // Group ownership is only compared under root, where the store can set the group freely.
    if (geteuid() == 0) {
        EXPECT_EQ(file.st_gid, group);
        EXPECT_EQ(dir.st_gid, group);
    }
}

// Two processes each raise their own values N times: a hive rewritten from a
// stale read would put back the other process's older numbers.
TEST_F(RegistryTest, ConcurrentWritersLoseNoUpdate) {
    // Each child raises its own two values kRounds times; a write based on a stale read of the
    // whole hive would put back the other child's older numbers and leave a count below 150.
    constexpr uint32_t kRounds = 150;
    const char* kKey = "SOFTWARE\\Counters";
    auto incrementer = [&](int c) {
        return test::ChildProcess::Fork([&, c] {
            for (uint32_t i = 0; i < kRounds; ++i) {
                for (const char* suffix : {"a", "b"}) {
                    std::string name = "p" + std::to_string(c) + suffix;
                    // v starts at 0, so the first round, whose query finds nothing, stores 1;
                    // return codes 1 and 2 mark a failed query or set.
                    RegValue v = RegValue::Dword(0);
                    RegResult r = RegQuery(Hive::LocalMachine, kKey, name, v);
                    if (r != RegResult::Ok && r != RegResult::NotFound) return 1;
                    if (RegSet(Hive::LocalMachine, kKey, name, RegValue::Dword(v.dword + 1)) != RegResult::Ok) return 2;
                }
            }
            return 0;
        });
    };
    test::ChildProcess first = incrementer(0), second = incrementer(1);
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);
    for (const char* name : {"p0a", "p0b", "p1a", "p1b"}) {
        RegValue v;
        ASSERT_EQ(RegQuery(Hive::LocalMachine, kKey, name, v), RegResult::Ok) << name;
        EXPECT_EQ(v.dword, kRounds) << name;
    }
}

TEST_F(RegistryTest, UnprivilegedProcessCannotWriteMachineHive) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to an unprivileged user";
    // Skipped when the admin group is kNobody, since the dropped child would still be in the
    // hive's group.
    constexpr uid_t kNobody = 65534;
    const gid_t admin = static_cast<gid_t>(AdminGroupId().value_or(0));
    if (admin == kNobody) GTEST_SKIP() << "the admin group is the unprivileged group";
    // Only the hive's own folder and files may stand in the way.
    ASSERT_EQ(::chmod(root_.Path().c_str(), 0755), 0);
    ASSERT_EQ(RegSet(Hive::LocalMachine, "SOFTWARE\\S", "V", RegValue::Dword(1)), RegResult::Ok);

    test::ChildProcess unprivileged = test::ChildProcess::Fork([] {
        // Supplementary groups and the group id are dropped before the user id, since after setuid
        // the process can no longer change them.
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) return 10;
        const RegValue two = RegValue::Dword(2);
        int notDenied = 0;
        if (RegSet(Hive::LocalMachine, "SOFTWARE\\S", "V", two) != RegResult::AccessDenied) notDenied |= 1;
        if (RegSet(Hive::LocalMachine, "SOFTWARE\\New", "V", two) != RegResult::AccessDenied) notDenied |= 2;
        if (RegDeleteTree(Hive::LocalMachine, "SOFTWARE") != RegResult::AccessDenied) notDenied |= 4;
        return notDenied;
    });
    // The child reports each call that was not denied as a bit, and 10 when it could not drop
    // privileges.
    EXPECT_EQ(unprivileged.Wait(), 0) << "bit 1: set, 2: create, 4: delete was not denied; 10: could not drop";
    RegValue v;
    ASSERT_EQ(RegQuery(Hive::LocalMachine, "SOFTWARE\\S", "V", v), RegResult::Ok);
    // The value set before the fork is still 1 and the key the child tried to create does not
    // exist.
    EXPECT_EQ(v.dword, 1u);
    EXPECT_FALSE(RegKeyExists(Hive::LocalMachine, "SOFTWARE\\New"));
}

}  // namespace
}  // namespace care::platform
