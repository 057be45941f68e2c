// Arguments the record cannot hold are refused before anything is sent, and
// a password goes to the service in the request and nowhere else.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/app_settings.h"
#include "common/object_names.h"
#include "common/result_codes.h"
#include "common/ssd_request.h"
#include "link/carelink.h"
#include "link/recording_service.h"
#include "platform/objects/named_objects.h"
#include "support/care_root.h"

namespace care {
namespace {

using test::RecordingService;

constexpr uint32_t kMiB = 0x100000;

struct BoundCase {
    const char* name;
    std::function<int()> call;
    uint32_t sentSize;  // 0: refused, nothing sent
};

std::vector<BoundCase> Cases(std::vector<uint8_t>& big) {
    static const std::vector<uint8_t> kData(65 * 512, 0x5C);
    static const std::string kPassword(34, 'p');
    static const std::u16string kPath260(260, u'p'), kPath261(261, u'p'), kLabel11(11, u'L'), kLabel12(12, u'L');
    uint8_t* out = big.data();
    return {
        {"password of 33 bytes", [] { return SSDSVCSetPassword(1, kPassword.data(), 33); }, 49},
        {"password of 34 bytes", [] { return SSDSVCSetPassword(1, kPassword.data(), 34); }, 0},
        {"unlock with 34 bytes", [] { return SSDSVCUnlockPassword(1, kPassword.data(), 34); }, 0},
        {"negative password length", [] { return SSDSVCSetPassword(1, kPassword.data(), -1); }, 0},
        {"64 USB sectors", [] { return SSDSVCWriteUSB(0, 64, kData.data()); }, 32786},
        {"65 USB sectors", [] { return SSDSVCWriteUSB(0, 65, kData.data()); }, 0},
        {"device path of 260 characters", [] { return SSDSVCOpenUSB(kPath260.c_str(), 1); }, 538},
        {"device path of 261 characters", [] { return SSDSVCOpenUSB(kPath261.c_str(), 1); }, 0},
        {"target path of 261 characters", [] { return SSDSVCSetLanguage(kPath261.c_str(), u"SSDENG", 1); }, 0},
        {"label of 11 characters", [] { return SSDSVCSetLanguage(kPath260.c_str(), kLabel11.c_str(), 1); }, 562},
        {"label of 12 characters", [] { return SSDSVCSetLanguage(u"/x", kLabel12.c_str(), 1); }, 0},
        {"SMART record of exactly 1 MiB", [out] { return SSDSVCGetSMART(1, out, kMiB - 535, 0xD0, 0); }, kMiB},
        {"SMART record one byte over", [out] { return SSDSVCGetSMART(1, out, kMiB - 534, 0xD0, 0); }, 0},
        // 535 + 0xFFFFFFFF wraps to 534 in 32 bits.
        {"SMART length that wraps", [out] { return SSDSVCGetSMART(1, out, 0xFFFFFFFFu, 0xD0, 0); }, 0},
        {"log record of exactly 1 MiB",
         [out] {
             int length = kMiB - 22;
             return SSDSVCGetLog(1, 4, &length, out);
         },
         kMiB},
        {"log record one byte over",
         [out] {
             int length = kMiB - 21;
             return SSDSVCGetLog(1, 4, &length, out);
         },
         0},
        {"negative log length",
         [out] {
             int length = -1;
             return SSDSVCGetLog(1, 4, &length, out);
         },
         0},
    };
}

class RequestBounds : public ::testing::Test {
protected:
    test::CareRoot root;
    RecordingService service;
};

TEST_F(RequestBounds, OutOfBoundArgumentsAreRefusedUnsent) {
    ASSERT_TRUE(service.Start());
    service.AnswerWith(6000);
    std::vector<uint8_t> big(kMiB);
    for (const auto& c : Cases(big)) {
        SCOPED_TRACE(c.name);
        const uint32_t before = service.Served();
        const int r = c.call();
        if (c.sentSize == 0) {
            EXPECT_EQ(r, result::kRefused);
            EXPECT_EQ(service.Served(), before);
        } else {
            EXPECT_EQ(r, 6000);
            ASSERT_EQ(service.Served(), before + 1);
            EXPECT_EQ(service.LastRequest().size(), c.sentSize);
        }
    }
}

// The client writes into the shared block only while its exchange owns it:
// clearing the password there is the service's work (it does so as soon as
// it has taken the request), since by the time a client could look, the
// block may hold another client's request or answer. What the service
// answered stays as it wrote it.
TEST_F(RequestBounds, PasswordGoesOnlyToTheService) {
    ASSERT_TRUE(service.Start());
    auto block = platform::NamedMapping::Open(names::RequestBlockName(GetAppIniString("ServiceName")));
    ASSERT_TRUE(block);
    const std::string password = "keyvault-QMVRLXN-DRV";
    for (auto* send : {&SSDSVCSetPassword, &SSDSVCUnlockPassword}) {
        ASSERT_EQ(send(2, password.data(), static_cast<int>(password.size())), 2000);
        const auto sent = service.LastRequest();
        ASSERT_EQ(sent.size(), 49u);
        EXPECT_EQ(std::string(sent.begin() + 16, sent.begin() + 16 + password.size()), password);
        const auto bytes = block->Bytes();
        for (std::size_t off = 16; off < 49; ++off)
            EXPECT_EQ(bytes[off], std::byte{RecordingService::AnswerByte(off)})
                << "offset " << off << " changed after the answer";
        // The block stays usable.
        EXPECT_EQ(SSDSVCTrimCancel(), 2000);
    }
}

}  // namespace
}  // namespace care
