#include "desk/controls/image_button.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyle>

#include "desk/shell/button_accessible.h"
#include "desk/shell/enter_key.h"

namespace care::desk {

namespace {

constexpr int kShieldX = 7, kShieldY = 5, kShieldSize = 17;

}  // namespace

int ButtonFrame(bool enabled, bool hover, bool pushed, bool current, int frameCount, int* beforeCurrent) {
    int f = !enabled ? kFrameDisabled : hover ? kFrameHover : pushed ? kFramePushed : kFrameNormal;
    if (beforeCurrent) *beforeCurrent = f;
    // The current page's button shows as current even when disabled (a job
    // runs on its page), but the pushed frame still shows a press.
    if (current && f != kFramePushed) f = kFrameCurrent;
    if (f >= frameCount) f = kFrameNormal;
    return f;
}

CImageButton::CImageButton(QWidget* parent) : QAbstractButton(parent) {
    InstallButtonAccessibility();
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
}

void CImageButton::SetCurrent(bool current) {
    current_ = current;
    if (isCheckable()) setChecked(current);
}

bool CImageButton::LoadImages(const QString& path, int width, int height) {
    main_ = QImage();
    mainPath_.clear();
    frameCount_ = 0;
    mode_ = 0;
    if (path.isEmpty() || !main_.load(path)) {
        main_ = QImage();
        return false;
    }
    mainPath_ = path;
    frameCount_ = kStripFrames;
    frame_ = (width || height) ? QSize(width, height) : QSize(main_.width(), main_.height() / kStripFrames);
    resize(frame_);
    update();
    return true;
}

static bool LoadAlt(QImage& strip, const QString& path) {
    strip = QImage();
    if (path.isEmpty() || !strip.load(path)) strip = QImage();
    return !strip.isNull();
}

bool CImageButton::LoadAltImage(const QString& path) {
    mode_ = 0;
    return LoadAlt(alt1_, path);
}

bool CImageButton::LoadAltImage2(const QString& path) {
    mode_ = 0;
    return LoadAlt(alt2_, path);
}

bool CImageButton::SetImageMode(int mode) {
    if (mode == mode_) return false;
    mode_ = mode;
    update();
    return true;
}

void CImageButton::SetFrameNotify(int id, std::function<void(int, int)> notify) {
    notifyId_ = id;
    notify_ = std::move(notify);
}

int CImageButton::Frame() const { return ButtonFrame(isEnabled(), hover_, isDown(), current_, frameCount_); }

QSize CImageButton::sizeHint() const { return frame_.isValid() ? frame_ : QSize(20, 20); }

const QImage& CImageButton::Strip() const {
    if (mode_ == 2 && !alt2_.isNull()) return alt2_;
    if (mode_ == 1 && !alt1_.isNull()) return alt1_;
    return main_;
}

// Enter is the same stroke as Space: the button shows pushed on its press
// and clicks on its release, once, whatever repeats come in between. A
// question the click opens then opens after the stroke has ended.
void CImageButton::keyPressEvent(QKeyEvent* e) {
    if (!IsEnterKey(*e)) return QAbstractButton::keyPressEvent(e);
    KeyEventAs space = AsSpace(*e);
    QAbstractButton::keyPressEvent(&space);
    e->accept();   // a repeat goes on to no page or window either
}

void CImageButton::keyReleaseEvent(QKeyEvent* e) {
    if (!IsEnterKey(*e)) return QAbstractButton::keyReleaseEvent(e);
    KeyEventAs space = AsSpace(*e);
    QAbstractButton::keyReleaseEvent(&space);
    e->accept();
}

void CImageButton::paintEvent(QPaintEvent*) {
    int before = 0;
    const int f = ButtonFrame(isEnabled(), hover_, isDown(), current_, frameCount_, &before);
    QPainter p(this);
    if (!main_.isNull()) {
        const QPoint origin = vertical_ ? QPoint(0, f * frame_.height()) : QPoint(f * frame_.width(), 0);
        p.drawImage(QPoint(0, 0), Strip(), QRect(origin, frame_));
    }
    if (shield_) {
        const QIcon shield = style()->standardIcon(QStyle::SP_VistaShield);
        if (shield.isNull()) shield_ = false;   // this style has no shield
        else shield.paint(&p, QRect(kShieldX, kShieldY, kShieldSize, kShieldSize));
    }
    if (notify_ && before != lastNotified_) {
        lastNotified_ = before;
        notify_(notifyId_, before);
    }
    if (hasFocus()) {
        // A dotted frame of two colours, seen on any skin (styles may draw
        // none, or one in the skin's own colour).
        const QRect frame = rect().adjusted(1, 1, -2, -2);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::black, 1));
        p.drawRect(frame);
        p.setPen(QPen(Qt::white, 1, Qt::DotLine));
        p.drawRect(frame);
    }
}

void CImageButton::enterEvent(QEnterEvent* e) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void CImageButton::leaveEvent(QEvent* e) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

}  // namespace care::desk
