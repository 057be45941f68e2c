// The dialogs and pages of the drive views: F1 opens the help, and a page
// embedded in another dialog (the SMART page and the log pages inside the
// SMART and log dialog) leaves Enter and Escape to that dialog instead of
// closing itself.
#pragma once

#include <QDialog>

#include "desk/shell/desk_services.h"

namespace care::desk {

// A dialog whose F1 opens the program's help; a failed open is told
// through `messages`.
class CHelpDialog : public QDialog {
public:
    CHelpDialog(const StringTable& strings, MessageSeam& messages, QWidget* parent)
        : QDialog(parent), strings_(strings), messages_(messages) {}

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    const StringTable& strings_;
    MessageSeam& messages_;
};

class CViewDialog : public CHelpDialog {
    Q_OBJECT

public:
    CViewDialog(const DeskServices& services, QWidget* parent)
        : CHelpDialog(services.strings, services.messages, parent) {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace care::desk
