#include "notifier/notices.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <cstring>

#include "common/packed_field.h"
#include "desk/shell/drive_texts.h"
#include "desk/shell/message_seam.h"
#include "desk/shell/open_help.h"
#include "notifier/command_modes.h"
#include "notifier/tray_instance.h"

namespace care::notifier {

namespace {

constexpr uint32_t kCautionText = 416, kFailingText = 417, kProgramUpdateText = 418;
constexpr int kIconSize = 32;

QString Ansi(const char* text, std::size_t size) { return QString::fromLatin1(text, strnlen(text, size)); }

QString VersionText(const QString& appName, ProgramVersion v) {
    return QStringLiteral("%1 %2.%3").arg(appName).arg(v.major).arg(v.minor, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString HealthWarningText(int32_t health, const desk::StringTable& strings, const QString& trayAppName) {
    if (health < kHealthCaution) return {};
    const std::string name = trayAppName.toStdString();
    return QString::fromStdString(
        desk::FormatText(strings.Get(health >= kHealthFailing ? kFailingText : kCautionText), {name, name}));
}

void PlaceNotice(QWidget& notice, int offset) {
    const QScreen* screen = QApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize size = notice.frameGeometry().size();
    notice.move(area.right() + 1 - size.width() - kNoticeMargin,
                area.bottom() + 1 - size.height() - offset - kNoticeMargin);
}

NoticeBase::NoticeBase(QWidget* owner, const desk::StringTable& strings) : QDialog(owner), strings_(strings) {
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setLayout(new QVBoxLayout);
}

QLabel* NoticeBase::AddLabel(int id, const QString& text) {
    auto* label = new QLabel(text, this);
    label->setObjectName(QString::number(id));
    return label;
}

void NoticeBase::AddButtons() {
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* ok = new QPushButton(tr("&OK"), this);
    auto* cancel = new QPushButton(tr("&Cancel"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(ok);
    row->addWidget(cancel);
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

void NoticeBase::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        desk::QtMessageSeam messages(windowTitle());
        desk::OpenHelp(strings_, messages, this);
        return;
    }
    QDialog::keyPressEvent(event);
}

QVBoxLayout& NoticeBase::Box() { return *static_cast<QVBoxLayout*>(layout()); }

void NoticeBase::AddHead(int iconId, QStyle::StandardPixmap icon, QLabel* text) {
    auto* iconLabel = new QLabel(this);
    iconLabel->setObjectName(QString::number(iconId));
    iconLabel->setPixmap(style()->standardIcon(icon).pixmap(kIconSize, kIconSize));
    auto* head = new QHBoxLayout;
    head->addWidget(iconLabel);
    head->addWidget(text);
    head->addStretch();
    Box().addLayout(head);
}

void NoticeBase::AddRows(std::initializer_list<std::pair<QString, QLabel*>> rows) {
    auto* grid = new QGridLayout;
    int row = 0;
    for (const auto& [caption, value] : rows) {
        grid->addWidget(new QLabel(caption, this), row, 0);
        grid->addWidget(value, row++, 1);
    }
    grid->setColumnStretch(1, 1);
    Box().addLayout(grid);
}

CDrvMsgDlg::CDrvMsgDlg(QWidget* owner, const desk::_DRIVE_INFO_EX& drive, const desk::StringTable& strings,
                       const QString& trayAppName)
    : NoticeBase(owner, strings) {
    setWindowTitle(trayAppName);
    AddHead(kIconControl, QStyle::SP_MessageBoxWarning, new QLabel(tr("Drive Information"), this));
    const _DRIVE_INFO& info = drive.reply.info;
    AddRows({{tr("Model Number :"), AddLabel(kModelControl, QString::fromStdString(desk::DriveName(drive)))},
             {tr("Serial Number :"), AddLabel(kSerialControl, Ansi(info.serial, kDriveSerialSize))}});
    QLabel* message = AddLabel(kMessageControl, HealthWarningText(info.health, strings, trayAppName));
    QPalette red = message->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    message->setPalette(red);
    Box().addWidget(message);
    AddButtons();
    adjustSize();
    // Centred on the screen, not stacked with the update notices.
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    show();
}

void CDrvMsgDlg::accept() {
    StartOrActivateDesk();
    QDialog::accept();
}

CFWUpdateDlg::CFWUpdateDlg(QWidget* owner, const desk::_DRIVE_INFO_EX& drive, int offset,
                           const desk::StringTable& strings, const QString& trayAppName)
    : NoticeBase(owner, strings), drive_(drive) {
    setWindowTitle(trayAppName);
    AddHead(kIconControl, QStyle::SP_MessageBoxInformation,
            new QLabel(tr("A newer version of firmware for this drive has been released.\n"
                          "Would you like to check our web site for more information?"),
                       this));
    AddRows({{tr("Model Number :"), AddLabel(kModelControl, QString::fromStdString(desk::DriveName(drive)))},
             {tr("Current FW version :"),
              AddLabel(kCurrentFwControl, Ansi(drive.reply.info.firmware, kDriveFirmwareSize))},
             {tr("Latest FW version :"),
              AddLabel(kLatestFwControl, QString::fromStdU16String(PackedText(drive, &desk::_DRIVE_INFO_EX::latestFirmware)))}});
    AddButtons();
    adjustSize();
    show();
    PlaceNotice(*this, offset);
}

void CFWUpdateDlg::accept() {
    // The address comes from the update list: only an http(s) address is opened.
    OpenWebAddress(QString::fromStdU16String(PackedText(drive_, &desk::_DRIVE_INFO_EX::firmwareUrl)).toStdString());
    QDialog::accept();
}

CUpdateMsgDlg::CUpdateMsgDlg(QWidget* owner, ProgramVersion current, ProgramVersion latest, int offset,
                             const desk::StringTable& strings, const QString& trayAppName, const QString& appName)
    : NoticeBase(owner, strings) {
    setWindowTitle(trayAppName);
    const std::string name = trayAppName.toStdString();
    AddHead(kUpdateIconControl, QStyle::SP_MessageBoxInformation,
            AddLabel(kUpdateMessageControl,
                     QString::fromStdString(desk::FormatText(strings.Get(kProgramUpdateText), {name, name, name}))));
    AddRows({{tr("Current version :"), AddLabel(kCurrentVersionControl, VersionText(appName, current))},
             {tr("Latest version :"), AddLabel(kLatestVersionControl, VersionText(appName, latest))}});
    AddButtons();
    adjustSize();
    show();
    PlaceNotice(*this, offset);
}

void CUpdateMsgDlg::accept() {
    // A second press while the first one's close is under way starts nothing.
    if (pressed_) return;
    pressed_ = true;
    StartOrActivateDesk();
    QDialog::accept();
}

}  // namespace care::notifier
