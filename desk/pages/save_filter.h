// File dialog helpers for the pages' exports: the string tables keep file
// filters in the "description|pattern||" form; the dialogs take Qt's.
#pragma once

#include <QString>

namespace care::desk {

// "csv file ( *.csv )|*.csv||" -> "csv file ( *.csv ) (*.csv)"; pairs are
// joined by ";;".
QString QtFileFilter(const QString& pairs);

// `path` with ".suffix" added when its file name has no suffix.
QString WithDefaultSuffix(const QString& path, const QString& suffix);

}  // namespace care::desk
