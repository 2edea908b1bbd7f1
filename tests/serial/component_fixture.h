// What the component's tests share: a pseudo-terminal standing in for COM1, the error
// boxes captured, the component itself, and waits that serve hand-overs with a deadline.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/runtime/vcl.h"
#include "serial/Serial4.h"
#include "tests/kit/pty_pair.h"

namespace serial_test {

using namespace serial;  // the component under test

using Clock = std::chrono::steady_clock;
using testkit::ComPortPty;
inline constexpr auto kPatience = testkit::PtyPair::kPatience;

// Takes the error boxes' texts instead of showing them.
class BoxRecorder {
 public:
  BoxRecorder()
      : previous_(vcl::SetErrorBoxSink([this](const std::string& text) {
          EXPECT_TRUE(vcl::Application::OnMainThread());
          texts_.push_back(text);
        })) {}
  ~BoxRecorder() { vcl::SetErrorBoxSink(previous_); }
  BoxRecorder(const BoxRecorder&) = delete;
  BoxRecorder& operator=(const BoxRecorder&) = delete;

  const std::vector<std::string>& texts() const { return texts_; }

 private:
  vcl::ErrorBoxSink previous_;
  std::vector<std::string> texts_;
};

// Serves hand-overs until `done` holds; false when the patience ran out first.
inline bool WaitUntil(const std::function<bool()>& done) {
  return vcl::Application::WaitForHandOver(Clock::now() + kPatience, done);
}

// Serves hand-overs for `time`, whatever comes.
inline void ServeFor(std::chrono::milliseconds time) {
  vcl::Application::WaitForHandOver(Clock::now() + time, [] { return false; });
}

// Entries of a /proc folder: the open descriptors or the threads of this process.
inline int CountEntries(const char* folder) {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

// The component on COM1, a pseudo-terminal whose far end the test plays, with the error
// boxes captured. Opening is left to the test, which may set properties first.
class ComponentTest : public testing::Test {
 protected:
  ComPortPty pty_{1};
  BoxRecorder boxes_;
  TSerial serial_{nullptr};
};

}  // namespace serial_test
