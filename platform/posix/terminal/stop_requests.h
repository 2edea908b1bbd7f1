// A program stopped from outside gives its devices back before it ends.
//
// While a StopRequestWatch exists, SIGINT, SIGTERM and SIGHUP (those not ignored at
// start, as under nohup) are blocked and taken on a thread of its own. On one of them the
// stop hooks run (platform/stop_hooks.h), then every device hold gives its device back
// (GiveBackAllDevices: settings restored, exclusive mode lifted, lock released), and the program
// then ends by that signal with its default action, so that a shell or a script sees how it ended.
// SIGPIPE is ignored from its start on: output to a closed pipe fails instead of ending the program
// in the middle of its work.
//
// The work cannot be done in a signal handler: giving a device back takes locks. So the
// signals are blocked in every thread (the mask is inherited: create the watch before any
// other thread starts) and read from a signalfd on the watch's thread.
#pragma once

#include <signal.h>

#include <thread>

#include "platform/posix/terminal/unique_fd.h"

namespace platform::posix {

class StopRequestWatch {
 public:
  StopRequestWatch();
  // A stop signal that came since the watch's thread left is delivered now and ends the
  // program as it would have without the watch.
  ~StopRequestWatch();
  StopRequestWatch(const StopRequestWatch&) = delete;
  StopRequestWatch& operator=(const StopRequestWatch&) = delete;

 private:
  void Watch();

  sigset_t watched_{};
  sigset_t previous_mask_{};
  UniqueFd signals_;
  UniqueFd wake_;
  std::thread watcher_;
};

}  // namespace platform::posix
