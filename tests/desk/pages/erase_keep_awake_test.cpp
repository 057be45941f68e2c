// The erase page keeps the machine awake and the screen saver off for the
// length of an erase, through logind and the desktop's ScreenSaver service:
// here their python3-dbusmock stand-ins on a private session bus. Each inhibit is
// given back once the erase has ended, whether it succeeded, failed or was
// refused at the start.
#include <gtest/gtest.h>

#include <QTreeWidget>

#include <cstring>

#include "desk/controls/image_button.h"
#include "desk/pages/erase_msg_dlg.h"
#include "desk/pages/scripted_host.h"
#include "desk/pages/secure_erase_usb_dlg.h"
#include "desk/shell/keep_awake_inhibitor.h"
#include "desk/shell/private_bus.h"
#include "support/care_root.h"
#include "support/service_process.h"

namespace care::desk {
namespace {

using namespace std::chrono_literals;

TEST(EraseKeepAwake, InhibitsComeInPairsAroundEveryErase) {
    test::EnsureOffscreenApp();
    care::test::CareRoot root;
    care::test::PrivateBus bus;
    ASSERT_TRUE(bus.Running());
    care::test::LogindStandIn logind(bus);
    ASSERT_TRUE(logind.Start());
    care::test::ScreenSaverStandIn screenSaver(bus);
    ASSERT_TRUE(screenSaver.Start());

    test::ScriptedHost scripted;
    test::FakePageHost& host = scripted.host;
    _DRIVE_INFO_EX e{};
    e.reply.info.listIndex = 1;
    e.reply.info.flags = kDriveListed | kDriveCanSecureErase;
    e.reply.info.identify[256] = 0x21;   // security with enhanced erase
    std::strcpy(e.reply.info.serial, "KEEPAWAKE");
    host.drives.push_back(e);
    CSecureEraseUSBDlg page(host, nullptr);
    page.inhibitor = std::make_unique<KeepAwakeInhibitor>(bus.Connection(), bus.Connection(), "caredesk");
    page.execDialog = [](QDialog&) { return IDOK; };
    page.readDrive = [&](int, _DRIVE_INFO_REPLY& reply) {
        reply = host.drives[0].reply;
        return 0;
    };
    int startAnswer = 2000, finalResult = 0;
    page.eraseStart = [&](int, int, int, int) { return startAnswer; };
    page.eraseResult = [&](int* running) {
        *running = 0;
        return finalResult;
    };
    page.List()->setCurrentItem(page.List()->topLevelItem(0));

    struct Case {
        const char* name;
        int start, result;
    };
    const Case cases[] = {{"erase succeeds", 2000, 0}, {"erase fails", 2000, 4}, {"start refused on battery", 2006, 0}};
    int cookie = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAnswer = c.start;
        finalResult = c.result;
        page.Button(kIdErsStart)->click();
        ASSERT_TRUE(page.Running());
        ++cookie;
        EXPECT_EQ(logind.Inhibitors(), std::vector<std::string>{"sleep:idle:block"}) << "held while the erase runs";
        EXPECT_EQ(screenSaver.Calls().back(), "Inhibit " + std::to_string(cookie));
        if (c.start == 2000) page.OnTimer();
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return !page.Running(); }));
        EXPECT_TRUE(care::test::WaitUntil([&] { return logind.Inhibitors().empty(); }, 30s)) << "logind's given back";
        EXPECT_EQ(screenSaver.Calls().back(), "UnInhibit " + std::to_string(cookie));
    }
    std::vector<std::string> pairs;
    for (int k = 1; k <= cookie; ++k) {
        pairs.push_back("Inhibit " + std::to_string(k));
        pairs.push_back("UnInhibit " + std::to_string(k));
    }
    EXPECT_EQ(screenSaver.Calls(), pairs);
}

}  // namespace
}  // namespace care::desk
