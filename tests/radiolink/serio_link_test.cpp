// TSerIo over a pseudo-terminal: the test plays the radio on the master side. Replies cut
// into several receive events, and what sending does while a reply is on the line.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "radiolink/SerIo.h"
#include "tests/serial/component_fixture.h"

namespace {

using namespace std::chrono_literals;
using serial_test::ComPortPty;
using serial_test::WaitUntil;

constexpr int kPort = 7;
// A slow line gives a reply on it generous time to go on before it counts as stalled
// (about 150 ms at 1200 Bd), so that a busy test machine does not make it look stalled.
constexpr int kBaudrate = 1200;
const std::string kFreqFrame("\xFE\xFE\x5C\xE0\x05\x00\x50\x19\x14\x00\xFD", 11);

class LinkOverPty : public testing::Test {
 protected:
  LinkOverPty() : pty_(kPort), link_(kPort, 0x5C, kBaudrate) {}
  void SetUp() override { ASSERT_TRUE(link_.Open()); }

  // Lets the receiver run until it holds part of a frame.
  void ReceivePartOfAFrame(const std::string& bytes) {
    pty_.Send(bytes);
    ASSERT_TRUE(WaitUntil([this] { return link_.ReceivingFrame(); }));
  }

  ComPortPty pty_;
  civ::TSerIo link_;
};

TEST_F(LinkOverPty, AssemblesAReplyCutIntoSeveralReceiveEvents) {
  pty_.Send(std::string("\xFE\xFE\xE0\x5C\x03\x00", 6));
  ASSERT_TRUE(WaitUntil([this] { return link_.ReceivingFrame(); }));
  pty_.Send(std::string("\x50\x19", 2));
  pty_.Send(std::string("\x14\x00\xFD", 3));
  EXPECT_TRUE(WaitUntil([this] { return link_.RigFreq() == 14195000; }));
  EXPECT_FALSE(link_.ReceivingFrame());
}

TEST_F(LinkOverPty, SendWaitsForTheReplyOnTheLineToEnd) {
  ReceivePartOfAFrame(std::string("\xFE\xFE\xE0\x5C\xFB", 5));
  // The rest of the reply follows while SendFreq waits.
  std::thread radio([this] {
    std::this_thread::sleep_for(5ms);
    pty_.Send("\xFD");
  });
  EXPECT_TRUE(link_.SendFreq(14195000, false));
  radio.join();
  EXPECT_TRUE(link_.OkReceived());
  EXPECT_EQ(pty_.Receive(kFreqFrame.size()), kFreqFrame);
}

TEST_F(LinkOverPty, StalledFragmentIsDroppedAndTheFrameSent) {
  ReceivePartOfAFrame(std::string("\xFE\xFE\xE0\x5C\x03\x00", 6));
  EXPECT_TRUE(link_.SendFreq(14195000, false));
  EXPECT_FALSE(link_.ReceivingFrame());
  EXPECT_EQ(pty_.Receive(kFreqFrame.size()), kFreqFrame);
}

TEST_F(LinkOverPty, FrameThatNeverEndsKeepsTheSendFromGoing) {
  // At 9600 Bd a sender waits about 90 ms: less than the 257 data bytes that would end
  // the frame as overlong take to arrive here.
  link_.Close();
  civ::TSerIo link(kPort, 0x5C, 9600);
  ASSERT_TRUE(link.Open());
  pty_.Send(std::string("\xFE\xFE\xE0\x5C\x03", 5));
  ASSERT_TRUE(WaitUntil([&link] { return link.ReceivingFrame(); }));
  // Data bytes keep coming, about a millisecond apart, for longer than a sender waits.
  std::atomic<bool> stop{false};
  std::thread noise([this, &stop] {
    for (int i = 0; i < 200 && !stop; ++i) {
      pty_.Send("\x11");
      std::this_thread::sleep_for(1ms);
    }
  });
  EXPECT_FALSE(link.SendFreq(14195000, false));
  stop = true;
  noise.join();
  EXPECT_TRUE(link.TxText().empty());
}

}  // namespace
