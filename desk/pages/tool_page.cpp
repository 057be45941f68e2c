/*
 * Base for child pages that fills itself with the host's background colour and draws text in the
 * host's text colour. Labels are placed in the host's page font. AddTextsDown stacks labels, each
 * as tall as its wrapped text, and F1 opens the help.
 */
#include "desk/pages/tool_page.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

#include "desk/shell/open_help.h"
#include "desk/window/page_host.h"

namespace care::desk {

CToolPage::CToolPage(PageHost& host, QWidget* parent) : QWidget(parent), host_(host) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, host.TextColour());
    setPalette(palette);
}

QLabel* CToolPage::AddText(int id, const QString& text, const QRect& rect, bool bold) {
    auto* l = new QLabel(text, this);
    l->setObjectName(QString::number(id));
    QFont f = host_.PageFont();
    if (bold) {
        f.setPixelSize(12);
        f.setBold(true);
    }
    l->setFont(f);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setGeometry(rect);
    return l;
}

// Each label's top is the running y plus its gap, then y moves past its height. From top 100, a
// heading with gap 2 and height 16 sits at 102, and the next text starts from 118.
int CToolPage::AddTextsDown(std::span<const FlowText> texts, int top) {
    int y = top;
    for (const FlowText& t : texts) {
        QLabel* l = AddText(t.id, QString::fromUtf8(t.text), {}, t.bold);
        y += t.gap;
        const int height = l->heightForWidth(t.width);
        l->setGeometry(t.x, y, t.width, height);
        y += height;
    }
    return y;
}

void CToolPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), host_.BackgroundColour());
}

// When focus_.Hold() returns true, the call reports success without letting QWidget move the
// focus.
bool CToolPage::focusNextPrevChild(bool next) { return focus_.Hold() || QWidget::focusNextPrevChild(next); }

void CToolPage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) return OpenHelp(host_.Services(), this);
    QWidget::keyPressEvent(event);
}

}  // namespace care::desk
