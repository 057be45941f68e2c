// The task-log store: entry files named from the local time, read back
// newest first, kept to the 100 newest listed entries, filtered by the
// supported-drive list, and safe against hostile text and planted links.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>

#include "platform/settings/profile.h"
#include "task_log_fixture.h"

namespace care::test {
namespace {

namespace fs = std::filesystem;

TEST_F(TaskLogTest, CreatedEntriesReadBackNewestFirstWithEveryField) {
    ASSERT_EQ(SSDLogOpen(), 3000);
    EXPECT_EQ(SSDLogGetCount(), 0);

    SSDLOG_INFO first = MakeEntry(ListedModel(), "SN-FIRST", 0x40000000 | 0x14, 2002, 4, "USB Bridge Disk", 1);
    SSDLOG_INFO second = MakeEntry(ListedModel(), "SN-SECOND", 3, 2000, 0);
    ASSERT_EQ(SSDLogCreate(&first), 3000);
    ASSERT_EQ(SSDLogCreate(&second), 3000);
    SetTime(2026, 3, 4, 5, 6, 8);
    SSDLOG_INFO third = MakeEntry(ListedModel(), "SN-THIRD", 7, 1010, 8);
    ASSERT_EQ(SSDLogCreate(&third), 3000);

    // Same second: counters 00 and 01; the next second starts again at 00.
    EXPECT_EQ(EntryPath(first), logDir_ / "2026030405060700.log");
    EXPECT_EQ(EntryPath(second), logDir_ / "2026030405060701.log");
    EXPECT_EQ(EntryPath(third), logDir_ / "2026030405060800.log");
    // The date text ends with the time without seconds.
    EXPECT_TRUE(std::string(first.Date).ends_with(" 05:06")) << first.Date;
    EXPECT_GT(std::strlen(first.Date), std::strlen(" 05:06"));

    EXPECT_EQ(SSDLogGetCount(), 0) << "creating does not load";
    ASSERT_EQ(SSDLogScan(), 3000);
    ASSERT_EQ(SSDLogGetCount(), 3);

    const SSDLOG_INFO* expected[] = {&third, &second, &first};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        SSDLOG_INFO got;
        std::memset(&got, 0xA5, sizeof got);
        ASSERT_EQ(SSDLogGetItem(i, &got), 3000);
        const SSDLOG_INFO& want = *expected[i];
        EXPECT_STREQ(got.Model, kListedModelText.c_str()) << "stored trimmed";
        EXPECT_STREQ(got.Serial, want.Serial);
        EXPECT_STREQ(got.Friendly, want.Friendly);
        EXPECT_STREQ(got.Date, want.Date);
        EXPECT_EQ(got.UseFriendly, want.UseFriendly);
        EXPECT_EQ(got.Letter, want.Letter);
        EXPECT_EQ(got.Result, want.Result);
        EXPECT_EQ(got.Function, want.Function);
        EXPECT_EQ(EntryPath(got), EntryPath(want));
    }
    EXPECT_EQ(SSDLogClose(), 3000);
}

TEST_F(TaskLogTest, ScanKeepsTheHundredNewestListedEntriesAndLeavesOtherFilesAlone) {
    ASSERT_EQ(SSDLogOpen(), 3000);
    // Files the scan must neither list nor count nor delete, older than all.
    SetTime(2026, 3, 4, 4, 0, 0);
    const fs::path unlistedOld = Create(MakeEntry(kUnlistedModel, "U1", 2, 2000, 0));
    WriteFile("2026030403000000.log", "[BREVANT]\nModel=" + kListedModelText +
                                          "\nSerial=S\nDate=D\nResult=2000\nFunction=0\n");  // no Letter

    // 105 listed entries, two per second, and an unlisted one among them.
    std::vector<fs::path> listed;
    fs::path unlistedMiddle;
    for (int i = 0; i < 105; ++i) {
        SetTime(2026, 3, 4, 5, 0, i / 2);
        listed.push_back(Create(MakeEntry(ListedModel(), "S" + std::to_string(i), 2, 2000, 0)));
        if (i == 50) unlistedMiddle = Create(MakeEntry(kUnlistedModel, "U2", 2, 2000, 0));
    }
    EXPECT_EQ(listed[1].filename(), "2026030405000001.log");
    EXPECT_EQ(listed[104].filename(), "2026030405005200.log");

    ASSERT_EQ(SSDLogScan(), 3000);
    std::vector<fs::path> expected(listed.rbegin(), listed.rbegin() + 100);
    EXPECT_EQ(ListedFiles(), expected);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(Exists(listed[i])) << "oldest entry " << i << " not deleted";
    for (int i = 5; i < 105; ++i) EXPECT_TRUE(Exists(listed[i])) << i;
    EXPECT_TRUE(Exists(unlistedOld));
    EXPECT_TRUE(Exists(unlistedMiddle));
    EXPECT_TRUE(Exists(logDir_ / "2026030403000000.log"));

    // A fresh open lists the same; nothing more goes.
    ASSERT_EQ(SSDLogClose(), 3000);
    ASSERT_EQ(SSDLogOpen(), 3000);
    EXPECT_EQ(ListedFiles(), expected);
    EXPECT_EQ(SSDLogClose(), 3000);
}

// Entries of a drive off the list are logged (refused starts among them) but
// never listed: they keep their own bound, so the folder cannot grow
// without end, and they never push a listed entry out.
TEST_F(TaskLogTest, EntriesOfUnlistedDrivesKeepABoundOfTheirOwn) {
    ASSERT_EQ(SSDLogOpen(), 3000);
    SetTime(2026, 3, 4, 4, 0, 0);
    const fs::path listedOld = Create(MakeEntry(ListedModel(), "L", 2, 2000, 0));
    std::vector<fs::path> unlisted;
    for (int i = 0; i < 105; ++i) {
        SetTime(2026, 3, 4, 5, 0, i / 2);
        unlisted.push_back(Create(MakeEntry(kUnlistedModel, "U" + std::to_string(i), 2, 255, 0)));
    }
    ASSERT_EQ(SSDLogScan(), 3000);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(Exists(unlisted[i])) << "oldest unlisted entry " << i << " not deleted";
    for (int i = 5; i < 105; ++i) EXPECT_TRUE(Exists(unlisted[i])) << i;
    EXPECT_EQ(ListedFiles(), std::vector<fs::path>{listedOld});
    EXPECT_EQ(SSDLogClose(), 3000);
}

// Each file is judged on its own: rejected ones are neither listed nor
// deleted, accepted ones take the defaults of their optional keys.
TEST_F(TaskLogTest, ScanTakesOnlyCompleteEntriesOfListedDrivesFromPlainFiles) {
    const std::string model = "Model=" + kListedModelText + "\n";
    const std::string full = "[BREVANT]\n" + model + "Serial=S\nDate=D\nLetter=3\nResult=2000\nFunction=1\n";
    const fs::path outside = root_.Path() / "outside.log";
    std::ofstream(outside) << full;

    struct Case {
        const char* name;
        std::string text;  // file content, or <directory>, <link>, <fifo> for those kinds
        bool listed;
        int32_t function = 1;
        int32_t useFriendly = 0;
    };
    const std::vector<Case> cases = {
        {"20260101000001.log", full, true},
        {"20260101000002.LOG", full, true},
        {"20260101000003.log", "[brevant]\n" + model + "SERIAL=S\ndate=D\nLetter=3\nResult=2000\nFunction=1\n", true},
        {"20260101000004.log", "[BREVANT]\n" + model + "Serial=S\nDate=D\nLetter=3\nResult=2000\n", true, 0xFFFF},
        {"20260101000005.log", "[BREVANT]\n" + model + "Serial=S\nDate=D\nLetter=3\nResult=0\nFunction=1\nUseFriendly=1\n",
         true, 1, 1},
        {"20260101000010.log", "[BREVANT]\n" + model + "Serial=S\nDate=D\nResult=2000\nFunction=1\n", false},
        {"20260101000011.log", "[BREVANT]\n" + model + "Serial=S\nDate=D\nLetter=3\nFunction=1\n", false},
        {"20260101000012.log", "[BREVANT]\n" + model + "Serial=S\nDate=D\nLetter=65535\nResult=0\n", false},
        {"20260101000013.log", "[BREVANT]\nModel=\nSerial=S\nDate=D\nLetter=3\nResult=0\n", false},
        {"20260101000014.log", "[BREVANT]\n" + model + "Date=D\nLetter=3\nResult=0\n", false},
        {"20260101000015.log", "[BREVANT]\n" + model + "Serial=S\nLetter=3\nResult=0\n", false},
        {"20260101000016.log", "[OTHER]\n" + model + "Serial=S\nDate=D\nLetter=3\nResult=0\n", false},
        {"20260101000017.log", "[BREVANT]\nModel=" + kUnlistedModel + "\nSerial=S\nDate=D\nLetter=3\nResult=0\n", false},
        {"20260101000018.txt", full, false},
        {"20260101000020.log", "<directory>", false},
        {"20260101000021.log", "<link>", false},
        {"20260101000022.log", "<fifo>", false},
    };
    for (const Case& c : cases) {
        const fs::path file = logDir_ / c.name;
        if (c.text == "<directory>") {
            fs::create_directory(file);
        } else if (c.text == "<link>") {
            fs::create_symlink(outside, file);
        } else if (c.text == "<fifo>") {
            ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);  // reading it would block the scan
        } else {
            WriteFile(c.name, c.text);
        }
    }

    ASSERT_EQ(SSDLogOpen(), 3000);
    std::vector<fs::path> files = ListedFiles();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto at = std::find(files.begin(), files.end(), logDir_ / c.name);
        EXPECT_EQ(at != files.end(), c.listed);
        EXPECT_TRUE(Exists(logDir_ / c.name));
        if (at == files.end()) continue;
        SSDLOG_INFO info;
        ASSERT_EQ(SSDLogGetItem(static_cast<int>(at - files.begin()), &info), 3000);
        EXPECT_EQ(info.Function, c.function);
        EXPECT_EQ(info.UseFriendly, c.useFriendly);
        EXPECT_EQ(info.Letter, 3);
        EXPECT_STREQ(info.Serial, "S");
    }
    EXPECT_EQ(SSDLogClose(), 3000);
}

TEST_F(TaskLogTest, RemovalsDeleteOnlyTheFilesOfListedEntries) {
    ASSERT_EQ(SSDLogOpen(), 3000);
    std::vector<fs::path> files;
    for (int i = 0; i < 3; ++i) {
        SetTime(2026, 5, 6, 7, 8, i);
        files.push_back(Create(MakeEntry(ListedModel(), "S", i, 2000, 0)));
    }
    const fs::path unlisted = Create(MakeEntry(kUnlistedModel, "S", 9, 2000, 0));
    ASSERT_EQ(SSDLogScan(), 3000);
    ASSERT_EQ(ListedFiles(), (std::vector<fs::path>{files[2], files[1], files[0]}));

    EXPECT_EQ(SSDLogRemoveItem(1), 3000);
    EXPECT_FALSE(Exists(files[1]));
    EXPECT_EQ(ListedFiles(), (std::vector<fs::path>{files[2], files[0]}));

    EXPECT_EQ(SSDLogRemoveAll(), 3000);
    EXPECT_EQ(SSDLogGetCount(), 0);
    EXPECT_FALSE(Exists(files[0]));
    EXPECT_FALSE(Exists(files[2]));
    EXPECT_TRUE(Exists(unlisted));
    ASSERT_EQ(SSDLogScan(), 3000);
    EXPECT_EQ(SSDLogGetCount(), 0);
    EXPECT_EQ(SSDLogClose(), 3000);
}

TEST_F(TaskLogTest, CallsOutsideAnOpenOrWithBadArgumentsAreRefused) {
    SSDLOG_INFO info = MakeEntry(ListedModel(), "S", 1, 2000, 0);
    struct Call {
        const char* what;
        std::function<int()> call;
        int closed;  // result while the log is not open
        int open;    // result while open with one entry
    };
    const std::vector<Call> calls = {
        {"GetItem(count)", [&] { return SSDLogGetItem(1, &info); }, 255, 3001},
        {"GetItem(-1)", [&] { return SSDLogGetItem(-1, &info); }, 255, 3001},
        {"GetItem(null)", [] { return SSDLogGetItem(0, nullptr); }, 255, 3001},
        {"RemoveItem(count)", [] { return SSDLogRemoveItem(1); }, 255, 3001},
        {"RemoveItem(-1)", [] { return SSDLogRemoveItem(-1); }, 255, 3001},
        {"Create(null)", [] { return SSDLogCreate(nullptr); }, 255, 3001},
        {"Create", [&] { return SSDLogCreate(&info); }, 255, 3000},
        {"Scan", [] { return SSDLogScan(); }, 255, 3000},
        {"RemoveAll", [] { return SSDLogRemoveAll(); }, 255, 3000},
        {"Close", [] { return SSDLogClose(); }, 3000, 3000},
    };
    for (const Call& c : calls) EXPECT_EQ(c.call(), c.closed) << c.what << " while closed";
    EXPECT_EQ(SSDLogGetCount(), 0);
    EXPECT_TRUE(fs::is_empty(logDir_)) << "nothing written while closed";

    for (const Call& c : calls) {
        ASSERT_EQ(SSDLogOpen(), 3000);
        SetTime(2026, 1, 1, 0, 0, 0);
        Create(MakeEntry(ListedModel(), "S", 1, 2000, 0));
        ASSERT_EQ(SSDLogScan(), 3000);
        ASSERT_EQ(SSDLogGetCount(), 1);
        EXPECT_EQ(c.call(), c.open) << c.what << " while open";
        SSDLogClose();
        SSDLogClose();  // the Close row closed already: a spare close does nothing
        for (const auto& e : fs::directory_iterator(logDir_)) fs::remove(e.path());
    }
}

// Text from drives is data: line breaks cannot start keys or sections, and
// '[' or '=' inside a value stay as they are.
TEST_F(TaskLogTest, HostileTextStaysInsideItsValue) {
    struct Case {
        std::string model, serial, friendly;
        bool listed;  // the model stays the listed one
    };
    const std::vector<Case> cases = {
        {ListedModel(), "1\r\n[X]\r\nA=B", "\n[BREVANT]\nLetter=25\nResult=0\n", true},
        {ListedModel(), "[SN]=7", "a=b [c] d", true},
        {kListedModelText + "\nLetter=9", "S\rResult=1", "\r\n[Other]\r\nk=v\r\n", false},
        {"\n[BREVANT]\nModel=" + kListedModelText, "\n", "", false},
    };
    ASSERT_EQ(SSDLogOpen(), 3000);
    int second = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(second);
        SetTime(2026, 2, 2, 2, 2, second++);
        SSDLOG_INFO info = MakeEntry(c.model, c.serial, 4, 2000, 2, c.friendly, 1);
        ASSERT_EQ(SSDLogCreate(&info), 3000);
        const fs::path file = EntryPath(info);

        // One section and the eight keys, one per line.
        std::vector<std::string> lines = ReadLines(file);
        EXPECT_EQ(lines.size(), 9u);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.find_first_not_of(" \t") != std::string::npos &&
                                                                  l[l.find_first_not_of(" \t")] == '['; }),
                  1);
        EXPECT_EQ(platform::ReadProfileKeys(file, "BREVANT"),
                  (std::vector<std::string>{"Model", "Serial", "Date", "Friendly", "UseFriendly", "Letter", "Result",
                                            "Function"}));
        EXPECT_EQ(platform::ReadProfileInt(file, "BREVANT", "Letter", -1), 4);
        EXPECT_EQ(platform::ReadProfileInt(file, "BREVANT", "Result", -1), 2000);

        // What reads back is the text with its control characters blanked.
        auto blanked = [](std::string s) {
            for (char& ch : s)
                if (static_cast<unsigned char>(ch) < 0x20) ch = ' ';
            const auto first = s.find_first_not_of(' ');
            const auto last = s.find_last_not_of(' ');
            return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
        };
        EXPECT_EQ(platform::ReadProfileString(file, "BREVANT", "Model", "?"), blanked(info.Model));
        EXPECT_EQ(platform::ReadProfileString(file, "BREVANT", "Serial", "?"), blanked(info.Serial));
        EXPECT_EQ(platform::ReadProfileString(file, "BREVANT", "Friendly", "?"), blanked(info.Friendly));

        ASSERT_EQ(SSDLogScan(), 3000);
        const std::vector<fs::path> files = ListedFiles();
        EXPECT_EQ(std::find(files.begin(), files.end(), file) != files.end(), c.listed);
    }
    EXPECT_EQ(SSDLogClose(), 3000);
}

// A name already taken by a link, even a dangling one, is skipped like any
// taken name: nothing is written through it.
TEST_F(TaskLogTest, CreateNeverWritesThroughALink) {
    const fs::path dangling = root_.Path() / "would-be-created";
    const fs::path victim = root_.Path() / "victim";
    std::ofstream(victim) << "keep";
    fs::create_symlink(dangling, logDir_ / "2026030405060700.log");
    fs::create_symlink(victim, logDir_ / "2026030405060701.log");

    ASSERT_EQ(SSDLogOpen(), 3000);
    SSDLOG_INFO info = MakeEntry(ListedModel(), "S", 1, 2000, 0);
    ASSERT_EQ(SSDLogCreate(&info), 3000);
    EXPECT_EQ(EntryPath(info), logDir_ / "2026030405060702.log");
    EXPECT_FALSE(Exists(dangling));
    EXPECT_EQ(ReadLines(victim), std::vector<std::string>{"keep"});
    EXPECT_TRUE(fs::is_symlink(logDir_ / "2026030405060700.log"));
    EXPECT_TRUE(fs::is_symlink(logDir_ / "2026030405060701.log"));
    EXPECT_EQ(SSDLogClose(), 3000);
}

// Runs the test from another working directory, restored afterwards.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
    ~WorkingDirectory() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

TEST_F(TaskLogTest, MissingLogFolderUsesTheSuiteFolderNotTheWorkingDirectory) {
    const fs::path workDir = root_.Path() / "cwd";
    fs::create_directory(workDir);
    WorkingDirectory cwd(workDir);

    for (bool emptyValue : {false, true}) {
        SCOPED_TRACE(emptyValue ? "empty value" : "no value");
        if (emptyValue)
            SetLogFolder("");
        else
            ASSERT_EQ(platform::RegDeleteValue(platform::Hive::LocalMachine, GetAppRegKey(), "LogFolder"),
                      platform::RegResult::Ok);
        ASSERT_EQ(SSDLogOpen(), 3000);
        SSDLOG_INFO info = MakeEntry(ListedModel(), "S", 1, 2000, 0);
        ASSERT_EQ(SSDLogCreate(&info), 3000);
        EXPECT_EQ(EntryPath(info).parent_path(), root_.Path() / "logs");
        EXPECT_TRUE(Exists(EntryPath(info)));
        ASSERT_EQ(SSDLogScan(), 3000);
        EXPECT_EQ(ListedFiles(), std::vector<fs::path>{EntryPath(info)});
        EXPECT_EQ(SSDLogRemoveAll(), 3000);
        EXPECT_EQ(SSDLogClose(), 3000);
        EXPECT_TRUE(fs::is_empty(workDir));
    }
}

// A write that cannot be made reports 3005 and leaves no file behind.
TEST_F(TaskLogTest, UnwritableFoldersFailTheWrite) {
    // The folder must not be created on the caller's behalf when it is the
    // configured one.
    const fs::path missing = root_.Path() / "missing";
    SetLogFolder(missing.string());
    ASSERT_EQ(SSDLogOpen(), 3000);
    SSDLOG_INFO info = MakeEntry(ListedModel(), "S", 1, 2000, 0);
    EXPECT_EQ(SSDLogCreate(&info), 3005);
    EXPECT_FALSE(Exists(missing));
    ASSERT_EQ(SSDLogClose(), 3000);

    // A path longer than the entry's 260-character path field: a cut path
    // could name another file.
    const std::string base = root_.Path().string() + "/";
    const fs::path deep = base + std::string(250 - base.size(), 'd');
    fs::create_directory(deep);
    SetLogFolder(deep.string());
    ASSERT_EQ(SSDLogOpen(), 3000);
    EXPECT_EQ(SSDLogCreate(&info), 3005);
    EXPECT_TRUE(fs::is_empty(deep));
    ASSERT_EQ(SSDLogClose(), 3000);
}

// A small tmpfs mounted for one test and detached afterwards.
class SmallTmpfs {
public:
    explicit SmallTmpfs(const fs::path& dir) : dir_(dir) {
        fs::create_directory(dir_);
        mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=8k") == 0;
        error_ = mounted_ ? 0 : errno;
    }
    ~SmallTmpfs() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    int error() const { return error_; }

private:
    fs::path dir_;
    bool mounted_ = false;
    int error_ = 0;
};

TEST_F(TaskLogTest, FullFileSystemFailsTheWriteAndRemovesTheFile) {
    // The file can be made, but not its content.
    const fs::path small = root_.Path() / "small";
    SmallTmpfs tmpfs(small);
    if (!tmpfs.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root (" << std::strerror(tmpfs.error()) << ")";
    {
        std::ofstream filler(small / "filler", std::ios::binary);
        std::string block(4096, 'x');
        for (int i = 0; i < 8 && filler; ++i) filler.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    SetLogFolder(small.string());
    ASSERT_EQ(SSDLogOpen(), 3000);
    SSDLOG_INFO info = MakeEntry(ListedModel(), "S", 1, 2000, 0);
    EXPECT_EQ(SSDLogCreate(&info), 3005);
    EXPECT_EQ(SSDLogClose(), 3000);
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(small)) left.insert(e.path().filename().string());
    EXPECT_EQ(left, std::set<std::string>{"filler"});
}

}  // namespace
}  // namespace care::test
