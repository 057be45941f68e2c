// The system optimizer page against a real careagent on two virtual SSDs:
// the DIPM switch shown, changed, stored and applied to the drives (their
// IDENTIFY data read back and decoded by hdparm), the restart question and
// the restart seam, a failed write, a running secure erase, and a service
// that cannot be reached.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>

#include <array>
#include <sstream>

#include "common/object_names.h"
#include "desk/controls/image_button.h"
#include "desk/pages/scripted_host.h"
#include "desk/pages/sys_opt_dlg.h"
#include "link/carelink.h"
#include "platform/settings/locations.h"
#include "support/care_root.h"
#include "support/mutex_holder.h"
#include "support/run_tool.h"
#include "support/service_process.h"
#include "support/volume_images.h"

namespace care::desk {
namespace {

constexpr char kAskRestart[] =
    "You must restart your system for the configuration changes to take effect.\nWould you like to restart your "
    "system immediately?";

SystemConfig StoredConfig() {
    SystemConfig c{};
    EXPECT_EQ(SSDSVCGetConfig(c.data()), 2000);
    return c;
}

// DIPM as hdparm reads it out of the drive's IDENTIFY words: "*" before the
// feature when it is enabled.
bool DipmEnabledPerHdparm(int disk) {
    std::array<uint16_t, 256> words{};
    EXPECT_EQ(SSDSVCGetIdentify(disk, words.data()) % 100, 0);
    std::ostringstream hex;
    for (std::size_t i = 0; i < words.size(); ++i) {
        char w[8];
        std::snprintf(w, sizeof w, "%04x", words[i]);
        hex << w << ((i % 8 == 7) ? '\n' : ' ');
    }
    const auto text = care::test::RunWithInput({"hdparm", "--Istdin"}, hex.str());
    EXPECT_TRUE(text);
    std::istringstream lines(text.value_or(""));
    for (std::string line; std::getline(lines, line);)
        if (line.find("Device-initiated interface power management") != std::string::npos)
            return line.find('*') != std::string::npos;
    ADD_FAILURE() << "hdparm lists no DIPM line:\n" << *text;
    return false;
}

class SysOptPage : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureOffscreenApp(); }

    void SetUp() override {
        if (!care::test::ToolAvailable("hdparm")) GTEST_SKIP() << "hdparm missing";
        std::vector<care::test::VirtualDriveSpec> ssds(2);
        for (std::size_t i = 0; i < ssds.size(); ++i) {
            ssds[i].model = "SSDCare Demo SATA SSD 256GB";
            ssds[i].image = root.Path() / ("sys" + std::to_string(i) + ".img");
            ssds[i].capacity = 16ull << 20;
            ssds[i].extra = {"Serial=SYSOPT" + std::to_string(i)};
        }
        care::test::WriteVirtualDriveList(platform::VirtualDriveListPath(), ssds);
        ASSERT_TRUE(service.Start());
    }

    void Choose(QComboBox* combo, int index) {
        combo->setCurrentIndex(index);
        page->OnSelectionChanged();
    }

    void MakePage() {
        page = std::make_unique<CSysOptDlg>(scripted.host, nullptr);
        page->restart = [this] { ++restarts; };
    }

    care::test::CareRoot root;
    care::test::ServiceProcess service;
    test::ScriptedHost scripted;
    std::unique_ptr<CSysOptDlg> page;
    int restarts = 0;
};

TEST_F(SysOptPage, ChangingDipmAsksStoresAppliesToTheDrivesAndRestartsOnce) {
    // The service's stored setting: DIPM off.
    SystemConfig off = StoredConfig();
    off[kConfigDipm] = 0;
    ASSERT_EQ(SSDSVCSetConfig(off.data()), 2000);
    MakePage();
    EXPECT_EQ(page->Dipm()->currentText(), "Disabled");
    EXPECT_TRUE(page->Dipm()->isEnabled());
    EXPECT_EQ(page->DipmAdvice()->text(), "Recommendation setting : Enabled");
    EXPECT_EQ(page->DipmAdvice()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_FALSE(page->Apply()->isEnabled());
    // No prefetcher on this system: "None", fixed, no advice.
    EXPECT_EQ(page->Config()[kConfigPrefetch], kSettingAbsent);
    EXPECT_EQ(page->Prefetch()->currentText(), "None");
    EXPECT_FALSE(page->Prefetch()->isEnabled());
    EXPECT_TRUE(page->PrefetchAdvice()->text().isEmpty());

    Choose(page->Dipm(), 1);
    EXPECT_TRUE(page->Apply()->isEnabled());
    EXPECT_EQ(page->DipmAdvice()->text(), "No tuning required.");
    EXPECT_EQ(page->DipmAdvice()->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    Choose(page->Dipm(), 0);
    EXPECT_FALSE(page->Apply()->isEnabled()) << "back to the stored state";
    Choose(page->Dipm(), 1);

    // No: nothing written, no restart, the choice stays.
    scripted.seam.answers = {IDNO};
    page->Apply()->click();
    EXPECT_EQ(scripted.seam.shown, std::vector<QString>{kAskRestart});
    EXPECT_EQ(StoredConfig()[kConfigDipm], 0);
    EXPECT_FALSE(DipmEnabledPerHdparm(0));
    EXPECT_EQ(restarts, 0);
    EXPECT_EQ(page->Dipm()->currentIndex(), 1);
    EXPECT_TRUE(page->Apply()->isEnabled());

    // Yes: stored, applied to every drive, one restart.
    page->Apply()->click();
    EXPECT_EQ(StoredConfig()[kConfigDipm], 1);
    EXPECT_TRUE(DipmEnabledPerHdparm(0));
    EXPECT_TRUE(DipmEnabledPerHdparm(1));
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(page->Config()[kConfigDipm], 1);
    EXPECT_FALSE(page->Apply()->isEnabled());

    // And back off again.
    Choose(page->Dipm(), 0);
    page->Apply()->click();
    EXPECT_EQ(StoredConfig()[kConfigDipm], 0);
    EXPECT_FALSE(DipmEnabledPerHdparm(1));
    EXPECT_EQ(restarts, 2);
}

TEST_F(SysOptPage, ARunningEraseOrAFailedWriteNeverRestarts) {
    MakePage();
    const int stored = page->Config()[kConfigDipm];
    ASSERT_TRUE(stored == 0 || stored == 1);
    Choose(page->Dipm(), 1 - stored);
    {
        care::test::MutexHolder erase(names::kDestructiveWorkMutex);
        ASSERT_TRUE(erase.held());
        page->Apply()->click();
        EXPECT_EQ(scripted.seam.shown, std::vector<QString>{"The drive is used. Wait for a while, then try it again."});
        EXPECT_EQ(scripted.seam.icons, std::vector<MessageIcon>{MessageIcon::Error});
        EXPECT_EQ(StoredConfig()[kConfigDipm], stored);
    }
    // The service gone: the write fails.
    scripted.seam.Clear();
    service.Stop();
    page->Apply()->click();
    EXPECT_EQ(scripted.seam.shown, std::vector<QString>{kAskRestart});
    EXPECT_EQ(restarts, 0) << "nothing was stored: no restart";
    EXPECT_EQ(page->Config()[kConfigDipm], stored) << "what the service held before";

    // A page made while the service cannot answer knows neither setting.
    MakePage();
    for (QComboBox* c : {page->Dipm(), page->Prefetch()}) {
        EXPECT_EQ(c->currentText(), "None");
        EXPECT_FALSE(c->isEnabled());
    }
    EXPECT_TRUE(page->DipmAdvice()->text().isEmpty());
    EXPECT_FALSE(page->Apply()->isEnabled());
}

}  // namespace
}  // namespace care::desk
