#include "desk/pages/understand_dlg.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "common/app_settings.h"
#include "desk/shell/message_seam.h"
#include "desk/shell/open_help.h"
#include "desk/window/page_host.h"

namespace care::desk {

CUnderstandDlg::CUnderstandDlg(PageHost& host, QWidget* parent)
    : QDialog(parent), host_(host), text_(new QLabel(this)), question_(new QLabel(this)),
      check_(new QCheckBox(QStringLiteral("&I understand."), this)), yes_(new QPushButton(QStringLiteral("&Yes"), this)),
      no_(new QPushButton(QStringLiteral("&No"), this)) {
    // The title is the AppName entry of the application's settings.
    setWindowTitle(QString::fromStdString(GetAppIniString("AppName")));
    auto* icon = new QLabel(this);
    icon->setObjectName(QString::number(kIdUnderstandIcon));
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    text_->setObjectName(QString::number(kIdUnderstandText));
    question_->setObjectName(QString::number(kIdUnderstandQuestion));
    check_->setObjectName(QString::number(kIdUnderstandCheck));
    // The minimum width keeps the wrapped texts from folding into a narrow column.
    for (QLabel* l : {text_, question_}) {
        l->setWordWrap(true);
        l->setMinimumWidth(360);
    }

    // Only a ticked box lets Yes confirm. Enter presses the focused button,
    // as a focused push button takes the default while it has the focus;
    // elsewhere No.
    yes_->setObjectName(QString::number(IDOK));
    yes_->setEnabled(false);
    yes_->setAutoDefault(true);
    no_->setAutoDefault(true);
    no_->setDefault(true);
    // The box's state drives Yes directly, so unticking disables Yes again.
    connect(check_, &QCheckBox::toggled, yes_, &QPushButton::setEnabled);
    // The result codes are what exec() returns, and callers compare that value with IDOK.
    connect(yes_, &QPushButton::clicked, this, [this] { done(IDOK); });
    connect(no_, &QPushButton::clicked, this, [this] { done(IDCANCEL); });

    auto* texts = new QVBoxLayout;
    texts->addWidget(text_);
    texts->addSpacing(8);
    texts->addWidget(question_);
    texts->addSpacing(8);
    texts->addWidget(check_);
    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(yes_);
    buttons->addWidget(no_);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addLayout(buttons);
}

void CUnderstandDlg::SetTexts(const QString& main, const QString& question) {
    text_->setText(main);
    question_->setText(question);
}

void CUnderstandDlg::keyPressEvent(QKeyEvent* event) {
    // F1 opens the help before QDialog's handler runs, and every other key goes on to QDialog.
    if (event->key() == Qt::Key_F1) return OpenHelp(host_.Services(), this);
    QDialog::keyPressEvent(event);
}

QString CUnderstandDlg::MainText() const { return text_->text(); }
QString CUnderstandDlg::Question() const { return question_->text(); }

}  // namespace care::desk
