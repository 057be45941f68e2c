// What all named objects share: names, kinds, lifetime, probing, access.
#include "platform/objects/named_objects.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/objects/roots.h"
#include "support/care_root.h"
#include "support/child_process.h"
#include "support/service_process.h"
#include "support/test_program.h"

namespace care::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildProcess;
using test::Notice;

// 0x100000 bytes is 1 MiB; tests write and read index 0 and index kRequestBlock - 1 (1048575) so
// that both ends of the mapping are checked.
constexpr std::size_t kRequestBlock = 0x100000;

class NamedObjectsTest : public ::testing::Test {
protected:
    // The directory under the test's root that holds one file per object, plus the namespace's
    // .lock file.
    fs::path Objects() const { return root_.Path() / "objects"; }

    // Object files in the namespace directory, without its lock file.
    std::vector<std::string> ObjectFiles() const {
        std::vector<std::string> names;
        std::error_code ec;
        // The error_code overload makes a missing directory give an empty list instead of
        // throwing, so tests can count files before the namespace exists.
        for (const auto& entry : fs::directory_iterator(Objects(), ec))
            if (entry.path().filename() != ".lock") names.push_back(entry.path().filename().string());
        // Sorted so that the result does not depend on directory order.
        std::sort(names.begin(), names.end());
        return names;
    }

    test::CareRoot root_;
};

TEST_F(NamedObjectsTest, NamesAreDataThatStayInTheDirectory) {
    // Slashes, backslashes, "..", a leading dot and a literal "%2F" must each become their own
    // file inside Objects(); with %5C standing for a backslash in file names, "a%2Fb" and "a/b"
    // must still not meet.
    const std::vector<std::string> names = {"Global\\X", "Global/X", "../escape", ".lock", "a%2Fb", "a/b", "."};
    std::vector<NamedEvent> events;
    for (const auto& name : names) {
        // Starts true so that a false afterwards proves Create wrote it.
        bool existed = true;
        auto event = NamedEvent::Create(name, false, false, &existed);
        ASSERT_TRUE(event) << name;
        EXPECT_FALSE(existed) << name << " must not alias an earlier name";
        // Kept alive, because closing the last handle removes an object's file and would lower the
        // count below.
        events.push_back(std::move(*event));
    }
    // Seven names give seven files, so no two names share one.
    EXPECT_EQ(ObjectFiles().size(), names.size());
    // No object file starts with '.', so none can be taken for .lock, "." or "..".
    for (const auto& file : ObjectFiles()) EXPECT_NE(file.front(), '.') << file;
    EXPECT_FALSE(fs::exists(root_.Path() / "escape"));
    // Each name reaches its own object.
    EXPECT_TRUE(events[1].Set());
    // Only "Global/X" was set, so a Timeout here shows the backslash name is a separate object.
    EXPECT_EQ(NamedEvent::Open("Global\\X")->Wait(0ms), WaitResult::Timeout);
    EXPECT_EQ(NamedEvent::Open("Global/X")->Wait(0ms), WaitResult::Signaled);
}

TEST_F(NamedObjectsTest, EmptyOrOverlongNameIsRefused) {
    ObjectError error = ObjectError::None;
    EXPECT_FALSE(NamedEvent::Create("", false, false, nullptr, &error));
    EXPECT_EQ(error, ObjectError::InvalidName);
    // A name longer than the namespace holds says so too, not "exists".
    bool existed = true;
    // 300 'n' alone is past the 255-byte file name limit of common Linux file systems. existed
    // starts true so that the false below shows a refused name reports no existing object.
    EXPECT_FALSE(NamedMutex::Create("Global\\" + std::string(300, 'n'), true, &existed, &error));
    EXPECT_EQ(error, ObjectError::InvalidName);
    EXPECT_FALSE(existed);
    // The probe refuses an empty name too, answering false.
    EXPECT_FALSE(NamedObjectExists(""));
}

TEST_F(NamedObjectsTest, KindsDoNotMix) {
    auto mutex = NamedMutex::Create("Global\\Shared", false);
    ASSERT_TRUE(mutex);
    ObjectError error = ObjectError::None;
    EXPECT_FALSE(NamedEvent::Open("Global\\Shared", &error));
    EXPECT_EQ(error, ObjectError::WrongKind);
    bool existed = false;
    // Create must not fall back to opening or replacing an object of another kind.
    EXPECT_FALSE(NamedEvent::Create("Global\\Shared", false, false, &existed, &error));
    EXPECT_EQ(error, ObjectError::WrongKind);
    EXPECT_FALSE(NamedSemaphore::Open("Global\\Shared", &error));
    EXPECT_EQ(error, ObjectError::WrongKind);
    // A mapping request of any size is refused too, not laid over the mutex's file.
    EXPECT_FALSE(NamedMapping::Create("Global\\Shared", 4096, &existed, &error));
    EXPECT_EQ(error, ObjectError::WrongKind);
    EXPECT_TRUE(NamedMutex::Open("Global\\Shared", &error));
    // error still held WrongKind from the call before, so None here shows a successful call clears
    // the out-parameter.
    EXPECT_EQ(error, ObjectError::None);
}

TEST_F(NamedObjectsTest, ProbingAndOpeningCreateNothing) {
    ObjectError error = ObjectError::None;
    EXPECT_FALSE(NamedObjectExists("Global\\ssdcareagentEvent"));
    EXPECT_FALSE(NamedEvent::Open("Global\\ssdcareagentEvent", &error));
    EXPECT_EQ(error, ObjectError::NotFound);
    EXPECT_FALSE(NamedMapping::Open("Global\\ssdcareagentFile", &error));
    EXPECT_EQ(error, ObjectError::NotFound);
    // Checked before anything is created, so the failed probe and opens above left no trace at
    // all.
    EXPECT_FALSE(fs::exists(Objects())) << "not even the namespace directory";

    auto other = NamedMutex::Create("Global\\Other", false);
    ASSERT_TRUE(other);
    EXPECT_TRUE(NamedObjectExists("Global\\Other"));
    EXPECT_FALSE(NamedObjectExists("Global\\ssdcareagentEvent"));
    EXPECT_FALSE(NamedEvent::Open("Global\\ssdcareagentEvent", &error));
    EXPECT_EQ(error, ObjectError::NotFound);
    // Only Global\Other's file: the later probe and open of the missing name added none.
    EXPECT_EQ(ObjectFiles().size(), 1u);
}

// "Not there" only when the probe could look: a namespace or an object file
// it cannot open, or a name no object can have, says Unknown, which the
// callers that must hold back take as there.
TEST_F(NamedObjectsTest, AProbeThatCannotLookSaysUnknownNotAbsent) {
    // With no namespace directory the probe can tell for sure, so Absent rather than Unknown.
    EXPECT_EQ(ProbeNamedObject("Global\\Probe"), ObjectPresence::Absent) << "no namespace yet";
    auto held = NamedMutex::Create("Global\\Probe", false);
    ASSERT_TRUE(held);
    EXPECT_EQ(ProbeNamedObject("Global\\Probe"), ObjectPresence::Live);
    EXPECT_EQ(ProbeNamedObject("Global\\Other"), ObjectPresence::Absent);
    // Empty and overlong names are names no object can have, so Unknown, not Absent.
    EXPECT_EQ(ProbeNamedObject(""), ObjectPresence::Unknown);
    EXPECT_EQ(ProbeNamedObject("Global\\" + std::string(300, 'n')), ObjectPresence::Unknown);

    // An object file that is a link is never followed.
    fs::create_symlink(Objects() / "Global%5CProbe", Objects() / "Global%5CLinked");
    // The link points at a live object's file, yet the answer is Unknown, not Live.
    EXPECT_EQ(ProbeNamedObject("Global\\Linked"), ObjectPresence::Unknown);
    EXPECT_FALSE(NamedObjectExists("Global\\Linked"));
    EXPECT_TRUE(NamedObjectMayExist("Global\\Linked"));

    // A namespace lock that cannot be opened: nothing can be told.
    held.reset();
    // held is dropped first so no handle of ours keeps the lock file; the relative link
    // "elsewhere" resolves inside Objects() to nothing.
    fs::remove(Objects() / ".lock");
    fs::create_symlink("elsewhere", Objects() / ".lock");
    EXPECT_EQ(ProbeNamedObject("Global\\Probe"), ObjectPresence::Unknown);
    EXPECT_FALSE(NamedObjectExists("Global\\Probe"));
    EXPECT_TRUE(NamedObjectMayExist("Global\\Probe"));
}

// Opening counts as holding: the file stays while any handle, created or opened, remains.
TEST_F(NamedObjectsTest, TheLastHandleToCloseRemovesTheFile) {
    auto first = NamedEvent::Create("Global\\Short", false, false);
    ASSERT_TRUE(first);
    auto second = NamedEvent::Open("Global\\Short");
    ASSERT_TRUE(second);
    first.reset();
    EXPECT_EQ(ObjectFiles().size(), 1u);
    EXPECT_TRUE(NamedObjectExists("Global\\Short"));
    second.reset();
    EXPECT_TRUE(ObjectFiles().empty());
    EXPECT_FALSE(NamedObjectExists("Global\\Short"));
}

// A fresh mapping reads all zeros, and writes through one process's view show in another's.
TEST_F(NamedObjectsTest, MappingIsZeroFilledAndShared) {
    bool existed = true;
    auto mapping = NamedMapping::Create("Global\\ssdcareagentFile", kRequestBlock, &existed);
    ASSERT_TRUE(mapping);
    EXPECT_FALSE(existed);
    auto bytes = mapping->Bytes();
    ASSERT_EQ(bytes.size(), kRequestBlock);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; }));
    bytes[0] = std::byte{0x11};
    bytes[kRequestBlock - 1] = std::byte{0x22};

    // The child exits 1 if it cannot open or sees the wrong size, and 2 if the parent's bytes are
    // not there.
    ChildProcess peer = ChildProcess::Fork([] {
        auto m = NamedMapping::Open("Global\\ssdcareagentFile");
        if (!m || m->Bytes().size() != kRequestBlock) return 1;
        if (m->Bytes()[0] != std::byte{0x11} || m->Bytes()[kRequestBlock - 1] != std::byte{0x22}) return 2;
        m->Bytes()[1] = std::byte{0x33};
        return 0;
    });
    EXPECT_EQ(peer.Wait(), 0);
    // bytes is the parent's view taken before the fork, so seeing the child's 0x33 shows both map
    // the same memory.
    EXPECT_EQ(bytes[1], std::byte{0x33});

    // Creating it again opens it at its own size.
    auto again = NamedMapping::Create("Global\\ssdcareagentFile", 16, &existed);
    ASSERT_TRUE(again);
    EXPECT_TRUE(existed);
    EXPECT_EQ(again->Bytes().size(), kRequestBlock);
    EXPECT_EQ(again->Bytes()[1], std::byte{0x33});

    ObjectError error = ObjectError::None;
    // A zero size is refused as Failed, not as InvalidName.
    EXPECT_FALSE(NamedMapping::Create("Global\\Empty", 0, nullptr, &error));
    EXPECT_EQ(error, ObjectError::Failed);
}

// An object lives exactly while some process holds it: a killed holder
// leaves a file that does not count, and the next creator starts afresh.
TEST_F(NamedObjectsTest, ObjectsDieWithTheirLastHolder) {
    Notice ready;
    // The child creates all three objects, takes the semaphore's only unit, marks byte 0, signals
    // ready and then pauses, holding everything until killed; any failure returns 1 before ready
    // is given, so Await fails.
    ChildProcess service = ChildProcess::Fork([&] {
        // Created signalled, so the parent's Wait(0ms) below succeeds.
        auto doorbell = NamedEvent::Create("Global\\ssdcareagentEvent", true, true);
        auto block = NamedMapping::Create("Global\\ssdcareagentFile", kRequestBlock);
        auto semaphore = NamedSemaphore::Create("SemaphoreDevice2012", 1, 1);
        if (!doorbell || !block || !semaphore || semaphore->Wait(0ms) != WaitResult::Signaled) return 1;
        block->Bytes()[0] = std::byte{0x5A};
        ready.Give();
        for (;;) pause();
    });
    ASSERT_TRUE(ready.Await(10s));
    EXPECT_TRUE(NamedObjectExists("Global\\ssdcareagentEvent"));
    {
        auto doorbell = NamedEvent::Open("Global\\ssdcareagentEvent");
        ASSERT_TRUE(doorbell);
        EXPECT_EQ(doorbell->Wait(0ms), WaitResult::Signaled);
        auto block = NamedMapping::Open("Global\\ssdcareagentFile");
        ASSERT_TRUE(block);
        EXPECT_EQ(block->Bytes()[0], std::byte{0x5A});
    }
    EXPECT_EQ(ObjectFiles().size(), 3u) << "our handles were not the last";

    // The killed child never closes its handles, so its files remain but no longer count as a live
    // object.
    service.Kill();
    EXPECT_EQ(ObjectFiles().size(), 3u) << "the dead holder's files stay behind";
    EXPECT_FALSE(NamedObjectExists("Global\\ssdcareagentEvent"));
    ObjectError error = ObjectError::None;
    EXPECT_FALSE(NamedEvent::Open("Global\\ssdcareagentEvent", &error));
    EXPECT_EQ(error, ObjectError::NotFound);
    EXPECT_FALSE(NamedMapping::Open("Global\\ssdcareagentFile", &error));
    EXPECT_EQ(error, ObjectError::NotFound);

    bool existed = true;
    // Created afresh with this call's arguments: not signalled and auto-reset, although the dead
    // holder made it signalled and was able to read it as signalled twice.
    auto doorbell = NamedEvent::Create("Global\\ssdcareagentEvent", false, false, &existed);
    ASSERT_TRUE(doorbell);
    EXPECT_FALSE(existed);
    EXPECT_EQ(doorbell->Wait(0ms), WaitResult::Timeout) << "comes back not signalled";
    EXPECT_TRUE(doorbell->Set());
    EXPECT_EQ(doorbell->Wait(0ms), WaitResult::Signaled);
    EXPECT_EQ(doorbell->Wait(0ms), WaitResult::Timeout) << "and auto-reset as created now";

    auto block = NamedMapping::Create("Global\\ssdcareagentFile", kRequestBlock, &existed);
    ASSERT_TRUE(block);
    EXPECT_FALSE(existed);
    EXPECT_EQ(block->Bytes()[0], std::byte{0}) << "comes back zeroed";

    // The dead holder had taken the count to 0; a fresh create starts again at 1.
    auto semaphore = NamedSemaphore::Create("SemaphoreDevice2012", 1, 1, &existed);
    ASSERT_TRUE(semaphore);
    EXPECT_FALSE(existed);
    EXPECT_EQ(semaphore->Wait(0ms), WaitResult::Signaled) << "the dead holder's count is gone";
}

// A process stopped while it holds the namespace lock (held by a debugger
// inside a create, say) holds nobody back: creating, opening and probing
// give up after a moment, and work again once it goes on.
TEST_F(NamedObjectsTest, AHolderStoppedInTheNamespaceLockHoldsNobodyBack) {
    // Created first so that the namespace and its .lock file exist for the child to open.
    auto before = NamedEvent::Create("Global\\Before", false, false);
    ASSERT_TRUE(before);
    ChildProcess holder = ChildProcess::Fork([&] {
        // The child takes the lock exclusively and then stops itself while holding it; it returns
        // 1 if it cannot take it.
        const int fd = open((Objects() / ".lock").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) return 1;
        raise(SIGSTOP);
        return 0;
    });
    // 'T' is the stopped state in /proc, so the lock is held by a stopped process from here on.
    ASSERT_TRUE(test::WaitUntil([&] { return test::ProcessState(holder.Pid()) == 'T'; }, 10s));

    const auto start = std::chrono::steady_clock::now();
    ObjectError error = ObjectError::None;
    EXPECT_FALSE(NamedEvent::Create("Global\\During", false, false, nullptr, &error));
    EXPECT_EQ(error, ObjectError::Failed);
    EXPECT_FALSE(NamedEvent::Open("Global\\Before", &error));
    EXPECT_EQ(error, ObjectError::Failed);
    EXPECT_EQ(ProbeNamedObject("Global\\Before"), ObjectPresence::Unknown) << "a probe that cannot look says so";
    // Hang guard: each gives up a moment after it finds the holder stopped.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    // Once continued, the child exits, its descriptor closes and the flock is released, so all
    // three calls below succeed.
    kill(holder.Pid(), SIGCONT);
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_TRUE(NamedEvent::Create("Global\\During", false, false));
    EXPECT_TRUE(NamedEvent::Open("Global\\Before"));
    EXPECT_EQ(ProbeNamedObject("Global\\Before"), ObjectPresence::Live);
}

// The namespace replaces the NULL DACL: root and the admin group only.
TEST_F(NamedObjectsTest, OnlyRootAndTheAdminGroupReachObjects) {
    if (geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
    // Let everyone reach the namespace directory, so that only it decides.
    fs::permissions(root_.Path(), fs::perms(0755));
    auto event = NamedEvent::Create("Global\\ssdcareagentEvent", false, false);
    auto mapping = NamedMapping::Create("Global\\ssdcareagentFile", kRequestBlock);
    auto mutex = NamedMutex::Create("Global\\ZelSVCcMutex", false);
    ASSERT_TRUE(event && mapping && mutex);

    const auto admin = AdminGroupId();
    struct stat dir {};
    ASSERT_EQ(stat(Objects().c_str(), &dir), 0);
    // The directory is 0770, owned by root, with the admin group, or group 0 where there is none;
    // each file below is 0660 with the same group.
    EXPECT_EQ(dir.st_mode & 07777, 0770u);
    EXPECT_EQ(dir.st_uid, 0u);
    EXPECT_EQ(dir.st_gid, admin.value_or(0));
    for (const auto& file : ObjectFiles()) {
        struct stat st {};
        ASSERT_EQ(stat((Objects() / file).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0660u) << file;
        EXPECT_EQ(st.st_gid, admin.value_or(0)) << file;
    }

    // 65534 is used as both uid and gid of an unprivileged process.
    constexpr gid_t kNobody = 65534;
    ChildProcess outsider = ChildProcess::Fork([] {
        // Supplementary groups and gid are dropped before uid, since a process that is no longer
        // root can no longer change them.
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) return 1;
        ObjectError error = ObjectError::None;
        // Each check has its own exit code; the objects exist, so AccessDenied, not NotFound, is
        // required, and the probe must not report them.
        if (NamedEvent::Open("Global\\ssdcareagentEvent", &error) || error != ObjectError::AccessDenied) return 2;
        if (NamedMapping::Open("Global\\ssdcareagentFile", &error) || error != ObjectError::AccessDenied) return 3;
        if (NamedMutex::Open("Global\\ZelSVCcMutex", &error) || error != ObjectError::AccessDenied) return 4;
        if (NamedEvent::Create("Global\\ssdcareagentEvent", false, false, nullptr, &error) ||
            error != ObjectError::AccessDenied)
            return 5;
        if (NamedObjectExists("Global\\ssdcareagentEvent")) return 6;
        return 0;
    });
    EXPECT_EQ(outsider.Wait(), 0);

    if (!admin) GTEST_SKIP() << "no admin group on this machine: root only";
    // The admin group is the child's only supplementary group, so access can come only through it.
    ChildProcess member = ChildProcess::Fork([gid = static_cast<gid_t>(*admin)] {
        if (setgroups(1, &gid) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) return 1;
        auto e = NamedEvent::Open("Global\\ssdcareagentEvent");
        auto m = NamedMapping::Open("Global\\ssdcareagentFile");
        auto x = NamedMutex::Open("Global\\ZelSVCcMutex");
        if (!e || !m || !x) return 2;
        // Exit 3 if the event cannot be set or the mutex cannot be taken at once and given back.
        if (!e->Set() || x->Lock(0ms) != WaitResult::Signaled || !x->Unlock()) return 3;
        m->Bytes()[0] = std::byte{7};
        // What a member creates belongs to the group too; the parent checks it.
        auto made = NamedEvent::Create("Global\\ssdcareagentEndEvent", false, false);
        if (!made) return 4;
        struct stat st {};
        // The path is built from CARE_ROOT as the child sees it; the group must be the admin group
        // although the creator's gid is nobody.
        if (stat((std::string(getenv("CARE_ROOT")) + "/objects/Global%5CssdcareagentEndEvent").c_str(), &st) != 0 ||
            st.st_gid != gid || (st.st_mode & 07777) != 0660)
            return 5;
        return 0;
    });
    EXPECT_EQ(member.Wait(), 0);
    // The parent sees the member's Set and its byte 7 through its own handles.
    EXPECT_EQ(event->Wait(0ms), WaitResult::Signaled);
    EXPECT_EQ(mapping->Bytes()[0], std::byte{7});
}

}  // namespace
}  // namespace care::platform
