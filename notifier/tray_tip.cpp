#include "notifier/tray_tip.h"

namespace care::notifier {

namespace {

constexpr uint32_t kAnalyzingText = 410, kOptimizingText = 411, kScanningText = 412, kOverProvText = 413;

std::optional<uint32_t> TextOf(int32_t state) {
    switch (state) {
        case host::kJobTrimAnalysis:
        case host::kJobOverProvAnalysis: return kAnalyzingText;
        case host::kJobTrimSending: return kOptimizingText;
        case host::kJobOverProvRelease:
        case host::kJobOverProvAllocate: return kOverProvText;
        case host::kJobScanShort:
        case host::kJobScanExtended: return kScanningText;
        default: return std::nullopt;
    }
}

}  // namespace

QString FormatJobTip(const QString& format, QChar letter, int percent) {
    QString out;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        const QChar next = i + 1 < format.size() ? format[i + 1] : QChar();
        if (c == u'%' && next == u'c') {
            out += letter;
        } else if (c == u'%' && next == u'd') {
            out += QString::number(percent);
        } else if (c == u'%' && next == u'%') {
            out += u'%';
        } else {
            out += c;
            continue;
        }
        ++i;
    }
    return out.left(kTipChars);
}

std::optional<QString> TrayTipFor(const host::_TRIM_STATUS& status, const desk::StringTable& strings,
                                  const QString& trayAppName) {
    if (status.state == host::kJobIdle) return trayAppName.left(kTipChars);
    const auto id = TextOf(status.state);
    if (!id) return std::nullopt;
    // A letter index outside A-Z cannot come from a volume; show '?' rather
    // than an arbitrary character.
    const QChar letter = status.letter >= 0 && status.letter < 26 ? QChar(u'A' + status.letter) : QChar(u'?');
    return FormatJobTip(QString::fromStdString(strings.Get(*id)), letter, status.percent);
}

}  // namespace care::notifier
