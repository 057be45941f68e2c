#include "desk/pages/tool_page.h"

#include <QKeyEvent>
#include <QPainter>

#include "desk/shell/open_help.h"
#include "desk/window/page_host.h"

namespace care::desk {

CToolPage::CToolPage(PageHost& host, QWidget* parent) : QWidget(parent), host_(host) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, host.TextColour());
    setPalette(palette);
}

void CToolPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), host_.BackgroundColour());
}

void CToolPage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) return OpenHelp(host_.Services(), this);
    QWidget::keyPressEvent(event);
}

}  // namespace care::desk
