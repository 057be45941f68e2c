// The service debug log: line format, cut messages, whole lines from
// several writer threads, and the file it refuses to follow.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "common/service_log.h"
#include "support/care_root.h"

namespace care::host {
namespace {

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class ServiceLogTest : public ::testing::Test {
protected:
    test::CareRoot root;
    std::filesystem::path file = root.Path() / "debug.log";
};

TEST_F(ServiceLogTest, LinesCarryTheClockPrefixAndEndInCrLf) {
    CServiceLog log([] { return LocalClockTime{7, 5, 9, 42}; });
    ASSERT_TRUE(log.Open(file));
    log.Write("volume %c: %d ranges", 'D', 12);
    log.Write("done");
    log.Close();
    EXPECT_EQ(ReadAll(file), "07:05:09:042: volume D: 12 ranges\r\n07:05:09:042: done\r\n");
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ServiceLogTest, AppendsToAnExistingFileAndWritesNothingWhenClosed) {
    { std::ofstream(file) << "earlier\r\n"; }
    CServiceLog log([] { return LocalClockTime{0, 0, 0, 0}; });
    log.Write("before open");
    ASSERT_TRUE(log.Open(file));
    log.Write("x");
    log.Close();
    log.Write("after close");
    EXPECT_EQ(ReadAll(file), "earlier\r\n00:00:00:000: x\r\n");
}

TEST_F(ServiceLogTest, LongMessageIsCut) {
    CServiceLog log([] { return LocalClockTime{1, 2, 3, 4}; });
    ASSERT_TRUE(log.Open(file));
    log.Write("%s", std::string(600, 'm').c_str());
    log.Close();
    const std::string text = ReadAll(file);
    EXPECT_EQ(text, "01:02:03:004: " + std::string(CServiceLog::kMaxMessageChars, 'm') + "\r\n");
}

TEST_F(ServiceLogTest, ConcurrentWritersProduceWholeLines) {
    CServiceLog log;
    ASSERT_TRUE(log.Open(file));
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([&log, t] {
            for (int i = 0; i < 500; ++i) log.Write("writer %d line %d %s", t, i, std::string(40, char('a' + t)).c_str());
        });
    for (auto& w : writers) w.join();
    log.Close();
    std::istringstream lines(ReadAll(file));
    const std::regex shape(R"(\d\d:\d\d:\d\d:\d\d\d: writer (\d) line \d+ ([a-h])\2{39}\r)");
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        EXPECT_EQ(m[2].str()[0], 'a' + std::stoi(m[1].str()));
    }
    EXPECT_EQ(count, 8 * 500);
}

TEST_F(ServiceLogTest, RefusesALinkInPlaceOfTheFile) {
    const auto target = root.Path() / "elsewhere";
    { std::ofstream(target) << ""; }
    ASSERT_EQ(symlink(target.c_str(), file.c_str()), 0);
    CServiceLog log;
    EXPECT_FALSE(log.Open(file));
}

}  // namespace
}  // namespace care::host
