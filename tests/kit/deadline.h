// Deadlines for the kit's waits: every wait in a test ends at one.
#pragma once

#include <algorithm>
#include <chrono>

namespace testkit {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

inline Deadline Within(std::chrono::milliseconds timeout) {
  return Clock::now() + timeout;
}

// The time left until `deadline` as a poll() timeout: whole milliseconds, rounded up, and
// 0 once it has passed.
inline int PollTimeout(Deadline deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(
      std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 1'000'000'000));
}

}  // namespace testkit
