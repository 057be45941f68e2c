#include "desk/pages/sys_opt_dlg.h"

#include <QComboBox>
#include <QLabel>

#include <algorithm>
#include <vector>

#include "common/object_names.h"
#include "common/process_helpers.h"
#include "common/result_codes.h"
#include "desk/controls/image_button.h"
#include "desk/pages/busy_probe.h"
#include "desk/pages/page_controls.h"
#include "desk/pages/page_widgets.h"
#include "desk/shell/logind_reboot.h"
#include "desk/window/page_host.h"
#include "link/carelink.h"
#include "platform/objects/named_objects.h"

namespace care::desk {

namespace {

constexpr uint32_t kAskRestart = 247;
constexpr uint32_t kNoTuning = 620, kRecommendDisabled = 621, kRecommendEnabled = 622;
constexpr uint32_t kDisabled = 630, kEnabled = 631, kNone = 632;
constexpr int kFirstRowY = 90, kTitleHeight = 25, kExplanationGap = 2, kRowGap = 12;

// The system has no prefetcher: the service answers the prefetch element as
// it was sent, which tells nothing. It is shown as not offered (never as a
// made-up "Disabled") and sent back as -1, which leaves it alone.
SystemConfig WithoutPrefetch(SystemConfig c) {
    c[kConfigPrefetch] = kSettingAbsent;
    return c;
}

}  // namespace

CSysOptDlg::CSysOptDlg(PageHost& host, QWidget* parent)
    : DeskPage(host, parent), dipm_(new QComboBox(this)), prefetch_(new QComboBox(this)) {
    restart = [] { RestartSystem([] { return RebootThroughLogind(); }); };
    // The heading's box is as tall as the other pages' (a label centres its
    // lines in its box), so it stands at their height.
    AddPageLabel(host, this,
                 QStringLiteral("The System Optimizer feature enables tuning your system configuration to optimize "
                                "performance of the system drive."),
                 kIdSysTitle, {44, 10, 488, 40}, true);

    // A row per setting: its bold title, naming the combo box (whose own
    // text is only the state), the advice beside the combo box, then the
    // explanations. An advice line too long for one line wraps to a second
    // one; the explanations go down as far as it reaches.
    struct Explanation {
        int id;
        const char* text;
        int height;
    };
    struct Row {
        QComboBox* combo;
        int comboId, titleId;
        const char* title;
        int adviceId;
        QLabel** advice;
        std::vector<Explanation> explanations;
    };
    const Row rows[] = {
        {dipm_, kIdSysDipmCombo, 1057, "DIPM", kIdSysDipmAdvice, &dipmAdvice_,
         {{1061,
           "DIPM (Device Initiated Power Management) is the power management feature that is effective in reducing "
           "the power consumption. DIPM should be enabled on the system drive.",
           48}}},
        {prefetch_, kIdSysPrefetchCombo, 1059, "Superfetch / Prefetch", kIdSysPrefetchAdvice, &prefetchAdvice_,
         {{1063,
           "Superfetch / Prefetch is a Windows technology designed to reduce load times by preloading frequently "
           "used applications into memory.",
           48},
          {1064,
           "Superfetch / Prefetch should be disabled in the case of the SSDs, because the SSD is fast storage. "
           "However in the case of the HDDs, Superfetch / Prefetch is strongly recommended to be enabled.",
           64}}},
    };
    int y = kFirstRowY;
    for (const Row& r : rows) {
        const QRect title(44, y, 170, kTitleHeight);
        AddPageLabel(host, this, QString::fromUtf8(r.title), r.titleId, title, true)->setBuddy(r.combo);
        r.combo->setObjectName(QString::number(r.comboId));
        r.combo->setFont(host.PageFont());
        r.combo->setGeometry(225, y, 100, r.combo->sizeHint().height());
        connect(r.combo, &QComboBox::activated, this, &CSysOptDlg::OnSelectionChanged);
        const QRect advice = BesideText(host, 340, r.combo->geometry());
        *r.advice = AddPageLabel(host, this, {}, r.adviceId, advice);
        y = std::max(title.bottom(), advice.bottom()) + 1;
        for (const Explanation& e : r.explanations) {
            AddPageLabel(host, this, QString::fromUtf8(e.text), e.id, {54, y, 430, e.height})->setWordWrap(true);
            y += e.height + kExplanationGap;
        }
        y += kRowGap - kExplanationGap;
    }
    apply_ = MakePageButton(this, host, kIdSysApply, "ImgApplyBtnFileName", {461, 465, 74, 26},
                            QStringLiteral("&Apply"));
    connect(apply_, &QAbstractButton::clicked, this, &CSysOptDlg::OnApply);

    ReadConfig();
    FillCombos();
    apply_->setEnabled(false);
    ShowRecommendation();
}

void CSysOptDlg::ReadConfig() {
    SystemConfig read{};
    if (Succeeded(SSDSVCGetConfig(read.data()))) {
        config_ = WithoutPrefetch(read);
        return;
    }
    // Unknown: both shown settings as not offered, never a made-up state.
    config_[kConfigDipm] = config_[kConfigPrefetch] = kSettingAbsent;
}

void CSysOptDlg::FillStateCombo(QComboBox& combo, int32_t state) {
    combo.clear();
    if (state != 0 && state != 1) {
        combo.addItem(Host().Text(kNone));
        combo.setCurrentIndex(0);
        combo.setEnabled(false);
        return;
    }
    combo.addItem(Host().Text(kDisabled));
    combo.addItem(Host().Text(kEnabled));
    combo.setCurrentIndex(state);
    combo.setEnabled(true);
}

void CSysOptDlg::FillCombos() {
    FillStateCombo(*dipm_, config_[kConfigDipm]);
    FillStateCombo(*prefetch_, config_[kConfigPrefetch]);
}

SystemConfig CSysOptDlg::ReadControls() const {
    SystemConfig c = config_;
    if (c[kConfigDipm] != kSettingAbsent && dipm_->isEnabled()) c[kConfigDipm] = dipm_->currentIndex();
    if (c[kConfigPrefetch] != kSettingAbsent && prefetch_->isEnabled()) c[kConfigPrefetch] = prefetch_->currentIndex();
    return c;
}

void CSysOptDlg::OnSelectionChanged() {
    apply_->setEnabled(ReadControls() != config_);
    ShowRecommendation();
}

void CSysOptDlg::ShowAdvice(QLabel& label, int32_t current, int32_t recommended) {
    QPalette p = label.palette();
    p.setColor(QPalette::WindowText, Host().TextColour());
    if (current != 0 && current != 1) {
        label.clear();
    } else if (current == recommended) {
        label.setText(Host().Text(kNoTuning));
        p.setColor(QPalette::WindowText, QColor(0, 0, 255));
    } else {
        label.setText(Host().Text(recommended ? kRecommendEnabled : kRecommendDisabled));
        p.setColor(QPalette::WindowText, QColor(255, 0, 0));
    }
    label.setPalette(p);
}

void CSysOptDlg::ShowRecommendation() {
    const SystemConfig shown = ReadControls();
    ShowAdvice(*dipmAdvice_, shown[kConfigDipm], 1);
    // A system on a hard disk gains from prefetching; one on an SSD does not.
    ShowAdvice(*prefetchAdvice_, shown[kConfigPrefetch], Host().IsSystemDriveOnHdd() ? 1 : 0);
}

void CSysOptDlg::OnApply() {
    const SystemConfig wanted = ReadControls();
    MessageSeam& seam = Host().Services().messages;
    // Only a secure erase (or no way to tell) keeps the settings from being changed.
    if (platform::NamedObjectMayExist(names::kDestructiveWorkMutex)) {
        seam.Show(Host().Window(), Host().Text(kDriveBusyMessage), MessageIcon::Error);
        return;
    }
    if (seam.Show(Host().Window(), Host().Text(kAskRestart), MessageIcon::Question, MessageButtons::YesNo) != IDYES)
        return;
    const bool written = Succeeded(SSDSVCSetConfig(wanted.data()));
    SystemConfig read{};
    // What the service holds now; when it cannot say, what it held before.
    if (Succeeded(SSDSVCGetConfig(read.data()))) config_ = WithoutPrefetch(read);
    FillCombos();
    apply_->setEnabled(ReadControls() != config_);
    ShowRecommendation();
    // A restart is for settings that were stored; after a failed write it
    // would only cost the user the session.
    if (written) restart();
}

}  // namespace care::desk
