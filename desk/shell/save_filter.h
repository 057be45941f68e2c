// File dialog helpers for the exports: the string tables keep file filters
// in the "description|pattern||" form; the dialogs take Qt's
// "description (patterns)".
#pragma once

#include <QString>

namespace care::desk {

// "Text|*.txt||" -> "Text (*.txt)"; a description that already ends with
// its patterns in brackets stands as it is ("csv file ( *.csv )|*.csv||" ->
// "csv file ( *.csv )"). Pairs are joined by ";;".
QString QtFileFilter(const QString& pairs);

// `path` with ".suffix" added when its file name has no suffix.
QString WithDefaultSuffix(const QString& path, const QString& suffix);

}  // namespace care::desk
