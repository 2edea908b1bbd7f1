// A radio played by the test on the far end of a pseudo-terminal: bytes put on the line at
// the pace of a real line, for the waits that depend on what is on it.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/support/pty_pair.h"

namespace radio_test {

// Writes `bytes` as a line at `baud` carries them (ten bit-times a byte), a few bytes at a
// time on a fixed grid, until all are out or `stop` is set.
inline void SendPaced(const testsupport::PtyPair& pty, const std::string& bytes, int baud,
                      const std::atomic<bool>& stop) {
  constexpr std::size_t kBurst = 4;
  const auto byte_time = std::chrono::microseconds(10'000'000 / baud);
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t at = 0; at < bytes.size() && !stop; at += kBurst) {
    std::this_thread::sleep_until(start + byte_time * at);
    pty.Send(bytes.substr(at, kBurst));
  }
}

}  // namespace radio_test
