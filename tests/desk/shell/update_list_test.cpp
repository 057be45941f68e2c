// The update list: fetched whole from a real HTTP server into a private
// temporary file, then read for program, module and firmware versions.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "common/update_list.h"
#include "desk/net/curl_http_client.h"
#include "http_test_server.h"

namespace care {
namespace {

namespace fs = std::filesystem;

// An [SSD] section with CRLF line ends that offers version 2.10, a page, a setup address and a
// setup digest; the tests only compare the digest as text.
constexpr char kList[] =
    "[SSD]\r\nMajor=2\r\nMinor=10\r\nURL=http://example.test/new\r\nSetupURL=http://example.test/setup.bin\r\n"
    "SetupSHA256=00ff\r\n";

// Reads in binary mode so that CRLF pairs and the zero bytes of UTF-16 come back unchanged for
// exact comparison.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Widens ASCII text to UTF-16LE behind the byte-order mark FF FE by following each character with
// a zero byte, so "[S" becomes FF FE 5B 00 53 00.
std::string Utf16WithBom(std::string_view ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) out += {c, '\0'};
    return out;
}

class UpdateListDownload : public ::testing::Test {
protected:
    // Cleans up whatever the last download stored, even when an assertion ends the test early, so
    // no private folder is left behind.
    ~UpdateListDownload() override { CleanupDownload(list); }
    test::HttpTestServer server;
    desk::CurlHttpClient http;
    _UPDATE_LIST list;
};

TEST_F(UpdateListDownload, AnsiAndUtf16ListsAreStoredPrivatelyAndRead) {
    // The same list in both encodings: the stored file must hold exactly the bytes served, and the
    // readers must understand either form.
    for (const std::string& content : {std::string(kList), Utf16WithBom(kList)}) {
        SCOPED_TRACE(content.size());
        server.Put("update.ini", content);
        ASSERT_EQ(DownloadUpdateList(server.Url("update.ini"), list, http), 1);
        EXPECT_EQ(ReadAll(list.file), content);
        EXPECT_EQ(list.file.filename(), "SSD.tmp");
        struct stat folder{}, file{};
        ASSERT_EQ(lstat(list.file.parent_path().c_str(), &folder), 0);
        ASSERT_EQ(lstat(list.file.c_str(), &file), 0);
        // The mask 07777 keeps the special bits too, so the folder must be exactly owner-only
        // 0700, while the file only needs no group or other bits. lstat does not follow a symbolic
        // link, so a link in either place fails these checks.
        EXPECT_EQ(folder.st_mode & 07777, 0700u);
        EXPECT_EQ(file.st_mode & 077, 0u);

        int major = 0, minor = 0;
        std::string url, setup;
        // Running 2.9 against the offered 2.10 reports 1 and fills in both addresses.
        EXPECT_EQ(CheckAppUpdate(major, list.file, 2, 9, minor, &url, &setup), 1);
        EXPECT_EQ(url, "http://example.test/new");
        EXPECT_EQ(setup, "http://example.test/setup.bin");
        EXPECT_EQ(GetSetupDigest(list.file), "00ff");

        // Copied first, because CleanupDownload empties list.file as well as removing the folder.
        const fs::path stored = list.file;
        EXPECT_EQ(CleanupDownload(list), 1);
        EXPECT_TRUE(list.file.empty());
        EXPECT_FALSE(fs::exists(stored.parent_path()));
    }
    const auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    // The server records each request as tab-separated fields; the last one must show the path,
    // the client name and the server's own root address.
    EXPECT_EQ(requests.back(), "/update.ini\tCorvane-Client\t" + server.Url(""));
}

// How the server delivers the body decides only whether the list arrives
// whole; the stored file never holds a part of it.
TEST_F(UpdateListDownload, BodyIsReadToItsEndOrRefused) {
    server.Put("update.ini", kList);
    // One byte over kMaxUpdateListBytes, so the size limit alone rejects it, whether or not the
    // server announces the length.
    server.Put("huge.ini", std::string(kMaxUpdateListBytes + 1, 'x'));
    // An empty body still succeeds and stores an empty file. Every failing case, from a short body
    // or an error status to a refused port or a non-HTTP scheme, returns 0 and keeps no path.
    struct Case {
        std::string url;
        int result;
        std::string stored;
    } cases[] = {
        {server.Url("update.ini", "mode=split"), 1, kList},
        {server.Url("update.ini", "mode=nolength"), 1, kList},
        {server.Url("update.ini", "mode=zero"), 1, ""},
        {server.Url("update.ini", "mode=short"), 0, ""},
        {server.Url("update.ini", "status=500"), 0, ""},
        {server.Url("missing.ini"), 0, ""},
        {server.Url("huge.ini"), 0, ""},
        {server.Url("huge.ini", "mode=nolength"), 0, ""},
        {"http://127.0.0.1:" + std::to_string(test::HttpTestServer::RefusedPort()) + "/update.ini", 0, ""},
        {"ftp://127.0.0.1/update.ini", 0, ""},
        {"file:///etc/passwd", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(DownloadUpdateList(c.url, list, http), c.result);
        if (c.result == 1)
            EXPECT_EQ(ReadAll(list.file), c.stored);
        else
            EXPECT_TRUE(list.file.empty());
        CleanupDownload(list);
    }
}

class UpdateListFile : public ::testing::Test {
protected:
    // mkdtemp fills in the XXXXXX in place, which is why the template is a mutable string. Each
    // test gets its own folder, which is removed with its content afterwards.
    UpdateListFile() {
        std::string tmpl = (fs::temp_directory_path() / "carelist.XXXXXX").string();
        folder = mkdtemp(tmpl.data());
    }
    ~UpdateListFile() override { fs::remove_all(folder); }
    fs::path Write(std::string_view content) {
        const fs::path file = folder / "list.ini";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned. Every call rewrites the same list.ini.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
        return file;
    }
    fs::path folder;
};

// 2.10 beats 2.9 only when compared as integers, and equal versions give 0. The major part decides
// first, as 1.99 and 3.0 show. major and minor receive 2 and 10 whether or not the list is newer.
TEST_F(UpdateListFile, ProgramVersionsCompareAsIntegers) {
    const fs::path list = Write(kList);   // offers 2.10
    struct Case {
        int major, minor, newer;
    } cases[] = {{2, 9, 1}, {2, 10, 0}, {2, 11, 0}, {1, 99, 1}, {3, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        int major = 0, minor = 0;
        EXPECT_EQ(CheckAppUpdate(major, list, c.major, c.minor, minor, nullptr, nullptr), c.newer);
        EXPECT_EQ(major, 2);
        EXPECT_EQ(minor, 10);
    }
}

TEST_F(UpdateListFile, IncompleteProgramEntryOffersNothing) {
    const char* lists[] = {
        "[SSD]\nMajor=0\nMinor=1\nURL=u\nSetupURL=s\n",
        "[SSD]\nMajor=3\nURL=u\nSetupURL=s\n",
        "[SSD]\nMajor=3\nMinor=-1\nURL=u\nSetupURL=s\n",
        "[SSD]\nMajor=3\nMinor=0\nSetupURL=s\n",
        "[SSD]\nMajor=3\nMinor=0\nURL=u\n",   // the setup address is asked for below
        "",
    };
    for (const char* text : lists) {
        SCOPED_TRACE(text);
        // The sentinels show that a refused entry writes nothing, unlike the version test, where 2
        // and 10 are always written. Major=0 counts as incomplete here, not merely as older.
        int major = -7, minor = -7;
        std::string url = "kept", setup = "kept";
        EXPECT_EQ(CheckAppUpdate(major, Write(text), 1, 0, minor, &url, &setup), 0);
        EXPECT_EQ(major, -7);
        EXPECT_EQ(url, "kept");
    }
    int major = 0, minor = 0;
    // lists[4] lacks only SetupURL, and with null buffers it offers 3.0 over 1.0.
    EXPECT_EQ(CheckAppUpdate(major, Write(lists[4]), 1, 0, minor, nullptr, nullptr), 1)
        << "without a setup buffer the setup address is not needed";
}

TEST_F(UpdateListFile, ModuleVersionsAreLookedUpInConsecutiveSections) {
    // Sections named 00, 01 and so on are walked in that order until one matches the requested
    // major and minor.
    const fs::path list = Write(
        "[00]\nMajor=1\nMinor=0\nIsoDownloadURL=iso10\nUsbDownloadURL=usb10\n"
        "[01]\nMajor=1\nMinor=2\nIsoDownloadURL=iso12\nUsbDownloadURL=usb12\n"
        "[03]\nMajor=2\nMinor=0\nIsoDownloadURL=iso20\nUsbDownloadURL=usb20\n");
    std::string text;
    EXPECT_EQ(FindVersionEntry(list, text, "UsbDownloadURL", 1, 2), 1);
    EXPECT_EQ(text, "usb12");
    EXPECT_EQ(FindVersionEntry(list, text, "IsoDownloadURL", 1, 0), 1);
    EXPECT_EQ(text, "iso10");
    EXPECT_EQ(FindVersionEntry(list, text, "IsoDownloadURL", 2, 0), 0) << "section 02 is missing, so 03 is never read";
    EXPECT_EQ(FindVersionEntry(list, text, "IsoSHA256", 1, 0), 0) << "a section without the key ends the search";

    const fs::path noMajor = Write("[00]\nMinor=0\nIsoDownloadURL=a\n[01]\nMajor=1\nMinor=0\nIsoDownloadURL=b\n");
    // Section 00 has no Major, which ends the search before 01 is reached, even though 01 would
    // match 1.0.
    EXPECT_EQ(FindVersionEntry(noMajor, text, "IsoDownloadURL", 1, 0), 0);
}

TEST_F(UpdateListFile, FirmwareEntryIsChosenByItsTargets) {
    // Entry NN has LatestFWNN, targets TargetFWNNMM and a page URLNN. An entry is offered when the
    // current firmware equals one of its targets and the entry has a page.
    const fs::path list = Write(
        "[Corvane SSD 512GB]\n"
        "LatestFW00=F200\nTargetFW0000=F100\nTargetFW0001=F110\nURL00=http://fw/00\n"
        "LatestFW01=F300\nTargetFW0100=F120\nURL01=http://fw/01\n"
        "LatestFW02=F400\nTargetFW0200=F130\n");
    struct Case {
        const char* firmware;
        int update;
        const char* url;
        const char* latest;
    } cases[] = {
        {"F110", 1, "http://fw/00", "F200"},
        {"F120", 1, "http://fw/01", "F300"},
        {"f120", 0, "", ""},   // compared exactly
        {"F130", 0, "", ""},   // entry 02 has no download page
        {"F999", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firmware);
        // A fresh offer for each case, so no field can carry over; a refused case leaves url and
        // latestFirmware empty.
        FirmwareOffer offer;
        FindFirmwareUpdate("Corvane SSD 512GB", c.firmware, list, offer);
        EXPECT_EQ(offer.update, c.update);
        EXPECT_EQ(offer.url, c.url);
        EXPECT_EQ(offer.latestFirmware, c.latest);
    }
    FirmwareOffer other;
    FindFirmwareUpdate("Other", "F110", list, other);
    EXPECT_EQ(other.update, 0);
}

}  // namespace
}  // namespace care
