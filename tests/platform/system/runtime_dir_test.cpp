// The private runtime folder of the user programs: made when
// XDG_RUNTIME_DIR is unset, never a folder another user (or a link) holds.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/system/runtime_dir.h"

namespace care::platform {
namespace {

namespace fs = std::filesystem;

// A private TMPDIR and an unset XDG_RUNTIME_DIR for one case; both come back.
class RuntimeEnv {
public:
    RuntimeEnv() {
        std::string tmpl = (fs::temp_directory_path() / "careruntime.XXXXXX").string();
        tmp_ = mkdtemp(tmpl.data());
        for (auto& [name, value] : saved_)
            if (const char* v = getenv(name)) value = v;
        setenv("TMPDIR", tmp_.c_str(), 1);
        unsetenv("XDG_RUNTIME_DIR");
    }
    ~RuntimeEnv() {
        for (auto& [name, value] : saved_)
            value ? setenv(name, value->c_str(), 1) : unsetenv(name);
        fs::remove_all(tmp_);
    }
    const fs::path& Tmp() const { return tmp_; }

private:
    fs::path tmp_;
    std::pair<const char*, std::optional<std::string>> saved_[2] = {{"TMPDIR", {}}, {"XDG_RUNTIME_DIR", {}}};
};

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST(RuntimeDir, UnsetGetsTheUsersPrivateFolder) {
    const struct {
        const char* name;
        mode_t existing;   // 0: none yet
    } cases[] = {{"made", 0}, {"kept", 0700}, {"tightened", 0755}};
    for (const auto& c : cases) {
        RuntimeEnv env;
        const std::string first = UsePrivateRuntimeDirWhenUnset();
        ASSERT_FALSE(first.empty()) << c.name;
        EXPECT_EQ(fs::path(first).parent_path(), env.Tmp()) << c.name;
        EXPECT_EQ(fs::path(first).filename().string().rfind("runtime-", 0), 0u) << c.name;
        if (c.existing) {
            chmod(first.c_str(), c.existing);
            unsetenv("XDG_RUNTIME_DIR");
            // A second program of the same user agrees on the folder.
            EXPECT_EQ(UsePrivateRuntimeDirWhenUnset(), first) << c.name;
        }
        EXPECT_EQ(ModeOf(first), S_IFDIR | 0700) << c.name;
        EXPECT_EQ(std::string(getenv("XDG_RUNTIME_DIR")), first) << c.name;
    }
}

TEST(RuntimeDir, ASetFolderIsLeftAlone) {
    RuntimeEnv env;
    setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
    EXPECT_EQ(UsePrivateRuntimeDirWhenUnset(), "/run/user/4242");
    EXPECT_TRUE(fs::is_empty(env.Tmp()));
}

// Someone planted a link (or a file) under the user's folder name: the
// program gets a fresh folder of its own and leaves the target untouched.
TEST(RuntimeDir, ATakenNameGivesAFreshPrivateFolder) {
    for (const bool link : {true, false}) {
        RuntimeEnv env;
        const std::string probe = UsePrivateRuntimeDirWhenUnset();   // learns the name
        fs::remove(probe);
        unsetenv("XDG_RUNTIME_DIR");
        const fs::path target = env.Tmp() / "elsewhere";
        fs::create_directory(target);
        fs::permissions(target, fs::perms::all);
        if (link)
            fs::create_directory_symlink(target, probe);
        else
            std::ofstream(probe) << "x";

        const std::string dir = UsePrivateRuntimeDirWhenUnset();
        EXPECT_NE(dir, probe) << link;
        EXPECT_EQ(fs::path(dir).parent_path(), env.Tmp()) << link;
        EXPECT_EQ(ModeOf(dir), S_IFDIR | 0700) << link;
        EXPECT_EQ(fs::status(target).permissions(), fs::perms::all) << "the link's target is not touched";
    }
}

}  // namespace
}  // namespace care::platform
