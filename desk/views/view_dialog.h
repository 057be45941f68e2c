// The dialogs and pages of the drive views: F1 opens the help, and a page
// embedded in another dialog (the SMART page and the log pages inside the
// SMART and log dialog) leaves Enter and Escape to that dialog instead of
// closing itself.
#pragma once

#include <QDialog>

#include "desk/shell/desk_services.h"

namespace care::desk {

class CViewDialog : public QDialog {
    Q_OBJECT

public:
    CViewDialog(const DeskServices& services, QWidget* parent) : QDialog(parent), services_(services) {}

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    const DeskServices& services_;
};

}  // namespace care::desk
