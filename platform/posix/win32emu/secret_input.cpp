// A line read from the terminal without echo (ReadLineWithoutEcho in platform/win32.h).
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <mutex>
#include <string>

#include "platform/stop_hooks.h"
#include "platform/win32.h"

namespace platform {

bool StandardInputIsTerminal() {
  return ::isatty(STDIN_FILENO) == 1;
}

std::optional<std::string> ReadLineWithoutEcho(const std::string& prompt) {
  termios saved{};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return std::nullopt;
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;  // the Return still shows, so that the next line starts anew
  std::mutex mutex;
  bool restored = false;
  const auto restore = [&] {
    const std::lock_guard lock(mutex);
    if (restored) return;
    restored = true;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  };
  // A program stopped at the prompt must not leave the terminal without its echo.
  const StopHook on_stop(restore);
  std::cerr << prompt << std::flush;
  if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) return std::nullopt;
  std::string line;
  const bool read = static_cast<bool>(std::getline(std::cin, line));
  restore();
  if (!read) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

bool OthersMayAccess(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return true;
  return (status.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

}  // namespace platform
