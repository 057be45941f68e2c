#include "desk/window/identify_csv.h"

#include <QAbstractItemModel>

#include <array>
#include <span>

#include "common/identify_strings.h"
#include "desk/decode/csv_writer.h"

namespace care::desk {

namespace {

constexpr uint32_t kModelLine = 564, kSerialLine = 562, kFirmwareLine = 563;
constexpr uint32_t kFirstHeader = 2400;   // "Word", "Bit", "Description", "Value( Hex )"
constexpr int kColumns = 4;

std::string IdentifyText(const _DRIVE_INFO_EX& element, std::size_t offset, std::size_t count) {
    return AtaStringText(element.reply.info.identify, offset, count);
}

// A table cell. The viewer shows ATA strings already wrapped in quotes;
// those are taken as the quoted value they stand for.
std::string Cell(const QString& text) {
    QByteArray bytes = text.toLocal8Bit();
    if (bytes.size() >= 2 && bytes.startsWith('"') && bytes.endsWith('"')) bytes = bytes.mid(1, bytes.size() - 2);
    return CsvQuoted(bytes.toStdString());
}

// "Model Number,%s,\r\n": the value stays bare unless it holds a separator,
// a quote or a line break.
std::string Line(const StringTable& strings, uint32_t id, const std::string& value) {
    return QString::fromStdString(FormatText(strings.Get(id), {CsvField(value)})).toLocal8Bit().toStdString();
}

}  // namespace

bool ExportIdentifyCsv(const QString& path, const _DRIVE_INFO_EX& element, const QAbstractItemModel& rows,
                       const StringTable& strings) {
    CsvDocument doc;
    doc.AddRaw(Line(strings, kModelLine, IdentifyText(element, kIdentifyModelOffset, kIdentifyModelChars)));
    doc.AddRaw(Line(strings, kSerialLine, IdentifyText(element, kIdentifySerialOffset, kIdentifySerialChars)));
    doc.AddRaw(Line(strings, kFirmwareLine, IdentifyText(element, kIdentifyFirmwareOffset, kIdentifyFirmwareChars)));
    doc.AddRaw("\r\n\r\n");
    std::string header;
    for (int c = 0; c < kColumns; ++c)
        header += CsvQuoted(QString::fromStdString(strings.Get(kFirstHeader + c)).toLocal8Bit().toStdString()) + ',';
    doc.AddRawLine(header);
    for (int r = 0; r < rows.rowCount(); ++r) {
        std::string line;
        for (int c = 0; c < kColumns; ++c) line += Cell(rows.data(rows.index(r, c)).toString()) + ',';
        doc.AddRawLine(line);
    }
    // Written beside the target and renamed into place: a failed export
    // leaves nothing, and an existing file stays as it was.
    return doc.Commit(path.toStdString()) == 0;
}

}  // namespace care::desk
