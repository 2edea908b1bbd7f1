// What an open port takes from its terminal device, and giving it back.
//
// A port holds its device exclusively (flock and TIOCEXCL) and changes its settings.
// Both outlive the descriptor: exclusive mode stays on the terminal, and so do the
// settings, so a port that is not given back properly leaves the device unusable for
// everyone but root, or a console raw at 9600 Bd. The hold records what it took and
// gives it all back exactly once: when its port closes, or earlier, when the program is
// being stopped by a signal (GiveBackAllDevices), whichever comes first. Once given back,
// a hold refuses further changes to the settings, so nothing can undo the giving back
// in the moment before the program ends.
#pragma once

#include <memory>
#include <mutex>

#include "platform/posix/terminal/terminal_settings.h"

namespace platform::posix {

class DeviceHold {
 public:
  // Locks the device of `fd` (which must stay open until the hold is given back), sets
  // exclusive mode and saves the settings. Null on failure, with `error_number` set to
  // the errno of the failed call; EBUSY when another opener holds the device, ECANCELED
  // once GiveBackAllDevices() has run.
  static std::unique_ptr<DeviceHold> Take(int fd, int& error_number);

  ~DeviceHold();
  DeviceHold(const DeviceHold&) = delete;
  DeviceHold& operator=(const DeviceHold&) = delete;

  // Sets the device's settings: 0, or the errno of the failure; ECANCELED once the hold
  // has been given back.
  int WriteSettings(const termios2& settings);

  // Restores the saved settings, lifts exclusive mode and releases the lock, in that
  // order, so that the next opener finds the device as it was. Later calls do nothing.
  // Any thread.
  void GiveBack();

 private:
  explicit DeviceHold(int fd);
  int TakeDevice();

  const int fd_;
  std::mutex mutex_;
  bool taken_ = false;  // guarded by mutex_: lock and exclusive mode are ours
  bool given_back_ = false;
  SavedTerminalSettings saved_;
};

// Gives back the devices of all open ports and refuses new holds from then on. For a
// program that is about to end on a signal; safe to call while other threads are using
// their ports. Not async-signal-safe: call it from a thread, not a signal handler.
void GiveBackAllDevices();

}  // namespace platform::posix
