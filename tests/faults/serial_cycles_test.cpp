// The serial component opened and closed a thousand times with traffic both ways: no
// descriptor, thread or heap memory may be left behind by a cycle.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <string>

#include "serial/Serial4.h"
#include "tests/serial/component_fixture.h"

// Under a sanitizer its allocator counts the heap in use; glibc's does otherwise.
extern "C" [[gnu::weak]] std::size_t __sanitizer_get_current_allocated_bytes();

namespace {

using serial_test::ComponentTest;
using serial_test::CountEntries;
using serial_test::WaitUntil;

std::size_t HeapInUse() {
  if (__sanitizer_get_current_allocated_bytes != nullptr) {
    return __sanitizer_get_current_allocated_bytes();
  }
  return mallinfo2().uordblks;
}

struct Footprint {
  int descriptors;
  int threads;
  std::size_t heap;
};

Footprint Measure() {
  return {CountEntries("/proc/self/fd"), CountEntries("/proc/self/task"), HeapInUse()};
}

// How far the heap in use may wobble: the count covers the main thread's arena only (the
// event thread allocates in its own), and blocks in flight come and go. A block lost
// per cycle (32 bytes at least, with its header) would add up to twice this.
constexpr std::size_t kHeapSlack = 16 * 1024;
constexpr int kCycles = 1000;
constexpr int kWarmUpCycles = 20;  // first uses of the runtime allocate once

class OpenCloseCycles : public ComponentTest, public testing::WithParamInterface<serial::eOpModes> {
 protected:
  OpenCloseCycles() {
    serial_.SetDataBits(serial::d8bit);
    serial_.SetRxEventMode(GetParam());
    serial_.OnRxData = [this](serial::TSerial* sender) {
      std::uint8_t b = 0;
      while (sender->ReadByte(b) == 1) received_ += static_cast<char>(b);
    };
    serial_.OnMessage = [this](serial::TSerial*, const std::string& message) {
      received_ += message;
    };
  }

  // Open; the device sends a message, the component answers with a frame; close.
  void Cycle() {
    const std::string message = "\x02status\x03";
    const std::string frame = "\xFE\xFE\x5C\xE0\x06\x01\x02\xFD";
    received_.clear();
    serial_.SetActive(true);
    ASSERT_TRUE(serial_.Active());
    pty_.Send(message);
    ASSERT_TRUE(WaitUntil([&] { return received_.size() >= message.size(); }));
    EXPECT_EQ(received_, message);
    serial_.Write(frame);
    EXPECT_EQ(pty_.Receive(frame.size()), frame);
    serial_.SetActive(false);
  }

  std::string received_;
};

TEST_P(OpenCloseCycles, LeaveNoDescriptorThreadOrMemoryBehind) {
  for (int i = 0; i < kWarmUpCycles; ++i) ASSERT_NO_FATAL_FAILURE(Cycle());
  const Footprint before = Measure();
  for (int i = 0; i < kCycles; ++i) ASSERT_NO_FATAL_FAILURE(Cycle()) << "cycle " << i;
  const Footprint after = Measure();
  EXPECT_EQ(after.descriptors, before.descriptors);
  EXPECT_EQ(after.threads, before.threads);
  EXPECT_LE(after.heap, before.heap + kHeapSlack) << "grew by " << after.heap - before.heap;
  EXPECT_TRUE(boxes_.texts().empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, OpenCloseCycles,
                         testing::Values(serial::rxNormal, serial::rxMessage),
                         [](const testing::TestParamInfo<serial::eOpModes>& p) {
                           return p.param == serial::rxNormal ? "ReadByteInOnRxData"
                                                              : "MessageMode";
                         });

}  // namespace
