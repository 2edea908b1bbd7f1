// The modem input lines in Win32 terms: the MS_*_ON status bits and the EV_CTS, EV_DSR,
// EV_RLSD and EV_RING events.
//
// Changes of the input lines are watched on a helper thread blocked in TIOCMIWAIT,
// which the kernel wakes on a change; the interrupt counters (TIOCGICOUNT) tell which
// lines moved even when a pulse is over before the thread reads the lines again. The
// thread runs only on a device that has modem lines and only once the event mask asks
// for a line event. Drivers without TIOCMIWAIT give no line events.
#pragma once

#include <functional>

#include "platform/posix/win32emu/helper_thread.h"
#include "platform/posix/win32emu/win32_api.h"

namespace platform::win32emu {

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

}  // namespace platform::win32emu
