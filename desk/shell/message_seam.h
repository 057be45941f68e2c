// The one way caredesk asks the user something or tells them something:
// every message box and file dialog goes through a MessageSeam, so tests
// can answer it.
#pragma once

#include <QString>

class QWidget;

namespace care::desk {

// Answers, with the values the dialogs' callers compare against.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

enum class MessageIcon { Error, Warning, Information, Question };
enum class MessageButtons { Ok, OkCancel, YesNo };

class MessageSeam {
public:
    virtual ~MessageSeam() = default;
    // Shows `text` and returns the button chosen (IDOK, IDCANCEL, IDYES, IDNO).
    virtual int Show(QWidget* parent, const QString& text, MessageIcon icon,
                     MessageButtons buttons = MessageButtons::Ok) = 0;
    // File dialogs; an empty path when the user cancelled. `filter` is in
    // the form "CSV files (*.csv)".
    virtual QString OpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                                 const QString& filter) = 0;
    virtual QString SaveFileName(QWidget* parent, const QString& caption, const QString& file,
                                 const QString& filter) = 0;
    virtual QString FolderName(QWidget* parent, const QString& caption, const QString& folder) = 0;
};

// Modal message boxes titled with the program's name.
class QtMessageSeam : public MessageSeam {
public:
    explicit QtMessageSeam(QString caption) : caption_(std::move(caption)) {}
    int Show(QWidget* parent, const QString& text, MessageIcon icon, MessageButtons buttons) override;
    QString OpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                         const QString& filter) override;
    QString SaveFileName(QWidget* parent, const QString& caption, const QString& file,
                         const QString& filter) override;
    QString FolderName(QWidget* parent, const QString& caption, const QString& folder) override;

private:
    QString caption_;
};

}  // namespace care::desk
