// The event thread: handler calls handed to the main thread, message assembly, idling
// while closed, closing and destroying while it waits in a hand-over, device loss.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runtime/handover.h"
#include "serial/Serial4.h"
#include "tests/runtime/handover_watch.h"
#include "tests/serial/pty_support.h"

namespace {

using serial_test::BoxRecorder;
using serial_test::Clock;
using serial_test::kPatience;
using serial_test::Pty;
using serial_test::WaitUntil;

// ----- message mode

struct MessageCase {
  const char* name;
  char start;
  char end;
  std::uint16_t append;
  std::string input;
  std::vector<std::string> messages;
};

class MessageMode : public testing::TestWithParam<MessageCase> {};

TEST_P(MessageMode, DeliversTheFramedMessages) {
  const MessageCase& c = GetParam();
  const Pty pty(1);
  const BoxRecorder boxes;
  TSerial serial(nullptr);
  serial.SetDataBits(d8bit);
  serial.SetRxEventMode(rxMessage);
  serial.SetMessageStartChar(c.start);
  serial.SetMessageEndChar(c.end);
  serial.SetMessageAppendCount(c.append);
  std::vector<std::string> delivered;
  serial.OnMessage = [&](TSerial* sender, const std::string& message) {
    EXPECT_EQ(sender, &serial);
    delivered.push_back(message);
  };
  serial.SetActive(true);

  // A closing message shows when the input has been taken in.
  const std::string closing = std::string{c.start, 'Z', c.end} + std::string(c.append, 'z');
  pty.Send(c.input);
  pty.Send(closing);
  ASSERT_TRUE(WaitUntil([&] { return !delivered.empty() && delivered.back() == closing; }));
  delivered.pop_back();
  EXPECT_EQ(delivered, c.messages);
  EXPECT_TRUE(boxes.texts().empty());
}

INSTANTIATE_TEST_SUITE_P(
    EventThread, MessageMode,
    testing::Values(
        MessageCase{"BytesOutsideAMessageAreDropped",
                    2,
                    3,
                    0,
                    "\x41\x02\x42\x43\x03\x44",
                    {"\x02\x42\x43\x03"}},
        MessageCase{
            "TrailerBytesFollowTheEnd", 2, 3, 2, "\x02\x58\x03\x31\x32", {"\x02\x58\x03\x31\x32"}},
        MessageCase{"TrailerBytesAreTakenAsTheyCome",
                    2,
                    3,
                    2,
                    "\x02\x41\x03\x02\x03",
                    {"\x02\x41\x03\x02\x03"}},
        MessageCase{"ASecondStartRestarts", 2, 3, 0, "\x02\x41\x02\x42\x03", {"\x02\x42\x03"}},
        MessageCase{
            "AnEndOutsideAMessageIsDropped", 2, 3, 0, "\x03\x02\x41\x03\x03\x44", {"\x02\x41\x03"}},
        MessageCase{"OtherFramingCharacters", '<', '>', 0, "x<ab>y<c>", {"<ab>", "<c>"}}),
    [](const testing::TestParamInfo<MessageCase>& param_info) { return param_info.param.name; });

// ----- idling and closing

TEST(EventThread, IdlesWithoutBusyWhileThePortIsClosed) {
  const Pty pty(1);
  const BoxRecorder boxes;
  TSerial serial(nullptr);
  int events = 0;
  bool busy_in_handler = false;
  serial.OnRxData = [&](TSerial* sender) {
    ++events;
    busy_in_handler = sender->Busy();
    std::uint8_t b;
    while (sender->ReadByte(b) == 1) {
    }
  };
  serial.SetActive(true);
  pty.Send("a");
  ASSERT_TRUE(WaitUntil([&] { return events > 0; }));
  EXPECT_TRUE(busy_in_handler);

  serial.SetActive(false);
  EXPECT_FALSE(serial.Busy());
  pty.Send("b");
  const int events_when_closed = events;
  // A few idle steps long.
  vcl::Application::WaitForHandOver(Clock::now() + std::chrono::milliseconds(300),
                                    [] { return false; });
  EXPECT_EQ(events, events_when_closed);
  EXPECT_FALSE(serial.Busy());
  EXPECT_TRUE(boxes.texts().empty());
}

enum class Ending { kClose, kDestroy };

class EndingDuringAHandOver : public testing::TestWithParam<Ending> {};

TEST_P(EndingDuringAHandOver, NeitherWaitsForTheMainThreadNorRunsTheHandler) {
  const Pty pty(1);
  const BoxRecorder boxes;
  auto serial = std::make_unique<TSerial>(nullptr);
  int handler_runs = 0;
  serial->OnRxData = [&](TSerial*) { ++handler_runs; };
  serial->SetActive(true);
  {
    runtime_test::HandOverWatch watch;
    pty.Send("x");
    ASSERT_TRUE(watch.WaitForCount(1));  // the event thread now waits in the hand-over
  }
  if (GetParam() == Ending::kClose) {
    serial->SetActive(false);
    EXPECT_FALSE(serial->Busy());
    EXPECT_FALSE(serial->Active());
  }
  serial.reset();
  vcl::Application::ProcessMessages();
  EXPECT_EQ(handler_runs, 0);  // it was for a port that is closed
  EXPECT_TRUE(boxes.texts().empty());
}

INSTANTIATE_TEST_SUITE_P(EventThread, EndingDuringAHandOver,
                         testing::Values(Ending::kClose, Ending::kDestroy),
                         [](const testing::TestParamInfo<Ending>& param_info) {
                           return param_info.param == Ending::kClose ? "Close" : "Destroy";
                         });

TEST(EventThread, AHandlerMayCloseAndReopenThePort) {
  const Pty pty(1);
  const BoxRecorder boxes;
  TSerial serial(nullptr);
  int events = 0;
  serial.OnRxData = [&](TSerial* sender) {
    ++events;
    std::uint8_t b;
    while (sender->ReadByte(b) == 1) {
    }
    sender->SetActive(false);
    sender->SetActive(true);
  };
  serial.SetActive(true);
  pty.Send("a");
  ASSERT_TRUE(WaitUntil([&] { return events == 1; }));
  pty.Send("b");  // the reopened port is watched again
  EXPECT_TRUE(WaitUntil([&] { return events >= 2; }));
  EXPECT_TRUE(boxes.texts().empty());
}

// ----- device loss

TEST(EventThread, TheDeviceGoingAwayGivesOneReportAndNoHang) {
  Pty pty(1);
  const BoxRecorder boxes;
  TSerial serial(nullptr);
  serial.SetNotifyErrors(neEvent);
  int reports = 0;
  serial.OnError = [&](TSerial*) { ++reports; };
  serial.SetActive(true);
  ASSERT_TRUE(serial.Active());

  pty.Unplug();
  ASSERT_TRUE(WaitUntil([&] { return reports > 0; }));
  EXPECT_EQ(serial.ErrorCode(), 1167);
  // The thread must not come round with the same report again.
  vcl::Application::WaitForHandOver(Clock::now() + std::chrono::milliseconds(300),
                                    [&] { return reports > 1; });
  EXPECT_EQ(reports, 1);
  serial.SetActive(false);
  EXPECT_FALSE(serial.Busy());
  EXPECT_EQ(reports, 1);
  EXPECT_TRUE(boxes.texts().empty());
}

}  // namespace
