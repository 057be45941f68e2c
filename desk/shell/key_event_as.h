// A key event of the window system handed on in another form: the same
// event judged a repeat or not, or Enter handed on as Space. It keeps the
// rest of what the window system gave (time, native codes, that it came
// from the window system), so that Qt handles it as it handles the
// original: a spontaneous press is checked for shortcuts once, before it
// is delivered, never again on delivery.
#pragma once

#include <QKeyEvent>

namespace care::desk {

class KeyEventAs : public QKeyEvent {
public:
    explicit KeyEventAs(const QKeyEvent& e) : QKeyEvent(e) {}

    KeyEventAs& Repeat(bool repeat) {
        m_autoRepeat = repeat;
        return *this;
    }

    KeyEventAs& Space() {
        m_key = Qt::Key_Space;
        m_text = QStringLiteral(" ");
        setModifiers(Qt::NoModifier);
        return *this;
    }
};

}  // namespace care::desk
