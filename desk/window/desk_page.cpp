#include "desk/window/desk_page.h"

#include <QPainter>

#include "desk/controls/skin_image.h"

namespace care::desk {

DeskPage::DeskPage(const SkinImage* background, QWidget* parent) : QWidget(parent), background_(background) {}

void DeskPage::paintEvent(QPaintEvent*) {
    if (background_ && !background_->Empty()) QPainter(this).drawImage(QPoint(0, 0), background_->image);
}

}  // namespace care::desk
