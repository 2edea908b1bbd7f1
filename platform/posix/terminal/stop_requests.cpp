#include "platform/posix/terminal/stop_requests.h"

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/terminal/device_hold.h"
#include "platform/posix/terminal/wake_fd.h"
#include "platform/stop_hooks.h"

namespace platform::posix {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

bool IsIgnored(int signal_number) {
  struct sigaction current {};
  return ::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// Ends the process the way `signal_number` would have ended it had nobody caught it.
[[noreturn]] void EndBySignal(int signal_number) {
  RunStopHooks();
  GiveBackAllDevices();
  ::signal(signal_number, SIG_DFL);
  sigset_t just_this;
  ::sigemptyset(&just_this);
  ::sigaddset(&just_this, signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  ::raise(signal_number);  // this thread lets it through now; the default action ends all
  ::_exit(128 + signal_number);
}

}  // namespace

StopRequestWatch::StopRequestWatch() {
  // For good, not for the watch's lifetime: standard output is flushed once more at exit.
  ::signal(SIGPIPE, SIG_IGN);

  ::sigemptyset(&watched_);
  for (const int signal_number : kStopSignals) {
    if (!IsIgnored(signal_number)) ::sigaddset(&watched_, signal_number);
  }
  ::pthread_sigmask(SIG_BLOCK, &watched_, &previous_mask_);
  signals_ = UniqueFd(::signalfd(-1, &watched_, SFD_CLOEXEC | SFD_NONBLOCK));
  wake_ = MakeWakeFd();
  // Without them the signals act as they always do.
  if (!signals_ || !wake_) {
    ::pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
    return;
  }
  watcher_ = std::thread([this] { Watch(); });
}

StopRequestWatch::~StopRequestWatch() {
  if (watcher_.joinable()) {
    RingWakeFd(wake_.get());
    watcher_.join();
  }
  ::pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

void StopRequestWatch::Watch() {
  for (;;) {
    pollfd fds[] = {{signals_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if ((fds[1].revents & POLLIN) != 0) return;
    signalfd_siginfo info{};
    if (::read(signals_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      EndBySignal(static_cast<int>(info.ssi_signo));
    }
  }
}

}  // namespace platform::posix
