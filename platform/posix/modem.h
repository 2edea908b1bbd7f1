// Modem lines: the outputs DTR and RTS, the inputs CTS, DSR, RING and carrier (RLSD).
//
// A device without modem lines (a pseudo-terminal) answers the line ioctls with ENOTTY
// or EINVAL; for it, raising or lowering a line succeeds without effect and the status
// reads every line off.
//
// Changes of the input lines are watched on a helper thread blocked in TIOCMIWAIT,
// which the kernel wakes on a change; the interrupt counters (TIOCGICOUNT) tell which
// lines moved even when a pulse is over before the thread reads the lines again. The
// thread runs only on a device that has modem lines and only once the event mask asks
// for a line event. Drivers without TIOCMIWAIT give no line events.
#pragma once

#include <functional>

#include "platform/posix/helper_thread.h"
#include "platform/posix/win32_api.h"

namespace platform::posix {

// ENOTTY or EINVAL from a line ioctl: the device has no modem lines.
bool MeansNoModemLines(int error_number);

// The output lines.
enum class OutputLine { Dtr, Rts };

// A request to raise or lower an output line, as made of a device.
struct LineRequest {
  OutputLine line;
  bool on;

  bool operator==(const LineRequest&) const = default;
};

// Raises or lowers `line` of the device `fd`: 0, or the errno of the failed ioctl. Every
// request is recorded for tests (port_testing.h), whatever the device makes of it: a
// pseudo-terminal has no lines to show it.
int RequestOutputLine(int fd, OutputLine line, bool on);

// TIOCM_* input bits to MS_*_ON bits.
DWORD ModemStatusFromLines(int lines);

// What the watcher sees of the input lines at one moment.
struct ModemSnapshot {
  int lines = 0;         // TIOCM_* bits
  bool counted = false;  // the counters below are valid
  int cts = 0;
  int dsr = 0;
  int ring = 0;
  int carrier = 0;
};

// The EV_CTS, EV_DSR, EV_RLSD and EV_RING bits for what changed between two snapshots.
DWORD ModemEvents(const ModemSnapshot& before, const ModemSnapshot& after);

class ModemWatcher {
 public:
  using EventSink = std::function<void(DWORD events)>;

  // `fd` must stay open until Stop() has returned.
  ModemWatcher(int fd, EventSink post_events) : fd_(fd), post_events_(std::move(post_events)) {}
  ~ModemWatcher() { Stop(); }
  ModemWatcher(const ModemWatcher&) = delete;
  ModemWatcher& operator=(const ModemWatcher&) = delete;

  // Starts watching; later calls change nothing.
  void Start();
  void Stop() { helper_.Stop(); }

 private:
  void Run();

  const int fd_;
  const EventSink post_events_;
  HelperThread helper_;
};

}  // namespace platform::posix
