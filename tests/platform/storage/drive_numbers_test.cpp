// Drive numbers stay with their device: the assignment rule over sequences
// of devices coming and going, and the table shared between processes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/storage/drive_numbers.h"
#include "support/care_root.h"

namespace care::platform {
namespace {

std::map<std::string, uint32_t> AsMap(const std::vector<NumberedDevice>& table) {
    std::map<std::string, uint32_t> m;
    for (const auto& d : table) m[d.key] = d.number;
    return m;
}

struct Step {
    const char* what;
    std::vector<std::string> present;         // in the order the system lists them
    std::map<std::string, uint32_t> numbers;  // expected afterwards
};

TEST(DriveNumbers, StayWithTheirDeviceThroughAddsAndRemoves) {
    const Step steps[] = {
        {"first listing numbers in order", {"sda", "sdb", "nvme0n1", "v0"}, {{"sda", 0}, {"sdb", 1}, {"nvme0n1", 2}, {"v0", 3}}},
        {"sdb removed: nothing after it moves", {"sda", "nvme0n1", "v0"}, {{"sda", 0}, {"nvme0n1", 2}, {"v0", 3}}},
        {"a stick takes the lowest free number", {"sda", "sdc", "nvme0n1", "v0"},
         {{"sda", 0}, {"sdc", 1}, {"nvme0n1", 2}, {"v0", 3}}},
        {"two new devices fill gaps, then the end, in listing order", {"sdc", "nvme0n1", "v1", "v0", "v2"},
         {{"v1", 0}, {"sdc", 1}, {"nvme0n1", 2}, {"v0", 3}, {"v2", 4}}},
        {"everything but the last goes", {"v2"}, {{"v2", 4}}},
        {"a device that comes back is a new one", {"sda", "v2"}, {{"sda", 0}, {"v2", 4}}},
        {"nothing present", {}, {}},
    };
    std::vector<NumberedDevice> table;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        table = AssignDriveNumbers(table, s.present);
        EXPECT_EQ(AsMap(table), s.numbers);
        for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].number, table[i].number) << "number order";
    }
}

TEST(DriveNumbers, DuplicateNumbersOrKeysInATableAreNotKept) {
    const auto table = AssignDriveNumbers({{0, "a"}, {0, "b"}, {1, "a"}}, {"a", "b"});
    EXPECT_EQ(AsMap(table), (std::map<std::string, uint32_t>{{"a", 0}, {"b", 1}}));
}

// The service, the client library and the tests number drives in their own
// processes; the shared file makes them agree.
TEST(DriveNumbers, SharedTableAgreesAcrossProcesses) {
    test::CareRoot root;
    const auto file = root.Path() / "drive-numbers";
    EXPECT_EQ(AsMap(UpdateDriveNumberTable(file, {"a", "b", "c"})),
              (std::map<std::string, uint32_t>{{"a", 0}, {"b", 1}, {"c", 2}}));

    // Another process sees b gone and d new: d takes b's number.
    const pid_t child = fork();
    if (child == 0) {
        const auto t = UpdateDriveNumberTable(file, {"a", "d", "c"});
        _exit(AsMap(t) == std::map<std::string, uint32_t>{{"a", 0}, {"d", 1}, {"c", 2}} ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // b comes back here after d took its place: it gets the next free one.
    EXPECT_EQ(AsMap(UpdateDriveNumberTable(file, {"a", "b", "c", "d"})),
              (std::map<std::string, uint32_t>{{"a", 0}, {"d", 1}, {"c", 2}, {"b", 3}}));

    // Keys with the separators survive the file.
    const std::string odd = "virtual:Drive0:/tmp/a\tb\nc%41";
    EXPECT_EQ(AsMap(UpdateDriveNumberTable(file, {"a", odd})).at(odd), 1u);
    EXPECT_EQ(AsMap(UpdateDriveNumberTable(file, {odd})).at(odd), 1u);
}

TEST(DriveNumbers, DamagedOrUnusableTableStillNumbers) {
    test::CareRoot root;
    const auto file = root.Path() / "drive-numbers";
    std::ofstream(file) << "garbage\n7\tb\n\t\n99999999999\tc\nx\ty\n";
    // The readable line is kept; the rest is ignored and rewritten.
    EXPECT_EQ(AsMap(UpdateDriveNumberTable(file, {"a", "b"})), (std::map<std::string, uint32_t>{{"a", 0}, {"b", 7}}));
    EXPECT_EQ(AsMap(UpdateDriveNumberTable(root.Path() / "missing" / "file", {"a", "b"})),
              (std::map<std::string, uint32_t>{{"a", 0}, {"b", 1}}));
}

}  // namespace
}  // namespace care::platform
