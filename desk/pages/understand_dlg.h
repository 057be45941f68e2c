// The ground of the confirmation dialogs that guard destructive actions: a
// warning icon, two texts, the check box "&I understand." and Yes / No.
// Yes is enabled exactly while the box is ticked; No is the default button.
// Enter presses the focused button (Yes only when the user moved there),
// else No; Escape answers No.
#pragma once

#include <QDialog>

#include "desk/shell/message_seam.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace care::desk {

class PageHost;

inline constexpr int kIdUnderstandCheck = 1022, kIdUnderstandIcon = 1069, kIdUnderstandText = 1039,
                     kIdUnderstandQuestion = 1086;

class CUnderstandDlg : public QDialog {
    Q_OBJECT

public:
    QCheckBox* Check() const { return check_; }
    QPushButton* Yes() const { return yes_; }
    QPushButton* No() const { return no_; }
    QString MainText() const;
    QString Question() const;

public slots:
    // Escape and the window's close box answer No.
    void reject() override { done(IDCANCEL); }

protected:
    // Yes ends with IDOK, No (and Escape) with IDCANCEL.
    CUnderstandDlg(PageHost& host, QWidget* parent);
    // F1 opens the help.
    void keyPressEvent(QKeyEvent* event) override;
    void SetTexts(const QString& main, const QString& question);
    PageHost& Host() const { return host_; }

private:
    PageHost& host_;
    QLabel* text_;
    QLabel* question_;
    QCheckBox* check_;
    QPushButton* yes_;
    QPushButton* no_;
};

}  // namespace care::desk
