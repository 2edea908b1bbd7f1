// The one seam between Windows and POSIX.
//
// Code above the platform layer (serial/, radiolink/, frontend/) includes this header
// for the Win32 communications names and never tests the operating system itself.
// On Windows the names come from <windows.h>; elsewhere from our own declarations of
// exactly the subset the serial component calls, implemented on termios.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/posix/win32emu/win32_api.h"
#endif

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Keeps a program that is stopped from outside (Ctrl-C, its terminal closed, a kill)
// from leaving its ports unusable, for as long as it exists. Create it first thing in
// main(), before any other thread starts, and keep it to the end.
//
// POSIX: SIGINT, SIGTERM and SIGHUP (those not ignored at start, as under nohup) are
// blocked and taken on a thread of its own. On one of them every open port gives its
// device back (settings restored, exclusive mode lifted, lock released) after the stop
// hooks have run (platform/stop_hooks.h: a network session's goodbye), and the program
// then ends by that signal with its default action, so that a shell or a script sees
// how it ended. SIGPIPE is ignored from then on: output to a closed pipe fails instead of
// ending the program in the middle of a run.
//
// Windows: the system ends the program on Ctrl-C, Ctrl-Break or a closed console window
// and releases every handle it held, its COM port included; the stop hooks run first, on
// the console's handler thread.
class StopWatch {
 public:
  StopWatch() = default;
  virtual ~StopWatch() = default;
  StopWatch(const StopWatch&) = delete;
  StopWatch& operator=(const StopWatch&) = delete;
};

[[nodiscard]] std::unique_ptr<StopWatch> WatchStopRequests();

// Opens the standard streams that were closed when the program started, so that no file
// the program opens takes the place of one: a port that became standard error would
// carry every error line and the trace onto the CI-V line. Call it first thing in main(),
// before anything opens a file (WatchStopRequests included). False when one of them could
// not be opened.
//
// POSIX: descriptors 0, 1 and 2 that are closed are opened on /dev/null.
// Windows: a handle is never given the number of a closed standard handle; nothing needs
// doing.
[[nodiscard]] bool OpenClosedStandardStreams();

// Whether standard input is a terminal (a console on Windows): someone may be asked.
bool StandardInputIsTerminal();

// Writes `prompt` on standard error and reads one line from the terminal on standard input
// without showing what is typed (a password); the line break that ends it is not kept.
// None at the end of input or when the terminal's echo cannot be turned off. The echo
// comes back on every way out, a stop request included (platform/stop_hooks.h).
std::optional<std::string> ReadLineWithoutEcho(const std::string& prompt);

// Whether users other than the owner of the file at `path` may read or write it (its
// group or everyone), as ssh checks a private key before it uses it: a file that holds a
// secret must be the owner's alone. POSIX: the mode bits 077; a file that cannot be
// looked at counts as open to others. Windows: false (its access lists are not read).
bool OthersMayAccess(const std::string& path);

// A serial port the system knows (ListSerialPorts).
struct KnownPort {
  // The name civset's -c takes: "COM3"; on POSIX also a device path ("/dev/ttyUSB0", a
  // link in /dev/serial/by-id).
  std::string Name;
  // What the name stands for when that is another name: the device a by-id link or a
  // COMn variable leads to; on Windows the driver's device ("\Device\Silabser0").
  // Empty otherwise.
  std::string Device;
  DWORD OpenError = 0;  // ERROR_SUCCESS (0) when it can be opened now; else why not

  bool operator==(const KnownPort&) const = default;
};

// The serial ports the system knows, and whether each can be opened now: each is opened
// as a port is, exclusively, and closed again at once; nothing is sent. (Opening a
// terminal device on POSIX raises DTR and RTS for a moment, see posix/win32emu/port.h.)
// POSIX: the links in <dev_root>/serial/by-id (with the device each leads to), then
// <dev_root>/ttyUSB*, ttyACM* and those ttyS* that have a UART behind them (a ttyS
// without one fails to open with EIO, or reports the serial type "unknown"), each kind
// in the order of its numbers; then the COMn environment variables that name a device.
// Windows: the COM ports in the registry's list of serial devices
// (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM), in the order of their numbers; `dev_root` does
// not count there.
// A name of the form COMn is listed only for a port number (COM1 to COM255, see
// platform/com_ports.h), and on Windows no other name is: a run cannot open the others.
std::vector<KnownPort> ListSerialPorts(const std::string& dev_root = "/dev");

// Another program that holds a serial device open (OtherHoldersOf).
struct PortHolder {
  std::string Program;  // its name as the system keeps it ("rigctld")
  unsigned long Pid = 0;

  bool operator==(const PortHolder&) const = default;
};

// The other processes that hold `device` (a path; a link to it counts) open now: on Linux
// those of /proc/*/fd that lead to a device of the same device number, of the processes
// whose descriptors this user may read; this process is not among them. Empty where the
// device is no terminal (a serial port, a pseudo-terminal), or the system does not tell (Windows: a
// port held by another program fails to open with its own error).
std::vector<PortHolder> OtherHoldersOf(const std::string& device);

// The system's message text for a Win32 error code, without a trailing line break.
// Codes the system has no text for give "Unknown error <code>".
std::string SystemErrorText(DWORD code);

// Text of the console's encoding (the program's own lines, device names, the system's
// messages) in UTF-8, for output that must be UTF-8 whatever the console uses (JSON):
// on Windows converted from the ANSI code page; elsewhere the text is UTF-8 already and
// comes back as it is.
std::string ConsoleTextToUtf8(const std::string& text);

}  // namespace platform
