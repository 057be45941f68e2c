// Opening a file the service will hold and remove: only a regular file of
// the expected owner with one name, reached without a link, is opened; a
// name is removed only while it still is the file held.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/system/os_file.h"
#include "support/care_root.h"

namespace care::platform {
namespace {

namespace fs = std::filesystem;

TEST(OsFileTrust, OnlyAnOwnRegularFileWithOneNameOpens) {
    test::CareRoot root;
    const fs::path dir = root.Path();
    std::ofstream(dir / "file") << "x";
    const uint32_t me = ::geteuid();
    struct Case {
        const char* what;
        fs::path path;
        uint32_t owner;
        bool opens;
    };
    fs::create_symlink(dir / "file", dir / "link");
    std::ofstream(dir / "twice") << "x";
    fs::create_hard_link(dir / "twice", dir / "twice2");
    fs::create_directory(dir / "dir");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const Case cases[] = {
        {"own regular file", dir / "file", me, true},
        {"someone else's", dir / "file", me + 1, false},
        {"symbolic link to an own file", dir / "link", me, false},
        {"file with two names", dir / "twice", me, false},
        {"directory", dir / "dir", me, false},
        {"fifo", dir / "fifo", me, false},
        {"missing", dir / "missing", me, false},
    };
    for (const Case& c : cases) EXPECT_EQ(OsFile::OpenOwnedForUpdate(c.path, c.owner).IsOpen(), c.opens) << c.what;
}

TEST(OsFileTrust, HeldNameIsRemovedOnlyWhileItIsTheHeldFile) {
    test::CareRoot root;
    const fs::path file = root.Path() / "held";
    std::ofstream(file) << "held";
    OsFile held = OsFile::OpenOwnedForUpdate(file, ::geteuid());
    ASSERT_TRUE(held.IsOpen());
    std::ofstream(root.Path() / "other") << "other";
    fs::rename(root.Path() / "other", file);
    EXPECT_EQ(UnlinkHeldFile(held.Fd(), file), EEXIST);
    EXPECT_TRUE(fs::exists(file));
    OsFile now = OsFile::OpenOwnedForUpdate(file, ::geteuid());
    EXPECT_EQ(UnlinkHeldFile(now.Fd(), file), 0);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(UnlinkHeldFile(now.Fd(), file), 0) << "already gone";

    const int fd = now.Release();
    EXPECT_FALSE(now.IsOpen());
    EXPECT_FALSE(now.Close()) << "the released descriptor is the new owner's to close";
    EXPECT_EQ(::close(fd), 0);
}

}  // namespace
}  // namespace care::platform
