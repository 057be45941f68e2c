// Row images of the drive lists: the caution mark wins over the firmware
// offer, a drive with neither has none; rows tell their whole names as
// tooltips; and the firmware offers of a fetched update list.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFontMetrics>
#include <QTimer>
#include <QTreeWidget>

#include <cstring>

#include "common/packed_field.h"
#include "desk/desk_test_app.h"
#include "desk/net/curl_http_client.h"
#include "desk/shell/http_test_server.h"
#include "desk/shell/drive_array.h"
#include "desk/window/drive_list_fill.h"

namespace care::desk {
namespace {

_DRIVE_INFO_EX Drive(const char* model, const char* firmware, uint32_t flags, int32_t health, uint32_t offer) {
    _DRIVE_INFO_EX e{};
    std::strncpy(e.reply.info.model, model, sizeof e.reply.info.model - 1);
    std::strncpy(e.reply.info.firmware, firmware, sizeof e.reply.info.firmware - 1);
    e.reply.info.flags = flags;
    e.reply.info.health = health;
    e.firmwareUpdate = offer;
    return e;
}

class DriveListFill : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureOffscreenApp(); }
    StringTable strings = test::BuiltInStrings();
};

TEST_F(DriveListFill, MarksCautionOverFirmwareOfferAndNothingOtherwise) {
    DriveArray drives = {
        Drive("plain", "F1", kDriveHealthRead, 100, 0),
        Drive("offer", "F1", 0, 0, 1),
        Drive("caution and offer", "F1", kDriveHealthRead, 101, 1),
        Drive("health not read", "F1", 0, 300, 0),
    };
    EXPECT_EQ(MarkOf(drives[0]), -1);
    EXPECT_EQ(MarkOf(drives[1]), kInfoMark);
    EXPECT_EQ(MarkOf(drives[2]), kCautionMark);
    EXPECT_EQ(MarkOf(drives[3]), -1);

    QTreeWidget list;
    DriveImages images;
    SetupDriveListColumns(list, 2, strings);
    FillDriveList(list, images, drives, kListDriveInfo, strings);
    ASSERT_EQ(images.icons.size(), 2);   // no volume icons: the two marks
    ASSERT_FALSE(images.icons[kInfoMark].isNull()) << "skin icons beside the test program";
    EXPECT_TRUE(list.topLevelItem(0)->icon(0).isNull());
    const QImage offer = list.topLevelItem(1)->icon(0).pixmap(16).toImage();
    const QImage caution = list.topLevelItem(2)->icon(0).pixmap(16).toImage();
    EXPECT_EQ(offer, images.icons[kInfoMark].pixmap(16).toImage());
    EXPECT_EQ(caution, images.icons[kCautionMark].pixmap(16).toImage());
    EXPECT_TRUE(list.topLevelItem(3)->icon(0).isNull());
    for (const auto& e : drives) EXPECT_EQ(RowImage(e), -1);
}

// Over-provisioning has no schedule: both schedule columns say so in the
// language of the string table.
TEST_F(DriveListFill, OverProvisioningScheduleColumnsComeFromTheStringTable) {
    strings.Merge("175\tKEINE\n");
    DriveArray drives = {Drive("one", "F1", 0, 0, 0)};
    QTreeWidget list;
    DriveImages images;
    SetupDriveListColumns(list, 4, strings);
    FillDriveList(list, images, drives, kListOverProv, strings);
    ASSERT_EQ(list.topLevelItemCount(), 1);
    EXPECT_EQ(list.topLevelItem(0)->text(2), "KEINE");
    EXPECT_EQ(list.topLevelItem(0)->text(3), "KEINE");
}

// A name longer than its column is cut short on screen; the row's tooltip
// tells it whole wherever the pointer rests on the row.
TEST_F(DriveListFill, EachRowTellsItsWholeNameAsItsTooltip) {
    DriveArray drives = {Drive("SSDCare Demo SATA SSD 256GB Long Name", "F1", 0, 0, 0),
                         Drive("short", "F1", 0, 0, 0)};
    for (int letter : {2, 4}) drives[0].reply.volumes[drives[0].reply.volumeCount++].letterIndex = letter;
    QTreeWidget list;
    list.resize(488, 98);
    DriveImages images;
    SetupDriveListColumns(list, 4, strings);
    FillDriveList(list, images, drives, kListOptimize, strings);
    ASSERT_EQ(list.topLevelItemCount(), 2);
    const QString whole = "(C: E:) SSDCare Demo SATA SSD 256GB Long Name";
    EXPECT_GT(QFontMetrics(list.font()).horizontalAdvance(whole), list.columnWidth(0)) << "the name is cut short";
    for (int c = 0; c < list.columnCount(); ++c) {
        EXPECT_EQ(list.topLevelItem(0)->toolTip(c), whole) << c;
        EXPECT_EQ(list.topLevelItem(1)->toolTip(c), "short") << c;
    }
}

TEST_F(DriveListFill, FirmwareOffersComeFromTheListFetchedInTheBackground) {
    care::test::HttpTestServer server;
    server.Put("firmware.ini", "[Model X]\nLatestFW00=F2\nTargetFW0000=F1\nURL00=http://example.test/f2\n");
    FirmwareListFetcher fetcher(std::make_shared<CurlHttpClient>());
    int fetched = 0;
    QEventLoop loop;
    QObject::connect(&fetcher, &FirmwareListFetcher::Fetched, [&] {
        ++fetched;
        loop.quit();
    });
    fetcher.Start(server.Url("firmware.ini", "mode=split"));
    // Start hands the transfer to a worker and returns; the list arrives
    // through the event loop.
    EXPECT_TRUE(fetcher.Running());
    EXPECT_EQ(fetcher.List(), nullptr);
    fetcher.Start(server.Url("firmware.ini"));   // one fetch at a time
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(fetched, 1);
    ASSERT_NE(fetcher.List(), nullptr);
    EXPECT_EQ(server.Requests().size(), 1u);

    auto listed = Drive("Model X", "F1", 0, 0, 0);
    ApplyFirmwareOffer(listed, *fetcher.List());
    EXPECT_EQ(listed.firmwareUpdate, 1u);
    EXPECT_EQ(PackedText(listed, &_DRIVE_INFO_EX::firmwareUrl), u"http://example.test/f2");
    EXPECT_EQ(PackedText(listed, &_DRIVE_INFO_EX::latestFirmware), u"F2");

    auto current = Drive("Model X", "F2", 0, 0, 1);   // a stale offer is cleared
    ApplyFirmwareOffer(current, *fetcher.List());
    EXPECT_EQ(current.firmwareUpdate, 0u);
    EXPECT_EQ(PackedText(current, &_DRIVE_INFO_EX::firmwareUrl), u"");
}

}  // namespace
}  // namespace care::desk
