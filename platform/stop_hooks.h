// Work that a program stopped from outside (Ctrl-C, SIGTERM, SIGHUP, a closed console)
// does before it ends: a network session's goodbye, without which the radio keeps its only
// remote slot busy for about a minute. See WatchStopRequests in platform/win32.h, which
// runs the hooks.
//
// Contract:
// - A hook is registered for as long as its StopHook exists.
// - RunStopHooks() runs every registered hook once, in the order they were made, on the
//   thread that takes the stop request (the watch's thread on POSIX, the console's handler
//   thread on Windows), while the program's own threads may be in the middle of their
//   work: a hook takes its owner's lock. Later calls run nothing.
// - A hook is bounded (a second or so) and throws nothing.
// - Destroying a StopHook while RunStopHooks() runs waits for the run to end: do not hold
//   the lock that the hook takes while destroying it.
#pragma once

#include <functional>

namespace platform {

class StopHook {
 public:
  explicit StopHook(std::function<void()> work);
  ~StopHook();
  StopHook(const StopHook&) = delete;
  StopHook& operator=(const StopHook&) = delete;

 private:
  std::function<void()> work_;
  friend void RunStopHooks();
};

// Runs the registered hooks (see above). Not async-signal-safe: a thread calls it, not a
// signal handler.
void RunStopHooks();

}  // namespace platform
