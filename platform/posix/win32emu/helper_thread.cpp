#include "platform/posix/win32emu/helper_thread.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>

namespace platform::win32emu {
namespace {

// How long Stop() waits for the body before it sends the signal again: a signal that
// arrives just before the body enters its blocking call is lost on the way in.
constexpr std::chrono::milliseconds kInterruptRepeat{20};

extern "C" void IgnoreInterrupt(int /*signal*/) {}

void InstallInterruptHandler() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_handler = IgnoreInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the blocking call must fail with EINTR
    sigaction(InterruptSignal(), &action, nullptr);
  });
}

}  // namespace

int InterruptSignal() {
  return SIGRTMIN + 6;
}

void HelperThread::Start(std::function<void()> body) {
  if (thread_.joinable()) return;
  InstallInterruptHandler();
  thread_ = std::thread([this, body = std::move(body)] {
    body();
    std::lock_guard lock(mutex_);
    finished_ = true;
    finished_changed_.notify_all();
  });
}

void HelperThread::Stop() {
  if (!thread_.joinable()) return;
  stop_requested_ = true;
  {
    std::unique_lock lock(mutex_);
    while (!finished_) {
      pthread_kill(thread_.native_handle(), InterruptSignal());
      finished_changed_.wait_for(lock, kInterruptRepeat, [this] { return finished_; });
    }
  }
  thread_.join();
}

}  // namespace platform::win32emu
