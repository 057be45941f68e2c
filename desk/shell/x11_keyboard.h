// What the programs ask of the X server's keyboard, on X11 only.
//
// By default the X server sends each repeat of a held key as a release
// followed by a press with one timestamp, and Qt marks the pair as a repeat
// only when the press is already in its queue as it reads the release; a
// busy program often reads the release first, and the pair arrives as a
// real release and a fresh press. With detectable key repeat (an XKB flag
// of the client's connection) the server sends the repeats as presses
// alone and the release only when the key really goes up, so a stroke can
// be judged by the physical key.
#pragma once

#include <QGuiApplication>

#include <bitset>
#include <optional>

namespace care::desk {

// Whether the program runs on X11.
bool OnX11(QGuiApplication& app);

// Asks for detectable key repeat on the program's X connection; false
// where the program does not run on X11 or the server refuses it.
bool AskDetectableKeyRepeat(QGuiApplication& app);

// The key codes that are down now, as the X server sees the keyboard;
// nothing where the program does not run on X11 or the server did not say.
std::optional<std::bitset<256>> KeysDownNow(QGuiApplication& app);

}  // namespace care::desk
