// The watches of a process share one kernel instance for its whole life, so
// a watch that goes must leave the others hearing everything: a watch made
// after the last one of its file went, a file whose folder another watch
// shares, a folder that goes and comes back. Each step asks after a change
// that must show, and once more with nothing changed.
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "platform/settings/file_watch.h"
#include "support/care_root.h"

namespace care::platform {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::trunc) << text; }

class FileWatchTest : public ::testing::Test {
protected:
    test::CareRoot root_;
    const fs::path folder_ = root_.Path() / "watched";
    const fs::path list_ = folder_ / "list.ini";
    const fs::path other_ = folder_ / "other.ini";

    void SetUp() override {
        fs::create_directories(folder_);
        Write(list_, "a");
        Write(other_, "a");
    }

    // Whether `change` shows on `watch`, and nothing more shows after it.
    static void ExpectSeen(FileWatch& watch, const std::function<void()>& change) {
        const uint64_t before = watch.Changes();
        change();
        const uint64_t after = watch.Changes();
        EXPECT_GT(after, before) << "the change was missed";
        EXPECT_EQ(watch.Changes(), after) << "a change seen with nothing changed";
    }
};

TEST_F(FileWatchTest, AWatchMadeAfterTheLastOneWentHearsTheFile) {
    auto first = FileWatch::Of(list_);
    ASSERT_TRUE(first);
    ExpectSeen(*first, [&] { Write(list_, "b"); });
    first.reset();
    Write(list_, "c");   // heard by nobody

    const auto again = FileWatch::Of(list_);
    ASSERT_TRUE(again);
    ExpectSeen(*again, [&] { Write(list_, "d"); });
    ExpectSeen(*again, [&] { fs::remove(list_); });
    ExpectSeen(*again, [&] { Write(list_, "e"); });
}

// The two files share the folder's kernel watch: the one left keeps it. A
// missing file has no watch of its own, so only the folder tells of it
// coming back.
TEST_F(FileWatchTest, AFileKeepsHearingWhenAWatchOfItsFolderGoes) {
    auto other = FileWatch::Of(other_);
    const auto list = FileWatch::Of(list_);
    ASSERT_TRUE(other && list);
    ExpectSeen(*list, [&] { fs::remove(list_); });
    const uint64_t quiet = list->Changes();
    ExpectSeen(*other, [&] { Write(other_, "b"); });
    EXPECT_EQ(list->Changes(), quiet) << "another file's change counted";

    other.reset();
    ExpectSeen(*list, [&] { Write(list_, "c"); });
    ExpectSeen(*list, [&] { Write(list_, "d"); });
    ExpectSeen(*list, [&] {
        Write(folder_ / "list.new", "e");
        fs::rename(folder_ / "list.new", list_);
    });
}

TEST_F(FileWatchTest, AFolderThatGoesAndComesBackIsWatchedAgain) {
    const auto list = FileWatch::Of(list_);
    ASSERT_TRUE(list);
    const uint64_t before = list->Changes();
    fs::remove_all(folder_);
    const uint64_t gone = list->Changes();
    EXPECT_GT(gone, before);
    // While the folder is missing nothing can tell of the file: every look
    // counts as a change.
    EXPECT_GT(list->Changes(), gone);

    fs::create_directories(folder_);
    Write(list_, "b");
    const uint64_t back = list->Changes();   // the look that watches the folder again
    EXPECT_EQ(list->Changes(), back);
    ExpectSeen(*list, [&] { Write(list_, "c"); });
    ExpectSeen(*list, [&] { fs::remove(list_); });
    ExpectSeen(*list, [&] { Write(list_, "d"); });
}

}  // namespace
}  // namespace care::platform
