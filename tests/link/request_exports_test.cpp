// Every exported request function against a recording service: the exact
// record that reaches the service, and what reaches the caller when the
// service succeeds, when it refuses, and when it is not running.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result_codes.h"
#include "link/carelink.h"
#include "link/recording_service.h"
#include "support/care_root.h"

namespace care {
namespace {

using test::RecordingService;

// When the answer area reaches the caller.
enum class Copy {
    None,       // the function has no output
    OnSuccess,  // only when the service's status is a success
    Always,     // whenever the exchange completed
};

// A byte range of the answer copied to the caller's output.
struct Region {
    std::size_t from;  // offset in the record
    std::size_t to;    // offset in the output
    std::size_t length;
};

struct Field {
    std::size_t offset;
    std::vector<uint8_t> bytes;
};

template <class T>
Field Put(std::size_t offset, T value) {
    std::vector<uint8_t> b(sizeof value);
    std::memcpy(b.data(), &value, sizeof value);
    return {offset, b};
}

Field Wide(std::size_t offset, std::u16string_view s) {
    std::vector<uint8_t> b(s.size() * 2);
    std::memcpy(b.data(), s.data(), b.size());
    return {offset, b};
}

std::vector<uint8_t> Pattern(std::size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
    return v;
}

const char kPassword[] = "keyvault-QMVRLXN-DRV";
const std::vector<uint8_t> kSectors = Pattern(3 * 512, 0x41);
const int kConfigIn[5] = {1, -1, 2, 3, 0x7fffffff};

struct Row {
    const char* name;
    std::function<int(uint8_t* out)> call;
    int32_t code;
    uint32_t size;
    std::vector<Field> sent;
    Copy copy = Copy::None;
    std::vector<Region> regions = {};
    // Written over the first four output bytes before the call (a length
    // the caller passes in and out).
    std::optional<int32_t> preset = std::nullopt;
    // The output is zeroed when the service is not running (the erase
    // result's running flag).
    bool zeroWhenAbsent = false;
};

std::vector<Row> Rows() {
    return {
        {"GetDriveInfo", [](uint8_t* o) { return SSDSVCGetDriveInfo(7, o); }, 0, 3252, {Put<int32_t>(12, 7)},
         Copy::OnSuccess, {{16, 0, 3236}}},
        {"TrimGetStatus", [](uint8_t* o) { return SSDSVCTrimGetStatus(reinterpret_cast<int*>(o)); }, 1, 40, {},
         Copy::OnSuccess, {{12, 0, 28}}},
        {"Trim", [](uint8_t*) { return SSDSVCTrim(7, 1); }, 2, 20, {Put<int32_t>(12, 7), Put<int32_t>(16, 1)}},
        {"TrimCancel", [](uint8_t*) { return SSDSVCTrimCancel(); }, 3, 12, {}},
        {"TrimLayout", [](uint8_t* o) { return SSDSVCTrimLayout(reinterpret_cast<char*>(o), 700); }, 4, 717,
         {Put<int32_t>(12, 700)}, Copy::OnSuccess, {{16, 0, 700}}},
        {"GetIdentify", [](uint8_t* o) { return SSDSVCGetIdentify(7, o); }, 5, 529, {Put<int32_t>(12, 7)},
         Copy::OnSuccess, {{16, 0, 512}}},
        {"TrimReset", [](uint8_t*) { return SSDSVCTrimReset(); }, 6, 12, {}},
        {"TrimGetResult", [](uint8_t* o) { return SSDSVCTrimGetResult(o); }, 7, 404, {}, Copy::Always,
         {{12, 0, 392}}},
        {"OverProv", [](uint8_t*) { return SSDSVCOverProv(7, 3, 25, 1); }, 8, 28,
         {Put<int32_t>(12, 7), Put<int32_t>(16, 3), Put<int32_t>(20, 25), Put<int32_t>(24, 1)}},
        {"Scan", [](uint8_t*) { return SSDSVCScan(7, 1); }, 9, 20, {Put<int32_t>(12, 7), Put<int32_t>(16, 1)}},
        {"GetUSBInfo", [](uint8_t* o) { return SSDSVCGetUSBInfo(o); }, 10, 33812, {}, Copy::Always,
         {{12, 0, 33800}}},
        {"OpenUSB", [](uint8_t*) { return SSDSVCOpenUSB(u"/dev/disk/by-id/usb-Stick_0:0", 0x30); }, 11, 538,
         {Put<int32_t>(12, 0x30), Wide(16, u"/dev/disk/by-id/usb-Stick_0:0")}},
        {"WriteUSB", [](uint8_t*) { return SSDSVCWriteUSB(0x01020304, 3, kSectors.data()); }, 12, 32786,
         {Put<uint32_t>(12, 0x01020304), Put<uint16_t>(16, 3), {18, kSectors}}},
        {"CloseUSB", [](uint8_t*) { return SSDSVCCloseUSB(); }, 13, 12, {}},
        {"OverProvGetResult", [](uint8_t* o) { return SSDSVCOverProvGetResult(reinterpret_cast<int*>(o)); }, 14,
         24, {}, Copy::Always, {{12, 0, 12}}},
        {"ScanGetResult", [](uint8_t* o) { return SSDSVCScanGetResult(reinterpret_cast<int*>(o)); }, 15, 24, {},
         Copy::Always, {{12, 0, 12}}},
        {"GetConfig", [](uint8_t* o) { return SSDSVCGetConfig(reinterpret_cast<int*>(o)); }, 16, 32, {},
         Copy::Always, {{12, 0, 20}}},
        {"SetConfig", [](uint8_t*) { return SSDSVCSetConfig(kConfigIn); }, 17, 32,
         {Put<int32_t>(12, 1), Put<int32_t>(16, -1), Put<int32_t>(20, 2), Put<int32_t>(24, 3),
          Put<int32_t>(28, 0x7fffffff)}},
        {"SetLanguage", [](uint8_t*) { return SSDSVCSetLanguage(u"/srv/media/boot.img", u"SSDENG", 1); }, 18, 562,
         {Put<int32_t>(12, 1), Wide(16, u"/srv/media/boot.img"), Wide(538, u"SSDENG")}},
        {"EraseUnit", [](uint8_t*) { return SSDSVCEraseUnit(7, 0x0C, 2, 3600); }, 19, 32,
         {Put<int32_t>(12, 7), Put<int32_t>(16, 2), Put<int32_t>(20, 3600), Put<int32_t>(28, 0x0C)}},
        {"GetSMART", [](uint8_t* o) { return SSDSVCGetSMART(7, o, 512, 0xD0, 0x06); }, 20, 535 + 512,
         {Put<int32_t>(12, 7), Put<uint32_t>(16, 512), Put<uint8_t>(20, 0xD0), Put<uint8_t>(21, 0x06)},
         Copy::OnSuccess, {{22, 0, 512}}},
        {"ReadLogExt", [](uint8_t* o) { return SSDSVCReadLogExt(7, o); }, 21, 529, {Put<int32_t>(12, 7)},
         Copy::OnSuccess, {{16, 0, 512}}},
        {"EraseUnitResult", [](uint8_t* o) { return SSDSVCEraseUnitResult(reinterpret_cast<int*>(o)); }, 22, 16,
         {}, Copy::Always, {{12, 0, 4}}, std::nullopt, true},
        {"GetTemperature", [](uint8_t* o) { return SSDSVCGetTemperature(7, reinterpret_cast<int*>(o)); }, 23, 20,
         {Put<int32_t>(12, 7)}, Copy::OnSuccess, {{16, 0, 4}}},
        {"GetTempHistory", [](uint8_t* o) { return SSDSVCGetTempHistory(7, o); }, 24, 529, {Put<int32_t>(12, 7)},
         Copy::OnSuccess, {{16, 0, 512}}},
        {"GetLog length query",
         [](uint8_t* o) { return SSDSVCGetLog(7, 0x04, reinterpret_cast<int*>(o), nullptr); }, 25, 23,
         {Put<int32_t>(12, 7), Put<uint16_t>(16, 0x04)}, Copy::OnSuccess, {{18, 0, 4}}, 777},
        {"GetLog read",
         [](uint8_t* o) { return SSDSVCGetLog(7, 0x24, reinterpret_cast<int*>(o), o + 4); }, 25, 22 + 1024,
         {Put<int32_t>(12, 7), Put<uint16_t>(16, 0x24), Put<int32_t>(18, 1024)}, Copy::OnSuccess,
         {{18, 0, 4}, {22, 4, 1024}}, 1024},
        {"SetPassword", [](uint8_t*) { return SSDSVCSetPassword(7, kPassword, 20); }, 26, 49,
         {Put<int32_t>(12, 7), {16, std::vector<uint8_t>(kPassword, kPassword + 20)}}},
        {"UnlockPassword", [](uint8_t*) { return SSDSVCUnlockPassword(7, kPassword, 20); }, 27, 49,
         {Put<int32_t>(12, 7), {16, std::vector<uint8_t>(kPassword, kPassword + 20)}}},
        {"OverProvEx", [](uint8_t*) { return SSDSVCOverProvEx(7, 3, 25, 0, 5); }, 28, 32,
         {Put<int32_t>(12, 7), Put<int32_t>(16, 3), Put<int32_t>(20, 25), Put<int32_t>(28, 5)}},
        {"OverProvExLayout", [](uint8_t* o) { return SSDSVCOverProvExLayout(reinterpret_cast<char*>(o), 700); },
         29, 717, {Put<int32_t>(12, 700)}, Copy::OnSuccess, {{16, 0, 700}}},
        {"OverProvExReset", [](uint8_t*) { return SSDSVCOverProvExReset(); }, 30, 12, {}},
    };
}

constexpr uint8_t kUntouched = 0xEE;
constexpr std::size_t kOutputBytes = 40000;

std::vector<uint8_t> FreshOutput(const Row& row) {
    std::vector<uint8_t> out(kOutputBytes, kUntouched);
    if (row.preset) std::memcpy(out.data(), &*row.preset, 4);
    return out;
}

std::vector<uint8_t> ExpectedRecord(const Row& row) {
    std::vector<uint8_t> r(row.size, 0);
    const int32_t header[3] = {row.code, 2000, static_cast<int32_t>(row.size)};
    std::memcpy(r.data(), header, sizeof header);
    for (const auto& f : row.sent) std::memcpy(r.data() + f.offset, f.bytes.data(), f.bytes.size());
    return r;
}

// The output after a call whose answer was copied: the answer's bytes in
// each region, everything else as before.
std::vector<uint8_t> CopiedOutput(const Row& row) {
    std::vector<uint8_t> out = FreshOutput(row);
    for (const auto& g : row.regions)
        for (std::size_t i = 0; i < g.length; ++i) out[g.to + i] = RecordingService::AnswerByte(g.from + i);
    return out;
}

// First differing offset, for a readable failure.
std::string Diff(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    if (got.size() != want.size())
        return "size " + std::to_string(got.size()) + " instead of " + std::to_string(want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return "offset " + std::to_string(i) + ": " + std::to_string(got[i]) + " instead of " +
                   std::to_string(want[i]);
    return "";
}

class RequestExports : public ::testing::Test {
protected:
    test::CareRoot root;
    RecordingService service;

    void RunAll(int32_t serviceStatus, bool copiedOnlyAlways) {
        service.AnswerWith(serviceStatus);
        for (const Row& row : Rows()) {
            SCOPED_TRACE(row.name);
            std::vector<uint8_t> out = FreshOutput(row);
            const uint32_t before = service.Served();
            EXPECT_EQ(row.call(out.data()), serviceStatus);
            ASSERT_EQ(service.Served(), before + 1);
            EXPECT_EQ(Diff(service.LastRequest(), ExpectedRecord(row)), "") << "record sent";
            const bool copied =
                row.copy == Copy::Always || (row.copy == Copy::OnSuccess && !copiedOnlyAlways);
            EXPECT_EQ(Diff(out, copied ? CopiedOutput(row) : FreshOutput(row)), "") << "caller's output";
        }
    }
};

TEST_F(RequestExports, ServiceSuccessSendsTheRecordAndCopiesTheAnswer) {
    ASSERT_TRUE(service.Start());
    // 6000 is a success that is not 2000: the functions return the service's
    // status, not the exchange's.
    RunAll(6000, false);
}

TEST_F(RequestExports, ServiceRefusalCopiesOnlyTheAnswersCallersAlwaysRead) {
    ASSERT_TRUE(service.Start());
    RunAll(result::kRefused, true);
}

TEST_F(RequestExports, AbsentServiceGives2004AndLeavesTheOutput) {
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> out = FreshOutput(row);
        EXPECT_EQ(row.call(out.data()), result::kServiceNotRunning);
        std::vector<uint8_t> want = FreshOutput(row);
        if (row.zeroWhenAbsent) std::memset(want.data(), 0, 4);
        EXPECT_EQ(Diff(out, want), "") << "caller's output";
    }
}

}  // namespace
}  // namespace care
