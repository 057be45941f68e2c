/*
 * Converts string-table filter pairs to Qt filters and adds default suffixes.
 */
#include "desk/pages/save_filter.h"

#include <QFileInfo>
#include <QStringList>

namespace care::desk {

QString QtFileFilter(const QString& pairs) {
    const QStringList parts = pairs.split(QLatin1Char('|'));
    QStringList filters;
    // Reads parts two at a time. An empty description, as in the trailing "||", ends the list. An
    // unpaired last part is ignored, and semicolons between patterns become spaces.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        filters << parts[i] + QStringLiteral(" (") + parts[i + 1].split(QLatin1Char(';')).join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

QString WithDefaultSuffix(const QString& path, const QString& suffix) {
    return QFileInfo(path).suffix().isEmpty() ? path + QLatin1Char('.') + suffix : path;
}

}  // namespace care::desk
