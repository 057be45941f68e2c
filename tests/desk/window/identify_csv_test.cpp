// The IDENTIFY export: its exact bytes, RFC 4180 quoting of awkward cells,
// and no file left behind when it cannot be written.
#include <gtest/gtest.h>

#include <QFile>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <cstring>
#include <string>

#include "desk/desk_test_app.h"
#include "desk/window/identify_csv.h"

namespace care::desk {
namespace {

// Writes `text` as an ATA string (two characters per word, first in the high byte).
void PutAtaString(_DRIVE_INFO_EX& e, std::size_t offset, std::size_t chars, const std::string& text) {
    std::string padded = text;
    padded.resize(chars, ' ');
    // Each pair of characters is swapped as it is stored: for "VD10R001" at 46, 'D' goes to byte
    // 46 and 'V' to 47. Every call passes an even count.
    for (std::size_t i = 0; i < chars; i += 2) {
        e.reply.info.identify[offset + i] = static_cast<uint8_t>(padded[i + 1]);
        e.reply.info.identify[offset + i + 1] = static_cast<uint8_t>(padded[i]);
    }
}

class IdentifyCsv : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureOffscreenApp(); }

    IdentifyCsv() : strings(test::BuiltInStrings()) {
        // Byte offsets 54, 20 and 46 are words 27, 10 and 23, and text longer than the field would
        // be cut by the resize above.
        PutAtaString(drive, 54, 40, "SSDCare Demo SATA SSD 256GB");
        // The leading spaces are kept in the bytes, yet the expected header line reads "VSSD0001",
        // so the export trims them.
        PutAtaString(drive, 20, 20, "  VSSD0001");
        PutAtaString(drive, 46, 8, "VD10R001");
    }

    void AddRow(const QString& word, const QString& bit, const QString& description, const QString& value) {
        QList<QStandardItem*> row;
        for (const QString& cell : {word, bit, description, value}) row.push_back(new QStandardItem(cell));
        rows.appendRow(row);
    }

    QByteArray Export() {
        // Export itself checks that the write succeeded, then returns the whole file as written.
        EXPECT_TRUE(ExportIdentifyCsv(path, drive, rows, strings));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    StringTable strings;
    _DRIVE_INFO_EX drive{};
    QStandardItemModel rows{0, 4};
    QTemporaryDir dir;
    // The file lives in the temporary directory and goes with it when the fixture ends.
    QString path = dir.filePath("identify.csv");
};

TEST_F(IdentifyCsv, WritesTheHeaderLinesAndEveryRowInListOrder) {
    AddRow("0", "15", "ATA device", "0040");
    // A value already wrapped in quotes comes out with those quotes dropped and then quoted once,
    // as the last expected line shows.
    AddRow("27-46", "", "Model number", "\"SSDCare Demo SATA SSD 256GB\"");
    const QByteArray expected =
        "Model Number,SSDCare Demo SATA SSD 256GB,\r\n"
        "Serial Number,VSSD0001,\r\n"
        "Firmware Version,VD10R001,\r\n"
        "\r\n\r\n"
        "\"Word\",\"Bit\",\"Description\",\"Value( Hex )\",\r\n"
        "\"0\",\"15\",\"ATA device\",\"0040\",\r\n"
        "\"27-46\",\"\",\"Model number\",\"SSDCare Demo SATA SSD 256GB\",\r\n";
    EXPECT_EQ(Export(), expected);
}

TEST_F(IdentifyCsv, QuotesCellsThatHoldSeparatorsOrQuotes) {
    PutAtaString(drive, 54, 40, "Model, \"X\"");
    // The outer quotes of "AB"CD" are dropped and the inner one doubled, giving "AB""CD".
    AddRow("1", "", "says \"hi\", twice", "\"AB\"CD\"");
    const QByteArray out = Export();
    // Header values are quoted only when they hold a comma or quote; list cells always are.
    EXPECT_TRUE(out.startsWith("Model Number,\"Model, \"\"X\"\"\",\r\n")) << out.toStdString();
    EXPECT_TRUE(out.endsWith("\"1\",\"\",\"says \"\"hi\"\", twice\",\"AB\"\"CD\",\r\n")) << out.toStdString();
}

TEST_F(IdentifyCsv, AFileThatCannotBeWrittenFailsAndLeavesNothing) {
    // The folder does not exist, so the file cannot be opened for writing.
    const QString intoMissingFolder = dir.filePath("missing/identify.csv");
    EXPECT_FALSE(ExportIdentifyCsv(intoMissingFolder, drive, rows, strings));
    EXPECT_FALSE(QFile::exists(intoMissingFolder));
}

}  // namespace
}  // namespace care::desk
