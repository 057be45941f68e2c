// A button drawn as one frame of an image strip of five frames: normal,
// hover, pushed, current (the button of the page shown) and disabled. Two
// alternative strips of the same frame size let a button look joined to its
// neighbour; a shield can be drawn over it.
//
// A checkable image button is a latch: it is checked while it stands for the
// page shown (SetCurrent), and a press never toggles it by itself.
//
// Enter and the keypad's Enter press the focused button as Space does, on
// the stroke's release and once however long the key is held: the window is
// a dialog, where a focused push button answers Enter.
#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QString>

#include <functional>

namespace care::desk {

enum StripFrame { kFrameNormal = 0, kFrameHover = 1, kFramePushed = 2, kFrameCurrent = 3, kFrameDisabled = 4 };
inline constexpr int kStripFrames = 5;

// The frame a button shows. `beforeCurrent`, when given, receives the frame
// chosen before the current flag is applied (what notifications report).
int ButtonFrame(bool enabled, bool hover, bool pushed, bool current, int frameCount, int* beforeCurrent = nullptr);

class CImageButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit CImageButton(QWidget* parent = nullptr);

    // The main strip; a frame is width x height when either is given, else
    // the image's width x a fifth of its height. The button takes one frame's
    // size when the strip loads; it keeps its size when it does not.
    bool LoadImages(const QString& path, int width = 0, int height = 0);
    // The file of the main strip shown; empty while none is loaded.
    const QString& ImagePath() const { return mainPath_; }
    bool LoadAltImage(const QString& path);
    bool LoadAltImage2(const QString& path);
    // 0 main strip, 1 or 2 an alternative one; true when it changed.
    bool SetImageMode(int mode);
    int ImageMode() const { return mode_; }

    // Also the check of a checkable button.
    void SetCurrent(bool current);
    bool Current() const { return current_; }
    void SetVertical(bool vertical) { vertical_ = vertical; }
    void SetShield(bool shield) { shield_ = shield; }
    // Called with (control id, frame) whenever the drawn frame changes.
    void SetFrameNotify(int id, std::function<void(int id, int frame)> notify);

    // The frame the next paint draws.
    int Frame() const;
    bool Hovered() const { return hover_; }
    QSize sizeHint() const override;

protected:
    void nextCheckState() override {}
    void keyPressEvent(QKeyEvent*) override;
    void keyReleaseEvent(QKeyEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    const QImage& Strip() const;

    QImage main_, alt1_, alt2_;
    QString mainPath_;
    QSize frame_;
    int frameCount_ = 0;
    int mode_ = 0;
    bool hover_ = false;
    bool current_ = false;
    bool vertical_ = false;
    bool shield_ = false;
    int notifyId_ = 0;
    std::function<void(int, int)> notify_;
    int lastNotified_ = -1;
};

}  // namespace care::desk
