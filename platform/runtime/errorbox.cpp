// The modal error box: the test seam and the hand-off to the system's box.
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

}  // namespace

TOpenOutputLine::TOpenOutputLine() {
  output_line_open = true;
}

TOpenOutputLine::~TOpenOutputLine() {
  output_line_open = false;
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
  detail::ShowPlatformErrorBox(text, output_line_open);
}

}  // namespace vcl
