// The modal error box: the test seam and the hand-off to the system's box.
#include <atomic>
#include <utility>

#include "platform/runtime/handover.h"
#include "platform/runtime/vcl.h"

namespace vcl {
namespace {

ErrorBoxSink& CurrentSink() {
  static ErrorBoxSink sink;
  return sink;
}

bool output_line_open = false;  // main thread only
std::atomic<TErrorBoxMode> box_mode{TErrorBoxMode::Modal};

}  // namespace

TOpenOutputLine::TOpenOutputLine() {
  output_line_open = true;
}

TOpenOutputLine::~TOpenOutputLine() {
  output_line_open = false;
}

void SetErrorBoxMode(TErrorBoxMode mode) {
  box_mode = mode;
}

TErrorBoxMode ErrorBoxMode() {
  return box_mode;
}

ErrorBoxSink SetErrorBoxSink(ErrorBoxSink sink) {
  std::swap(CurrentSink(), sink);
  return sink;
}

void ShowErrorBox(const std::string& text) {
  detail::MainThreadId();
  // A copy: the sink may replace itself while it runs.
  const ErrorBoxSink sink = CurrentSink();
  if (sink) {
    sink(text);
    return;
  }
  if (box_mode == TErrorBoxMode::Line) {
    detail::WritePlatformErrorLine(text, output_line_open);
  } else {
    detail::ShowPlatformErrorBox(text, output_line_open);
  }
}

}  // namespace vcl
