/*
 * Helpers the drive views share: copying a drive out of the host's array, the three header lines
 * built from fixed-size record fields, putting a number into a string-table text, and the CSV save
 * loop.
 */
#include "desk/views/drive_view_texts.h"

#include <QRegularExpression>

#include <cstring>

#include "desk/shell/save_filter.h"

namespace care::desk {

namespace {

constexpr uint32_t kModelLine = 3150, kSerialLine = 3151, kFirmwareLine = 3152;

// strnlen stops at the field's size, so a field filled to its end with no terminator still ends
// there.
std::string Bounded(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

QString Line(PageHost& host, uint32_t id, const std::string& value) {
    return QString::fromStdString(FormatText(host.Services().strings.Get(id), {value}));
}

}  // namespace

std::optional<_DRIVE_INFO_EX> DriveAt(const PageHost& host, int index) {
    const DriveArray& drives = host.Drives();
    if (index < 0 || static_cast<std::size_t>(index) >= drives.size()) return std::nullopt;
    return drives[static_cast<std::size_t>(index)];
}

QString DriveCopyHeader(PageHost& host, const _DRIVE_INFO& info) {
    return Line(host, kModelLine, Bounded(info.model, sizeof info.model)) +
           Line(host, kSerialLine, Bounded(info.serial, sizeof info.serial)) +
           Line(host, kFirmwareLine, Bounded(info.firmware, sizeof info.firmware));
}

QString TextWithNumber(const PageHost& host, uint32_t id, const QString& value) {
    QString text = host.Text(id);
    static const QRegularExpression field(QStringLiteral("%[0-9]*[dXx]"));
    const auto match = field.match(text);
    // Only the first field is replaced: "%2d of %d" with "3" gives "3 of %d". A text with no field
    // comes back unchanged.
    return match.hasMatch() ? text.replace(match.capturedStart(), match.capturedLength(), value) : text;
}

bool ExportCsvLoop(PageHost& host, QWidget* parent, const std::function<bool(const QString&)>& write) {
    constexpr uint32_t kCsvFilter = 540, kNoRights = 236;
    MessageSeam& seam = host.Services().messages;
    // Loops until a write succeeds or the dialog returns an empty name; the csv suffix is added
    // before each write.
    for (;;) {
        const QString chosen = seam.SaveFileName(parent, QString(), QString(), QtFileFilter(host.Text(kCsvFilter)));
        if (chosen.isEmpty()) return false;
        if (write(WithDefaultSuffix(chosen, QStringLiteral("csv")))) return true;
        seam.Show(parent, host.Text(kNoRights), MessageIcon::Error);
    }
}

}  // namespace care::desk
