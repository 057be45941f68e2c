/*
 * Implements the message seam with Qt's modal QMessageBox and its static QFileDialog calls. Show
 * maps the seam's icon and button sets onto Qt's and turns Qt's answer back into the ID values
 * callers compare against. The file dialogs pass their arguments straight through.
 */
#include "desk/shell/message_seam.h"

#include <QFileDialog>
#include <QMessageBox>

namespace care::desk {

int QtMessageSeam::Show(QWidget* parent, const QString& text, MessageIcon icon, MessageButtons buttons) {
    QMessageBox box(parent);
    // Every box carries the caption given at construction, not a per-call title.
    box.setWindowTitle(caption_);
    box.setText(text);
    switch (icon) {
    case MessageIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case MessageIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MessageIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MessageIcon::Question: box.setIcon(QMessageBox::Question); break;
    }
    switch (buttons) {
    case MessageButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case MessageButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MessageButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    }
    switch (box.exec()) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    // Cancel, and any result other than Ok, Yes or No, comes back as IDCANCEL.
    default: return IDCANCEL;
    }
}

QString QtMessageSeam::OpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                                   const QString& filter) {
    // Qt returns an empty string when the user cancels, which is the seam's cancel answer.
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

QString QtMessageSeam::SaveFileName(QWidget* parent, const QString& caption, const QString& file,
                                   const QString& filter) {
    return QFileDialog::getSaveFileName(parent, caption, file, filter);
}

QString QtMessageSeam::FolderName(QWidget* parent, const QString& caption, const QString& folder) {
    return QFileDialog::getExistingDirectory(parent, caption, folder);
}

}  // namespace care::desk
