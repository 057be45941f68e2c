// Texts of the system report. The program's strings hold printf-style
// fields ("%s", "%d", "%02d", "%S", "%c"); as a string may come from a
// language file it never reaches printf: each field is replaced, in order,
// by the next argument, already formatted by the caller. "%%" gives '%'.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "desk/decode/csv_writer.h"
#include "desk/decode/text_lookup.h"

namespace care::desk {

// The separator line under every title; a language file may change it.
inline constexpr uint32_t kReportSeparatorText = 3600;

std::string FillReportText(std::string_view format, std::initializer_list<std::string_view> args);

// The text `id` with its fields filled.
inline std::string ReportText(const TextLookup& text, uint32_t id, std::initializer_list<std::string_view> args = {}) {
    return FillReportText(text(id), args);
}

inline std::string ReportSeparator(const TextLookup& text) { return text(kReportSeparatorText); }

// One table row: every cell quoted (inner quotes doubled), each followed by
// a comma, and CR LF after the last.
template <class Cells>
std::string ReportRowOf(const Cells& cells) {
    std::string row;
    for (const auto& cell : cells) row += CsvQuoted(cell) + ",";
    return row + "\r\n";
}
std::string ReportRow(std::initializer_list<std::string_view> cells);

}  // namespace care::desk
