// The USB media half of the guest program (usb_guest.cpp).
#pragma once

namespace care::guest {

// With a FAT volume of every disk mounted beforehand: starts careagent,
// prints the guest's own view of each disk (sysfs) and the USB drive list
// the service gives, then opens the listed removable stick through the
// service, writes the known pattern to it in full-size requests and closes
// it, and reads the sectors back through the guest's block layer. Prints
// what it saw as "CARE usb.<field>" and "CARE disk.<name>.<field>" lines.
void UsbMediaChecks();

}  // namespace care::guest
