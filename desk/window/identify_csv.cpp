#include "desk/window/identify_csv.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <span>

#include "common/identify_strings.h"

namespace care::desk {

namespace {

constexpr uint32_t kModelLine = 564, kSerialLine = 562, kFirmwareLine = 563;
constexpr uint32_t kFirstHeader = 2400;   // "Word", "Bit", "Description", "Value( Hex )"
constexpr int kColumns = 4;

std::string IdentifyText(const _DRIVE_INFO_EX& element, std::size_t offset, std::size_t count) {
    std::array<char, 64> text{};
    CopyAtaString(std::span<const uint8_t>(element.reply.info.identify), text, offset, count, true);
    return std::string(text.data(), strnlen(text.data(), text.size()));
}

// A field as RFC 4180 wants it: quoted, inner quotes doubled.
QByteArray Quoted(const QByteArray& text) {
    QByteArray out = text;
    out.replace('"', "\"\"");
    return '"' + out + '"';
}

// The value cells of the header lines stay bare unless they hold a
// separator, a quote or a line break.
QByteArray Bare(const QByteArray& text) {
    return text.contains(',') || text.contains('"') || text.contains('\r') || text.contains('\n') ? Quoted(text)
                                                                                                  : text;
}

// A table cell. The viewer shows ATA strings already wrapped in quotes;
// those are taken as the quoted value they stand for.
QByteArray Cell(const QString& text) {
    QByteArray bytes = text.toLocal8Bit();
    if (bytes.size() >= 2 && bytes.startsWith('"') && bytes.endsWith('"')) bytes = bytes.mid(1, bytes.size() - 2);
    return Quoted(bytes);
}

QByteArray Line(const StringTable& strings, uint32_t id, const std::string& value) {
    return QString::fromStdString(FormatText(strings.Get(id), {Bare(QByteArray::fromStdString(value)).toStdString()}))
        .toLocal8Bit();
}

}  // namespace

bool ExportIdentifyCsv(const QString& path, const _DRIVE_INFO_EX& element, const QAbstractItemModel& rows,
                       const StringTable& strings) {
    QByteArray out;
    out += Line(strings, kModelLine, IdentifyText(element, kIdentifyModelOffset, kIdentifyModelChars));
    out += Line(strings, kSerialLine, IdentifyText(element, kIdentifySerialOffset, kIdentifySerialChars));
    out += Line(strings, kFirmwareLine, IdentifyText(element, kIdentifyFirmwareOffset, kIdentifyFirmwareChars));
    out += "\r\n\r\n";
    for (int c = 0; c < kColumns; ++c)
        out += Quoted(QString::fromStdString(strings.Get(kFirstHeader + c)).toLocal8Bit()) + ',';
    out += "\r\n";
    for (int r = 0; r < rows.rowCount(); ++r) {
        for (int c = 0; c < kColumns; ++c) out += Cell(rows.data(rows.index(r, c)).toString()) + ',';
        out += "\r\n";
    }
    QFile file(path);
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(out) == out.size() &&
                         file.flush();
    file.close();
    // What the failed export left goes; a device or folder of that name stays.
    if (!written && QFileInfo(path).isFile()) QFile::remove(path);
    return written;
}

}  // namespace care::desk
