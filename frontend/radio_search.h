// Finding the radio: the list of serial ports (--ports), the search of a port for radios
// (--scan), and the address and rate a run finds before it sets or reads the radio
// (-r:auto, -b:auto).
#pragma once

#include <iosfwd>
#include <vector>

#include "frontend/exitstatus.h"
#include "frontend/run_request.h"
#include "frontend/run_result.h"
#include "platform/win32.h"
#include "radiolink/SerIo.h"

namespace frontend {

// --ports: one line per port, "/dev/ttyUSB0: can be opened", with the device a name
// stands for ("/dev/serial/by-id/usb-... -> /dev/ttyUSB0: ...", "COM1 -> /dev/pts/3: ...")
// and, for a port that cannot be opened now, why not ("...: cannot be opened: Access is
// denied."); "No serial ports found." for none. Control bytes in a name are shown escaped
// (radiolink::EscapeControlBytes). The ports are recorded in `result` as well.
void PrintPorts(const std::vector<platform::KnownPort>& ports, std::ostream& out,
                TRunResult& result);

// --scan on an open link: searches every rate (or the link's, when -b gave one) and prints
// "Found IC-7300 ($94) at 115200 Bd" for each radio at the first rate that has any, or
// "No radio found on COM1".
// The radios found, and the error lines, are recorded in `result` as well.
TExitStatus ScanForRadios(radiolink::TSerIo& link, const TRunSettings& settings, std::ostream& out,
                          TRunResult& result);

// -r:auto, -b:auto (a run without an address or a rate) on an open link, before the run
// works with the radio: finds the radio (at the rate given, or at every rate; the given
// address, or any) and prints "Found ..." for it; `settings` then hold its address, model
// (the first row at the address) and rate, and the link talks to it. Otherwise prints why
// not ("Error: No radio answered on COM1!", "Error: More than one radio answered, give
// -r!" with the radios found, or a data mode the found radio does not have) and returns
// the run's status. Runs with both leave everything as it is.
// The radios found, and the error lines, are recorded in `result` as well.
TExitStatus FindRadioOfRun(radiolink::TSerIo& link, TRunSettings& settings, std::ostream& out,
                           TRunResult& result);

}  // namespace frontend
