// The error box on Windows: MessageBoxA. It runs on a helper thread while the main thread
// waits in the hand-over loop, so that calls handed over by other threads keep running
// while the box is open, as they do in a VCL program's modal loop. In the line mode the
// box is a line on standard error instead, and no window opens.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "platform/runtime/handover.h"
#include "platform/runtime/vcl.h"

namespace vcl::detail {
namespace {

// Whether standard output and standard error write to the same place: one console, or
// one disk file. Two pipes cannot be told apart and count as different places.
bool SameDestination(HANDLE output, HANDLE error) {
  if (output == error) return true;
  DWORD mode = 0;
  if (GetConsoleMode(output, &mode) && GetConsoleMode(error, &mode)) return true;
  if (GetFileType(output) != FILE_TYPE_DISK || GetFileType(error) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  if (!GetFileInformationByHandle(output, &first) || !GetFileInformationByHandle(error, &second)) {
    return false;
  }
  return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

void WriteAll(HANDLE file, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written,
                   nullptr) ||
        written == 0) {
      return;
    }
    done += written;
  }
}

}  // namespace

// A message box of its own never runs on in a console line.
const bool kPlatformErrorBoxIsALine = false;

// A console line ends with CR LF on Windows, as the C runtime ends standard output's.
void WritePlatformErrorLine(const std::string& text) {
  std::string line = text;
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::replace(line.begin(), line.end(), '\r', ' ');
  WriteAll(GetStdHandle(STD_ERROR_HANDLE), line + "\r\n");
}

void EndOutputLineOnStandardError() {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (SameDestination(GetStdHandle(STD_OUTPUT_HANDLE), error)) WriteAll(error, "\r\n");
}

void ShowPlatformErrorBox(const std::string& text) {
  std::atomic<bool> closed{false};
  std::thread box([&] {
    MessageBoxA(nullptr, text.c_str(), "Error", MB_OK | MB_ICONERROR);
    closed = true;
    HandOverQueue::Instance().WakeMain();
  });
  HandOverQueue::Instance().WaitAndRun(std::chrono::steady_clock::time_point::max(),
                                       [&] { return closed.load(); });
  box.join();
}

}  // namespace vcl::detail
