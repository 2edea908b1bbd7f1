// A port's helper thread, for work that blocks in a system call nothing but a signal
// cuts short: tcdrain (waiting for the output queue to empty) and TIOCMIWAIT (waiting
// for a modem line to change). Neither can wait on a second descriptor, so stopping such
// a thread means interrupting the call: the layer installs a do-nothing handler, without
// SA_RESTART, for one real-time signal (InterruptSignal()), and Stop() sends it to the
// thread until the body has returned. A program that uses this layer must leave that
// signal alone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform::win32emu {

// SIGRTMIN + 6; the handler is installed by the first Start().
int InterruptSignal();

class HelperThread {
 public:
  HelperThread() = default;
  ~HelperThread() { Stop(); }
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;

  // Runs `body` on a new thread; does nothing when already started. The body must return
  // once StopRequested() holds or a blocking call in it fails with EINTR and it sees the
  // request; its owner wakes it from any wait on a condition of its own before Stop().
  void Start(std::function<void()> body);
  bool Started() const { return thread_.joinable(); }
  bool StopRequested() const { return stop_requested_.load(); }

  // Requests the stop, interrupts the body's blocking call and joins the thread.
  void Stop();

 private:
  std::thread thread_;
  std::atomic<bool> stop_requested_{false};
  std::mutex mutex_;
  std::condition_variable finished_changed_;
  bool finished_ = false;
};

}  // namespace platform::win32emu
