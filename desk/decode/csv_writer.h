// The one CSV writer of the program: every export (task log, IDENTIFY,
// device logs) builds a CsvDocument and commits it. Cells are quoted as
// RFC 4180 says (quotes doubled), lines end in CRLF, and the file appears
// whole or not at all: it is written beside the target under a temporary
// name and renamed into place.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace care::desk {

// `cell` as a CSV field: bare when it holds no comma, quote or line break,
// else quoted with inner quotes doubled.
std::string CsvField(std::string_view cell);
// `cell` always quoted.
std::string CsvQuoted(std::string_view cell);

class CsvDocument {
public:
    // One line of cells, each quoted only when it must be.
    void AddRow(const std::vector<std::string>& cells);
    // One line of cells, every cell quoted.
    void AddQuotedRow(const std::vector<std::string>& cells);
    // A line that is already CSV (its CRLF is added).
    void AddRawLine(std::string_view line);
    // Text exactly as given (for blank lines and fixed preambles).
    void AddRaw(std::string_view text);

    const std::string& Bytes() const { return bytes_; }

    // Writes the document to `target`: 0 on success, else the errno of the
    // failing step with nothing left behind and an existing file untouched.
    int Commit(const std::filesystem::path& target) const;

private:
    std::string bytes_;
};

}  // namespace care::desk
