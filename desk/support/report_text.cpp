/*
 * Fills the report's printf-style texts by plain substitution and builds its table rows.
 */
#include "desk/support/report_text.h"

#include <cctype>

namespace care::desk {

std::string FillReportText(std::string_view format, std::initializer_list<std::string_view> args) {
    std::string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A '%' at the very end is copied as it is.
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        if (format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // Flags and width, then the conversion letter.
        std::size_t j = i + 1;
        // Only digits and '-' are skipped as flags and width, e.g. "%-5s" or "%02d"; a '.' ends
        // the scan.
        while (j < format.size() && (std::isdigit(static_cast<unsigned char>(format[j])) || format[j] == '-'))
            ++j;
        // A field with no argument left becomes empty; an unknown letter keeps the '%' and what
        // follows as text, e.g. "%5x" stays "%5x".
        if (j < format.size() && std::string_view("sSdcX").find(format[j]) != std::string_view::npos) {
            if (next != args.end()) out += *next++;
            i = j;
        } else {
            out += format[i];
        }
    }
    return out;
}

std::string ReportRow(std::initializer_list<std::string_view> cells) { return ReportRowOf(cells); }

}  // namespace care::desk
