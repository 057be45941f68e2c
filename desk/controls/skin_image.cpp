/*
 * Loads skin images and reads skin file paths and colours from the [App] settings.
 */
#include "desk/controls/skin_image.h"

#include "common/app_settings.h"

namespace care::desk {

bool LoadSkinImage(const QString& path, SkinImage& holder) {
    // Emptied first, so an empty path or a failed decode leaves no earlier picture behind.
    holder.Release();
    if (!path.isEmpty()) holder.image.load(path);
    return !holder.Empty();
}

QString SkinPath(const char* key) {
    if (care::GetAppIniString(key).empty()) return {};
    return QString::fromStdString(care::GetAppIniFilePath(key).string());
}

QColor IniColour(const char* stem) {
    const std::string s(stem);
    // Each channel keeps its low byte: 300 gives 44.
    return QColor(care::GetAppIniInt(s + "R") & 0xFF, care::GetAppIniInt(s + "G") & 0xFF,
                  care::GetAppIniInt(s + "B") & 0xFF);
}

}  // namespace care::desk
