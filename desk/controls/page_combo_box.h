// A combo box of a page of the main window. Its list never opens while a
// modal window stands over the window: an assistive technology's press
// would open it there, and its choice would change the page behind the
// dialog the user is answering.
#pragma once

#include <QComboBox>

namespace care::desk {

class PageComboBox : public QComboBox {
    Q_OBJECT

public:
    using QComboBox::QComboBox;

    void showPopup() override;
};

}  // namespace care::desk
