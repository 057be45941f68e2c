/*
 * Turns export filter tables from "description|patterns" pairs into Qt's "description (patterns)"
 * dialog filters, and adds a default suffix to a chosen path. QtFileFilter walks the pairs.
 * NamesItsPatterns decides whether a description already ends with its own patterns; if not, the
 * patterns split by Patterns are appended in brackets.
 */
#include "desk/shell/save_filter.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace care::desk {

namespace {

QStringList Patterns(const QString& text) {
    // Any run of semicolons or whitespace separates patterns, so "*.csv;*.txt" and " *.csv  *.txt
    // " both give the same two patterns.
    static const QRegularExpression separators(QStringLiteral("[;\\s]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}

// The description already names exactly these patterns in brackets at its
// end, where the dialog reads them from.
bool NamesItsPatterns(const QString& description, const QString& patterns) {
    // Only the last bracket group counts, and the sorted comparison ignores order: "Data (*.b
    // *.a)" names "*.a;*.b".
    static const QRegularExpression trailing(QStringLiteral("\\(([^()]*)\\)\\s*$"));
    const QRegularExpressionMatch m = trailing.match(description);
    if (!m.hasMatch()) return false;
    QStringList named = Patterns(m.captured(1)), wanted = Patterns(patterns);
    named.sort();
    wanted.sort();
    return named == wanted;
}

}  // namespace

QString QtFileFilter(const QString& pairs) {
    const QStringList parts = pairs.split(QLatin1Char('|'));
    QStringList filters;
    // "Text|*.txt||" splits into "Text", "*.txt", "" and "". The second pair's description is
    // empty, so the loop stops there. A last description without a pattern part is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        if (description.isEmpty()) break;
        if (NamesItsPatterns(description, parts[i + 1]))
            filters << description;
        else
            filters << description + QStringLiteral(" (") + Patterns(parts[i + 1]).join(QLatin1Char(' ')) +
                           QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

QString WithDefaultSuffix(const QString& path, const QString& suffix) {
    // "report" with "csv" gives "report.csv". "report.txt" stays as it is.
    return QFileInfo(path).suffix().isEmpty() ? path + QLatin1Char('.') + suffix : path;
}

}  // namespace care::desk
