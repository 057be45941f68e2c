/*
 * Builds CSV text in memory and hands the finished bytes to an atomic file replacement on commit.
 * AddRow, AddQuotedRow, AddRawLine and AddRaw only append to one buffer, in call order, and
 * nothing touches the disk until Commit.
 */
#include "desk/decode/csv_writer.h"

#include "platform/settings/atomic_file.h"

namespace care::desk {

std::string CsvQuoted(std::string_view cell) {
    std::string out;
    out.reserve(cell.size() + 2);
    out += '"';
    for (char c : cell) {
        // Each quote is written twice, so a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string CsvField(std::string_view cell) {
    // Quoting is needed only for a comma, a quote, a CR or an LF: 1,5 becomes "1,5" while 15 stays
    // bare.
    return cell.find_first_of(",\"\r\n") == std::string_view::npos ? std::string(cell) : CsvQuoted(cell);
}

void CsvDocument::AddRow(const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // A comma goes before every cell but the first; an empty row is just CRLF.
        if (i) bytes_ += ',';
        bytes_ += CsvField(cells[i]);
    }
    bytes_ += "\r\n";
}

void CsvDocument::AddQuotedRow(const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i) bytes_ += ',';
        bytes_ += CsvQuoted(cells[i]);
    }
    bytes_ += "\r\n";
}

void CsvDocument::AddRawLine(std::string_view line) {
    bytes_ += line;
    bytes_ += "\r\n";
}

void CsvDocument::AddRaw(std::string_view text) { bytes_ += text; }

// The whole buffer goes in one call, so a failure leaves no partial export.
int CsvDocument::Commit(const std::filesystem::path& target) const {
    // Exports belong to the user who made them: readable by others, as a
    // file saved by any other program would be.
    return platform::ReplaceFileAtomically(target, bytes_, platform::FileAttributes{0644, {}, {}});
}

}  // namespace care::desk
