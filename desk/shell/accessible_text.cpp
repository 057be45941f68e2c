#include "desk/shell/accessible_text.h"

namespace care::desk {

QString NameFromLabelText(const QString& text) {
    QString name;
    name.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // "&&" is a literal ampersand; a lone "&" marks the mnemonic.
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
        name += text[i];
    }
    name = name.trimmed();
    if (name.endsWith(QLatin1Char(':'))) name = name.chopped(1).trimmed();
    return name;
}

}  // namespace care::desk
