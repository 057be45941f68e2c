// The newer-firmware notice: what it shows of the drive, and OK handing the
// firmware page to the tray program (a stand-in that records its
// arguments), unchanged, and only as a web address.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "desk/desk_test_app.h"
#include "common/packed_field.h"
#include "desk/views/fw_dlg.h"
#include "support/care_root.h"
#include "support/service_process.h"

namespace care::desk {
namespace {

namespace fs = std::filesystem;

_DRIVE_INFO_EX Element(const std::u16string& url) {
    _DRIVE_INFO_EX e{};
    std::strcpy(e.reply.info.model, "SSDCare S100 SATA SSD 128GB");
    std::strcpy(e.reply.info.firmware, "SC100A1");
    StorePackedText(e.reply.info, &_DRIVE_INFO::friendlyName, u"SSDCare Portable SSD");
    StorePackedText(e, &_DRIVE_INFO_EX::latestFirmware, u"SC100B2");
    StorePackedText(e, &_DRIVE_INFO_EX::firmwareUrl, url);
    e.firmwareUpdate = 1;
    return e;
}

class FwDlg : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureOffscreenApp(); }

    void SetUp() override {
        tray = root.Path() / "carenotifier";
        record = root.Path() / "tray-arguments.txt";
        std::ofstream(tray) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << record.string()
                            << "'\n";
        chmod(tray.c_str(), 0755);
    }

    std::string Recorded() const {
        std::ifstream in(record);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    care::test::CareRoot root;
    fs::path tray, record;
    StringTable strings = test::BuiltInStrings();
    test::RecordingSeam seam;
};

TEST_F(FwDlg, ShowsTheDriveAndItsNewerFirmware) {
    _DRIVE_INFO_EX e = Element(u"https://fw.test/s100");
    CFwDlg plain(strings, seam, e, nullptr, tray);
    EXPECT_EQ(plain.Model().toStdString(), "SSDCare S100 SATA SSD 128GB");
    EXPECT_EQ(plain.CurrentFirmware().toStdString(), "SC100A1");
    EXPECT_EQ(plain.LatestFirmware().toStdString(), "SC100B2");

    e.reply.info.flags = kDriveBrandUsb;   // the maker's USB product: its friendly name
    CFwDlg brand(strings, seam, e, nullptr, tray);
    EXPECT_EQ(brand.Model().toStdString(), "SSDCare Portable SSD");
    brand.grab().save(QString::fromStdString((fs::temp_directory_path() / "fw_notice.png").string()));
}

TEST_F(FwDlg, OkHandsTheAddressToTheTrayProgramUnchanged) {
    const std::string url = "https://fw.test/ssd?model=S100%20128GB&rev=B2#notes";   // handed on undecoded
    CFwDlg dialog(strings, seam, Element(std::u16string(url.begin(), url.end())), nullptr, tray);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_TRUE(care::test::WaitUntil([&] { return !Recorded().empty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(Recorded(), url + "\n");   // one argument, exactly the address
}

TEST_F(FwDlg, AnythingButAWebAddressIsNotPassedOn) {
    // Any other first argument would select a mode of the tray program.
    for (const char16_t* bad : {u"-install", u"file:///etc/passwd", u"https://", u""}) {
        CFwDlg dialog(strings, seam, Element(bad), nullptr, tray);
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    // A good address afterwards is the only one the tray program ever got.
    CFwDlg good(strings, seam, Element(u"http://fw.test/x"), nullptr, tray);
    good.accept();
    ASSERT_TRUE(care::test::WaitUntil([&] { return !Recorded().empty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(Recorded(), "http://fw.test/x\n");
}

TEST_F(FwDlg, WithoutATrayProgramOkJustCloses) {
    CFwDlg dialog(strings, seam, Element(u"https://fw.test/s100"), nullptr, root.Path() / "missing-tray");
    dialog.show();
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(fs::exists(record));
}

}  // namespace
}  // namespace care::desk
