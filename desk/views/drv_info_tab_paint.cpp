// The painted parts of the drive information tab's Summary: the gauges on
// their frames, the speed line and the health and temperature texts.
#include "desk/views/drv_info_tab_dlg.h"

#include <QPainter>

#include "common/drive_info.h"
#include "desk/controls/image_button.h"
#include "desk/decode/ata_versions.h"
#include "desk/views/drv_info_tab_places.h"
#include "desk/window/page_host.h"

namespace care::desk {

using namespace drvinfo;

// The frame's left edge is kTempFrameRight minus the frame's width, so its right edge always lands
// on the text column. For example, a 240-wide image starts at x 292. A missing image counts as
// kFrameWidth wide. The top is the health frame's y, so both frames share a row.
QPoint CDrvInfoTabDlg::TemperatureFrameAt() const {
    const SkinImage& frame = skin_.TemperatureFrame();
    return {kTempFrameRight - (frame.Empty() ? kFrameWidth : frame.Width()), kHealthFrameAt.y()};
}

// The base page paints first, then the tab line spanning the first to the last view button. The
// Summary's painted parts appear only while the Summary view is selected.
void CDrvInfoTabDlg::paintEvent(QPaintEvent* e) {
    DeskPage::paintEvent(e);
    QPainter p(this);
    PaintTabLine(p, views_.front()->geometry().united(views_.back()->geometry()));
    if (view_ == kViewSummary) PaintSummary(p);
}

void CDrvInfoTabDlg::PaintSummary(QPainter& p) {
    const _DRIVE_INFO& info = copy_.reply.info;
    // Only release type 1 draws the temperature frame, gauge and texts. Other release types put
    // the wrapped description text in their place.
    const bool withTemperature = releaseType_ == 1;
    const QPoint tempFrame = TemperatureFrameAt();
    if (!skin_.HealthFrame().Empty()) p.drawImage(kHealthFrameAt, skin_.HealthFrame().image);
    if (withTemperature && !skin_.TemperatureFrame().Empty()) p.drawImage(tempFrame, skin_.TemperatureFrame().image);

    // The health gauge needs a selected drive and health_.gauge set. The temperature gauge needs
    // both the temperature and the limits read flags set in the copy, and tempGauge_.drawn.
    if (HasDrive() && health_.gauge) skin_.PaintHealth(p, kHealthFrameAt + kGaugeIn, health_);
    const uint32_t tempFlags = kDriveTemperatureRead | kDriveTempLimitsRead;
    if (withTemperature && HasDrive() && (info.flags & tempFlags) == tempFlags && tempGauge_.drawn)
        skin_.PaintTemperature(p, tempFrame + kGaugeIn, tempGauge_);

    // The speed line: the current speed in black, the others greyed.
    if (!(HasDrive() && IsNvme())) {
        // Skipped for a selected NVMe drive. The three speed texts run side by side, each moving x
        // on by its own width, with ", " after the first two. With no drive, all three are greyed.
        p.setFont(font());
        const QFontMetrics m(font());
        int x = kSpeedAt.x();
        for (int code = 1; code <= 3; ++code) {
            QString t = Host().Text(kSpeedStringIds[code - 1]);
            if (code < 3) t += QStringLiteral(", ");
            p.setPen(HasDrive() && code == speed_ ? QColor(Qt::black) : disabledColour_);
            p.drawText(QPoint(x, kSpeedAt.y() + m.ascent()), t);
            x += m.horizontalAdvance(t);
        }
    }

    // The health text takes the colour and font of its band. The title always uses the title
    // colour and font.
    p.setPen(bandColours_[health_.band]);
    p.setFont(bandFonts_[health_.band]);
    p.drawText(kValueIn.translated(kHealthFrameAt), Qt::AlignLeft | Qt::AlignTop, healthText_);
    p.setPen(titleColour_);
    p.setFont(titleFont_);
    p.drawText(kTitleIn.translated(kHealthFrameAt), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Status"));
    if (withTemperature) {
        p.setPen(bandColours_[kBandNormal]);
        p.setFont(tempFont_);
        p.drawText(kValueIn.translated(tempFrame), Qt::AlignLeft | Qt::AlignTop, tempText_);
        p.setPen(titleColour_);
        p.setFont(titleFont_);
        p.drawText(kTitleIn.translated(tempFrame), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Temperature"));
    } else {
        p.setPen(Qt::black);
        p.setFont(descFont_);
        p.drawText(kDescriptionRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, descText_);
    }
}

}  // namespace care::desk
