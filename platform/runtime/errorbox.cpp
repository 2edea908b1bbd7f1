// The modal error box: the test seam and the hand-off to the system's box.
#include <atomic>
#include <iostream>
#include <ostream>
#include <streambuf>
#include <utility>

#include "platform/runtime/handover.h"
#include "platform/runtime/vcl.h"

namespace vcl {
namespace {

ErrorBoxSink& CurrentSink() {
  static ErrorBoxSink sink;
  return sink;
}

// Main thread only: a TOpenOutputLine lives, and whether standard error has ended its
// line since.
bool output_line_open = false;
bool output_line_ended = false;
std::atomic<TErrorBoxMode> box_mode{TErrorBoxMode::Modal};

// Before a line goes to standard error: once per open output line, so that a trace line
// and an error box in one open line get one line break between them, not two.
void EndOpenOutputLine() {
  if (!output_line_open || output_line_ended) return;
  output_line_ended = true;
  detail::EndOutputLineOnStandardError();
}

// Passes everything on to standard error's own buffer, each piece after EndOpenOutputLine.
// It holds nothing back itself, so the text keeps its place among the error box's lines.
class TErrorLineBuffer final : public std::streambuf {
 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    EndOpenOutputLine();
    return std::cerr.rdbuf()->sputc(traits_type::to_char_type(c));
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    EndOpenOutputLine();
    return std::cerr.rdbuf()->sputn(text, count);
  }
  int sync() override { return std::cerr.rdbuf()->pubsync(); }
};

}  // namespace

TOpenOutputLine::TOpenOutputLine() {
  output_line_open = true;
  output_line_ended = false;
}

TOpenOutputLine::~TOpenOutputLine() {
  output_line_open = false;
}

std::ostream& StandardErrorLines() {
  struct TErrorLines {
    TErrorLineBuffer buffer;
    std::ostream stream{&buffer};
    TErrorLines() { stream.setf(std::ios::unitbuf); }  // as std::cerr
  };
  static TErrorLines lines;
  return lines.stream;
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
  const bool as_line = box_mode == TErrorBoxMode::Line;
  if (as_line || detail::kPlatformErrorBoxIsALine) EndOpenOutputLine();
  if (as_line) {
    detail::WritePlatformErrorLine(text);
  } else {
    detail::ShowPlatformErrorBox(text);
  }
}

}  // namespace vcl
