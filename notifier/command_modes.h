// The tray program's command line: a web address to open, the removal of
// the suite's traces, or the tray itself.
#pragma once

#include <string>
#include <string_view>

namespace care::notifier {

enum class TrayMode { Tray, OpenAddress, Removal };

// "http" in any case opens an address; an upper-case 'R' removes; anything
// else (including nothing) runs the tray.
TrayMode ChooseTrayMode(std::string_view commandLine);

// Opens an http(s) address with a host in the browser (xdg-open, the
// address as its one argument, no shell, waited for); anything else is
// refused. True when the browser took it (xdg-open ended with status 0).
bool OpenWebAddress(const std::string& address);

// The tray program's exit status in the address mode: 0 when the address
// was opened or refused as no address, else the desktop opener's own
// status (xdg-open's: 3 also when there is no xdg-open), so the program
// that handed it over can tell the user what went wrong.
int OpenAddressMode(const std::string& commandLine);

}  // namespace care::notifier
