// Texts as assistive technology says them.
#pragma once

#include <QString>

namespace care::desk {

// A label's or button's text as a name: mnemonic marks gone, a trailing
// colon dropped ("Select a &Drive :" gives "Select a Drive").
QString NameFromLabelText(const QString& text);

}  // namespace care::desk
