// A skin image: one picture file of the skin, decoded once and kept while
// the holder lives. Empty when the file is missing or cannot be decoded.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>

namespace care::desk {

struct SkinImage {
    QImage image;
    int Width() const { return image.width(); }
    int Height() const { return image.height(); }
    bool Empty() const { return image.isNull(); }
    void Release() { image = QImage(); }
};

// Replaces what `holder` had by the image of `path`; true when it decoded.
bool LoadSkinImage(const QString& path, SkinImage& holder);

// The [App] file name `key` beside the program.
QString SkinPath(const char* key);

// The [App] colour `stem`R, `stem`G, `stem`B (low bytes; 0 when missing).
QColor IniColour(const char* stem);

}  // namespace care::desk
