// The temperature views: the history graph drawn into an image from a
// virtual drive's SCT history through a real careagent (limit lines and
// curve points at the rows the scale gives, the ring read newest last, gaps
// repeating the last value, the time labels), the Temperature Log's unit
// and refresh, and the unit question.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QImage>

#include <array>
#include <fstream>

#include "desk/desk_test_app.h"
#include "desk/views/temp_dlg.h"
#include "desk/views/temp_graph.h"
#include "desk/views/temp_trans_dlg.h"
#include "link/carelink.h"
#include "platform/settings/locations.h"
#include "support/care_root.h"
#include "support/service_process.h"

namespace care::desk {
namespace {

// The graph's client area: plot 394 x 209 (width - 86, height - 51).
constexpr int kWidth = 480, kHeight = 260;

bool RowHas(const QImage& image, int y, const QColor& colour) {
    for (int x = 59; x <= kWidth - 25; ++x)
        if (image.pixelColor(x, y) == colour) return true;
    return false;
}

bool AnyPixel(const QImage& image, const QColor& colour) {
    for (int y = 0; y < image.height(); ++y)
        if (RowHas(image, y, colour)) return true;
    return false;
}

// Text drawn in the label band under the plot around x.
bool LabelNear(const QImage& image, int x) {
    for (int y = kHeight - 24; y < kHeight; ++y)
        for (int dx = -6; dx <= 6; ++dx)
            if (image.pixelColor(x + dx, y) != QColor(Qt::black)) return true;
    return false;
}

QImage Render(const CTempGraph& graph) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    graph.Render(image);
    return image;
}

class TempViews : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureOffscreenApp(); }

    void SetUp() override {
        // The ring's last five entries, newest last, with a gap of two.
        std::ofstream(platform::VirtualDriveListPath())
            << "[VirtualDrives]\nRealDrives=0\n\n[Drive0]\nFlavour=SataSsd\nModel=SSDCare Temp SSD\n"
               "Serial=TMP0001\nCapacityBytes=67108864\nImage=ssd.img\nMaxOperatingTemp=70\nMinOperatingTemp=0\n"
               "TempHistory=30,40,-128,-128,50\n";
        ASSERT_TRUE(service.Start());
    }

    care::test::CareRoot root;
    care::test::ServiceProcess service;
    StringTable strings = test::BuiltInStrings();
    test::RecordingSeam seam;
};

TEST_F(TempViews, GraphOfAVirtualDrivesHistory) {
    std::array<uint8_t, 512> table{};
    ASSERT_EQ(SSDSVCGetTempHistory(0, table.data()) % 100, 0);
    CTempGraph graph;
    graph.SetHistory(table.data(), 0);
    const QImage image = Render(graph);
    image.save(QString::fromStdString((std::filesystem::temp_directory_path() / "temp_graph.png").string()));

    // The drive's limits 70/75/0/-5 give the scale -20..100 (range 120);
    // a value v lies at y = 209 - 209 (v + 20) / 120 + 25.
    EXPECT_TRUE(RowHas(image, 78, graph.CautionColour()));    // maximum operating 70
    EXPECT_TRUE(RowHas(image, 69, graph.WarningColour()));    // over limit 75
    EXPECT_TRUE(RowHas(image, 200, graph.CautionColour()));   // minimum operating 0
    EXPECT_TRUE(RowHas(image, 208, graph.WarningColour()));   // under limit -5
    EXPECT_FALSE(RowHas(image, 77, graph.CautionColour()));

    // 128 samples, sample i at x = i 394 / 128 + 60: the newest five are
    // 30, 40, a gap of two that repeats 40, then 50.
    const QColor normal = graph.NormalColour();
    EXPECT_EQ(image.pixelColor(438, 147), normal);   // 30
    EXPECT_EQ(image.pixelColor(441, 130), normal);   // 40
    EXPECT_EQ(image.pixelColor(444, 130), normal);   // gap: still 40
    EXPECT_EQ(image.pixelColor(447, 130), normal);
    EXPECT_EQ(image.pixelColor(450, 113), normal);   // 50, the newest, at the right end
    for (int x = 60; x < 438; ++x) ASSERT_NE(image.pixelColor(x, 147), normal) << x;   // nothing before the first sample

    // Labels every 20 minutes from the right: -20min at sample 108 (x 392),
    // -40min at 88 (x 330).
    EXPECT_TRUE(LabelNear(image, 392));
    EXPECT_TRUE(LabelNear(image, 330));
}

TEST_F(TempViews, GraphWithoutHistoryAndWithMoreThan128Samples) {
    CTempGraph graph;
    graph.SetHistory(nullptr, 0);   // the drive could not be asked
    QImage image = Render(graph);
    // Default limits 80/85/5/0 on -20..100; no curve.
    EXPECT_TRUE(RowHas(image, 60, graph.CautionColour()));   // 80
    EXPECT_TRUE(RowHas(image, 52, graph.WarningColour()));   // 85
    EXPECT_FALSE(AnyPixel(image, graph.NormalColour()));

    // 129 samples: a label every 60 minutes, at samples 69 and 9 only.
    std::array<uint8_t, 512> table{};
    table[6] = 70, table[7] = 75, table[8] = 0, table[9] = 0xFB;
    table[30] = 129;
    table[32] = 128;
    for (int i = 0; i < 129; ++i) table[34 + i] = 35;
    graph.SetHistory(table.data(), 0);
    image = Render(graph);
    EXPECT_TRUE(LabelNear(image, 69 * 394 / 129 + 60));
    EXPECT_FALSE(LabelNear(image, 330));   // no -40min label
    EXPECT_TRUE(AnyPixel(image, graph.NormalColour()));

    // In Fahrenheit the scale becomes 20..200 (from -15 C = 5 F and 85 C =
    // 185 F) and 35 C = 95 F.
    graph.SetHistory(table.data(), 1);
    image = Render(graph);
    EXPECT_EQ(image.pixelColor(60, 209 - 209 * (95 - 20) / 180 + 25), graph.NormalColour());
}

TEST_F(TempViews, TemperatureLogUnitAndRefresh) {
    AppSettings settings;
    settings.Temperature = 0;
    settings.TemperatureUpdate = 0;
    CTempTransDlg dialog(strings, seam, settings, 0);
    EXPECT_EQ(dialog.Graph().History().samples[127], 50);   // read at opening
    dialog.grab().save(QString::fromStdString((std::filesystem::temp_directory_path() / "temp_log.png").string()));
    EXPECT_FALSE(dialog.AutoUpdate().isChecked());
    EXPECT_EQ(dialog.Unit().currentText().toStdString(), "Celsius");
    EXPECT_TRUE(dialog.Timer().isActive());
    EXPECT_EQ(dialog.Timer().interval(), kHistoryRefreshMs);

    // A new unit redraws at once; OK marks it changed and stores both choices.
    dialog.Unit().setCurrentIndex(1);
    emit dialog.Unit().activated(1);
    EXPECT_TRUE(dialog.Graph().Fahrenheit());
    dialog.AutoUpdate().setChecked(true);
    dialog.accept();
    EXPECT_TRUE(dialog.UnitChanged());
    EXPECT_EQ(settings.Temperature, 1);
    EXPECT_EQ(settings.TemperatureUpdate, 1);

    // The same unit again is no change.
    CTempTransDlg again(strings, seam, settings, 0);
    EXPECT_EQ(again.Unit().currentIndex(), 1);
    again.accept();
    EXPECT_FALSE(again.UnitChanged());
}

TEST_F(TempViews, TheMinuteTickRereadsOnlyWhileTicked) {
    AppSettings settings;
    settings.TemperatureUpdate = 0;
    int8_t next = 30;
    auto reader = [&](int, void* out) {
        auto* t = static_cast<uint8_t*>(out);
        t[30] = 1;            // one entry, the newest at 0
        t[34] = static_cast<uint8_t>(next);
        return next < 0 ? 255 : 0;
    };
    CTempTransDlg dialog(strings, seam, settings, 0, nullptr, reader);
    EXPECT_EQ(dialog.Graph().History().samples[0], 30);
    next = 44;
    dialog.OnTimer();
    EXPECT_EQ(dialog.Graph().History().samples[0], 30);
    dialog.AutoUpdate().setChecked(true);
    dialog.OnTimer();
    EXPECT_EQ(dialog.Graph().History().samples[0], 44);
    next = -1;   // a failed read: the default graph
    dialog.OnTimer();
    EXPECT_EQ(dialog.Graph().History().samples[0], kNoSample);
    EXPECT_EQ(dialog.Graph().History().count, 128);
}

TEST_F(TempViews, UnitQuestionStoresTheChoice) {
    AppSettings settings;
    settings.Temperature = -1;
    CTempDlg dialog(strings, seam, settings);
    EXPECT_EQ(dialog.Unit().currentText().toStdString(), "Celsius");
    ASSERT_EQ(dialog.Unit().count(), 2);
    dialog.Unit().setCurrentIndex(1);
    dialog.accept();
    EXPECT_EQ(settings.Temperature, 1);
}

}  // namespace
}  // namespace care::desk
