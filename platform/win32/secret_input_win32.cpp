// A line read from the console without echo (ReadLineWithoutEcho in platform/win32.h).
#include <iostream>
#include <mutex>
#include <string>

#include "platform/stop_hooks.h"
#include "platform/win32.h"

namespace platform {

bool StandardInputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != FALSE;
}

std::optional<std::string> ReadLineWithoutEcho(const std::string& prompt) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  if (GetConsoleMode(input, &saved) == FALSE) return std::nullopt;
  std::mutex mutex;
  bool restored = false;
  const auto restore = [&] {
    const std::lock_guard lock(mutex);
    if (restored) return;
    restored = true;
    SetConsoleMode(input, saved);
  };
  // A program stopped at the prompt must not leave the console without its echo.
  const StopHook on_stop(restore);
  std::cerr << prompt << std::flush;
  if (SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) == FALSE) {
    return std::nullopt;
  }
  std::string line;
  const bool read = static_cast<bool>(std::getline(std::cin, line));
  restore();
  std::cerr << std::endl;  // the Return did not show
  if (!read) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

bool OthersMayAccess(const std::string& /*path*/) {
  return false;
}

}  // namespace platform
