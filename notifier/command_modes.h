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
// address as its one argument, no shell); anything else is refused.
// True when the browser was started.
bool OpenWebAddress(const std::string& address);

}  // namespace care::notifier
