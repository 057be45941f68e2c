// The shared controls: which strip frame a button shows, strip loading and
// the alternative strips, the layout bar's columns, the locked-drive tip.
#include <gtest/gtest.h>

#include <QPainter>
#include <QTemporaryDir>

#include <vector>

#include "desk/controls/drv_list_ctrl.h"
#include "desk/controls/image_button.h"
#include "desk/controls/layout_ctrl.h"
#include "desk/desk_test_app.h"

namespace care::desk {
namespace {

class Controls : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureOffscreenApp(); }

    // A vertical strip of five frames, each filled with its own colour.
    QString Strip(const char* name, int w, int h, const std::vector<QColor>& colours) {
        QImage image(w, h * 5, QImage::Format_ARGB32);
        QPainter p(&image);
        for (int f = 0; f < 5; ++f) p.fillRect(0, f * h, w, h, colours[f]);
        const QString path = dir.filePath(name);
        image.save(path);
        return path;
    }

    QTemporaryDir dir;
};

TEST(ButtonFrame, HoverPushCurrentAndDisabledInTheirOrder) {
    const struct {
        bool enabled, hover, pushed, current;
        int frame, beforeCurrent;
    } cases[] = {
        {true, false, false, false, kFrameNormal, kFrameNormal},
        {true, true, false, false, kFrameHover, kFrameHover},
        {true, true, true, false, kFrameHover, kFrameHover},       // hovered wins over pushed
        {true, false, true, false, kFramePushed, kFramePushed},    // pushed shows with the mouse outside
        {true, false, true, true, kFramePushed, kFramePushed},     // even on the current button
        {true, true, false, true, kFrameCurrent, kFrameHover},
        {true, false, false, true, kFrameCurrent, kFrameNormal},
        {false, false, false, false, kFrameDisabled, kFrameDisabled},
        {false, false, false, true, kFrameCurrent, kFrameDisabled},   // current wins over disabled
    };
    for (const auto& c : cases) {
        int before = -1;
        EXPECT_EQ(ButtonFrame(c.enabled, c.hover, c.pushed, c.current, kStripFrames, &before), c.frame);
        EXPECT_EQ(before, c.beforeCurrent);
    }
    // A strip without the frame falls back to the first one; no strip draws frame 0.
    EXPECT_EQ(ButtonFrame(false, false, false, false, 4), kFrameNormal);
    EXPECT_EQ(ButtonFrame(true, false, false, true, 0), kFrameNormal);
}

TEST_F(Controls, ImageButtonDrawsItsFrameFromTheStripInForce) {
    const std::vector<QColor> main{Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::gray};
    const std::vector<QColor> alt{Qt::cyan, Qt::cyan, Qt::cyan, Qt::magenta, Qt::cyan};
    CImageButton button;
    button.SetVertical(true);
    ASSERT_TRUE(button.LoadImages(Strip("main.png", 170, 72, main)));
    EXPECT_EQ(button.size(), QSize(170, 72));   // a fifth of 170 x 360
    auto centre = [&] { return button.grab().toImage().pixelColor(85, 36); };
    EXPECT_EQ(centre(), QColor(Qt::red));
    button.SetCurrent(true);
    EXPECT_EQ(centre(), QColor(Qt::yellow));
    button.setEnabled(false);
    EXPECT_EQ(centre(), QColor(Qt::yellow));

    // Mode 1 without its strip draws the main strip; once loaded, its own.
    EXPECT_TRUE(button.SetImageMode(1));
    EXPECT_FALSE(button.SetImageMode(1));
    EXPECT_EQ(centre(), QColor(Qt::yellow));
    ASSERT_TRUE(button.LoadAltImage(Strip("alt.png", 170, 72, alt)));
    EXPECT_EQ(button.ImageMode(), 0);   // loading returns to the main strip
    button.SetImageMode(1);
    EXPECT_EQ(centre(), QColor(Qt::magenta));
    button.SetImageMode(2);
    EXPECT_EQ(centre(), QColor(Qt::yellow));

    // A strip that cannot be loaded leaves the button its size.
    button.resize(50, 20);
    EXPECT_FALSE(button.LoadImages(dir.filePath("missing.png")));
    EXPECT_EQ(button.size(), QSize(50, 20));
}

TEST_F(Controls, FrameNotificationsReportEachChangeOnce) {
    CImageButton button;
    ASSERT_TRUE(button.LoadImages(Strip("n.png", 20, 10, {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::gray})));
    std::vector<int> frames;
    button.SetFrameNotify(1045, [&](int id, int frame) {
        EXPECT_EQ(id, 1045);
        frames.push_back(frame);
    });
    button.grab();
    button.grab();
    button.setEnabled(false);
    button.grab();
    EXPECT_EQ(frames, (std::vector<int>{kFrameNormal, kFrameDisabled}));
}

TEST_F(Controls, LayoutBarPaintsColumnsAndGreyWhileUnknown) {
    CLayoutCtrl bar;
    bar.resize(720, 10);   // wider than the map
    const QImage unknown = bar.grab().toImage();
    const QColor grey = unknown.pixelColor(0, 0);

    std::vector<uint8_t> map(800, kLayoutUsed);   // longer than the map: the rest is cut
    map[1] = kLayoutTrimmed;
    map[2] = kLayoutFree;
    bar.SetLayout(map);
    const QImage image = bar.grab().toImage();
    const QColor used = image.pixelColor(0, 5), trimmed = image.pixelColor(1, 5), free = image.pixelColor(2, 5);
    EXPECT_NE(used, trimmed);
    EXPECT_NE(used, free);
    EXPECT_EQ(image.pixelColor(700, 5), used);
    EXPECT_EQ(image.pixelColor(701, 5), free);   // past the map: free colour
    EXPECT_EQ(image.pixelColor(719, 9), free);

    bar.ClearLayout();
    EXPECT_EQ(bar.grab().toImage().pixelColor(3, 3), grey);
}

TEST(LockedDriveTip, GivenForEveryLockedRowIncludingTheFirst) {
    const StringTable strings = test::BuiltInStrings();
    DriveArray drives(2);
    drives[0].reply.info.identify[256] = 0x04;   // security locked
    drives[1].reply.info.identify[256] = 0x08;   // frozen only
    const auto tip = LockedDriveTip(drives, 0, strings);
    ASSERT_TRUE(tip);
    EXPECT_EQ(*tip, "This drive is locked by a security password.\r\nMake sure to run Secure Erase after "
                    "unlocking the security locked.");
    EXPECT_FALSE(LockedDriveTip(drives, 1, strings));
    EXPECT_FALSE(LockedDriveTip(drives, 2, strings));
    EXPECT_FALSE(LockedDriveTip(drives, -1, strings));
}

}  // namespace
}  // namespace care::desk
