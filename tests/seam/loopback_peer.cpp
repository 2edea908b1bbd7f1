// loopback_peer LINK: a loopback plug on a new pseudo-terminal, for the seam's contract
// test. Every byte the port sends comes back to it. LINK becomes a symbolic link to the
// terminal's device (the COM port's device, under Wine or through COMn), and the program
// prints "loopback on <device>" once it is ready. It runs until SIGTERM or SIGINT.
//
// Like a plug it takes no more than it can give back: while an echo is still on its way
// it reads nothing, so a port that stops reading fills the line in both directions and
// its writes stall, as they do against a radio that never reads.
//
// It keeps the terminal's device open itself, so that the line does not hang up between
// the test's opens of the port. A native program: the Windows build of the test cannot
// open a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/posix/terminal/unique_fd.h"

namespace {

using platform::posix::UniqueFd;

struct Terminal {
  UniqueFd master;
  UniqueFd device;  // held open; see above
  std::string path;
};

bool OpenTerminal(Terminal& terminal) {
  int master = -1;
  int device = -1;
  if (::openpty(&master, &device, nullptr, nullptr, nullptr) != 0) return false;
  terminal.master.reset(master);
  terminal.device.reset(device);
  terminal.path = ::ttyname(device);
  // Raw from the start: with echo on, the terminal itself would send every byte back again.
  termios raw{};
  if (::tcgetattr(device, &raw) != 0) return false;
  ::cfmakeraw(&raw);
  return ::tcsetattr(device, TCSANOW, &raw) == 0 &&
         ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) == 0;
}

volatile sig_atomic_t stop_requested = 0;

void RequestStop(int) {
  stop_requested = 1;
}

// SIGTERM and SIGINT are blocked except inside ppoll(), so that a stop request can never
// fall between the test of the flag and the wait.
sigset_t BlockStopSignals() {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  sigset_t stop_signals;
  ::sigemptyset(&stop_signals);
  ::sigaddset(&stop_signals, SIGTERM);
  ::sigaddset(&stop_signals, SIGINT);
  sigset_t previous;
  ::sigprocmask(SIG_BLOCK, &stop_signals, &previous);
  return previous;
}

// Echoes until asked to stop; false when the terminal failed.
bool Echo(int master, const sigset_t& wait_mask) {
  std::vector<char> on_its_way;
  char chunk[4096];
  while (stop_requested == 0) {
    pollfd line{master, static_cast<short>(on_its_way.empty() ? POLLIN : POLLOUT), 0};
    if (::ppoll(&line, 1, nullptr, &wait_mask) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if ((line.revents & POLLIN) != 0) {
      const ssize_t count = ::read(master, chunk, sizeof chunk);
      if (count > 0) on_its_way.assign(chunk, chunk + count);
    } else if ((line.revents & POLLOUT) != 0) {
      const ssize_t count = ::write(master, on_its_way.data(), on_its_way.size());
      if (count > 0) on_its_way.erase(on_its_way.begin(), on_its_way.begin() + count);
    } else if ((line.revents & (POLLERR | POLLNVAL)) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: loopback_peer LINK\n");
    return 2;
  }
  const std::string link = argv[1];
  const sigset_t wait_mask = BlockStopSignals();
  Terminal terminal;
  if (!OpenTerminal(terminal)) {
    std::perror("loopback_peer: pseudo-terminal");
    return 1;
  }
  ::unlink(link.c_str());
  if (::symlink(terminal.path.c_str(), link.c_str()) != 0) {
    std::perror("loopback_peer: link");
    return 1;
  }
  std::printf("loopback on %s\n", terminal.path.c_str());
  std::fflush(stdout);
  const bool echoed = Echo(terminal.master.get(), wait_mask);
  ::unlink(link.c_str());
  if (!echoed) std::perror("loopback_peer: line");
  return echoed ? 0 : 1;
}
