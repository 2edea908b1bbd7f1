#include <memory>
#include <string>

#include "platform/win32.h"

namespace platform {
namespace {

struct LocalFreeDeleter {
  void operator()(char* text) const { LocalFree(text); }
};
using LocalText = std::unique_ptr<char, LocalFreeDeleter>;

// The system's own text in the user's language, or nothing when it has none.
LocalText FormatSystemMessage(DWORD code) {
  char* text = nullptr;
  const DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument receives the allocation.
  const DWORD length =
      FormatMessageA(flags, nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  LocalText owned(text);
  if (length == 0) owned.reset();
  return owned;
}

}  // namespace

std::string SystemErrorText(DWORD code) {
  const LocalText text = FormatSystemMessage(code);
  std::string message = text ? text.get() : "";
  // System messages end in "\r\n"; a caller puts the text into a box or a line of its own.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
    message.pop_back();
  }
  if (message.empty()) return "Unknown error " + std::to_string(code);
  return message;
}

}  // namespace platform
