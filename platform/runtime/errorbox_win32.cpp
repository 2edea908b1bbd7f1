// The error box on Windows: MessageBoxA. It runs on a helper thread while the main thread
// waits in the hand-over loop, so that calls handed over by other threads keep running
// while the box is open, as they do in a VCL program's modal loop.
#include <windows.h>

#include <atomic>
#include <thread>

#include "platform/runtime/handover.h"
#include "platform/runtime/vcl.h"

namespace vcl::detail {

// A message box of its own never runs on in a console line.
void ShowPlatformErrorBox(const std::string& text, bool /*output_line_open*/) {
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
