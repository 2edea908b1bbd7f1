// The event thread: handler calls handed to the main thread, message assembly, idling
// while closed, closing and destroying while it waits in a hand-over, device loss.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "platform/runtime/handover.h"
#include "serial/Serial4.h"
#include "tests/runtime/handover_watch.h"
#include "tests/serial/component_fixture.h"

namespace {

using namespace serial;  // the component under test

using namespace std::chrono_literals;
using serial_test::ComponentTest;
using serial_test::ServeFor;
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

class MessageMode : public ComponentTest, public testing::WithParamInterface<MessageCase> {};

TEST_P(MessageMode, DeliversTheFramedMessages) {
  const MessageCase& c = GetParam();
  serial_.SetDataBits(d8bit);
  serial_.SetRxEventMode(rxMessage);
  serial_.SetMessageStartChar(c.start);
  serial_.SetMessageEndChar(c.end);
  serial_.SetMessageAppendCount(c.append);
  std::vector<std::string> delivered;
  serial_.OnMessage = [&](TSerial* sender, const std::string& message) {
    EXPECT_EQ(sender, &serial_);
    delivered.push_back(message);
  };
  serial_.SetActive(true);

  // A closing message shows when the input has been taken in.
  const std::string closing = std::string{c.start, 'Z', c.end} + std::string(c.append, 'z');
  pty_.Send(c.input);
  pty_.Send(closing);
  ASSERT_TRUE(WaitUntil([&] { return !delivered.empty() && delivered.back() == closing; }));
  delivered.pop_back();
  EXPECT_EQ(delivered, c.messages);
  EXPECT_TRUE(boxes_.texts().empty());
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

// The voluntary context switches of a thread of this process: a thread that wakes up to
// look around shows up here.
long WakeUpsOf(pid_t thread) {
  std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  }
  return -1;
}

// Learns which thread hands calls over to the main thread: the hand-over queue's wake
// hook runs on it.
class HandingThread {
 public:
  HandingThread() {
    vcl::detail::HandOverQueue::Instance().SetWakeHook([this] { id_ = ::gettid(); });
  }
  ~HandingThread() { vcl::detail::HandOverQueue::Instance().SetWakeHook({}); }
  HandingThread(const HandingThread&) = delete;
  HandingThread& operator=(const HandingThread&) = delete;

  pid_t id() const { return id_; }

 private:
  std::atomic<pid_t> id_{0};
};

TEST_F(ComponentTest, WhileThePortIsClosedTheThreadSleepsWithoutBusyAndCallsNothing) {
  int events = 0;
  bool busy_in_handler = false;
  serial_.OnRxData = [&](TSerial* sender) {
    ++events;
    busy_in_handler = sender->Busy();
    std::uint8_t b;
    while (sender->ReadByte(b) == 1) {
    }
  };
  pid_t event_thread = 0;
  {
    const HandingThread handing;
    serial_.SetActive(true);
    pty_.Send("a");
    ASSERT_TRUE(WaitUntil([&] { return events > 0; }));
    event_thread = handing.id();
  }
  EXPECT_TRUE(busy_in_handler);

  serial_.SetActive(false);
  EXPECT_FALSE(serial_.Busy());
  pty_.Send("b");
  const int events_when_closed = events;
  ServeFor(300ms);  // the thread settles into its sleep, even on a busy machine
  const long asleep = WakeUpsOf(event_thread);
  ASSERT_GE(asleep, 0) << "no thread " << event_thread;
  ServeFor(300ms);
  EXPECT_EQ(WakeUpsOf(event_thread), asleep);  // it does not look for the port meanwhile
  EXPECT_EQ(events, events_when_closed);
  EXPECT_FALSE(serial_.Busy());

  serial_.SetActive(true);  // and wakes at once when it opens again
  pty_.Send("c");
  EXPECT_TRUE(WaitUntil([&] { return events > events_when_closed; }));
  EXPECT_TRUE(boxes_.texts().empty());
}

enum class Ending { kClose, kDestroy };

class EndingDuringAHandOver : public ComponentTest, public testing::WithParamInterface<Ending> {};

TEST_P(EndingDuringAHandOver, NeitherWaitsForTheMainThreadNorRunsTheHandler) {
  auto serial = std::make_unique<TSerial>(nullptr);
  int handler_runs = 0;
  serial->OnRxData = [&](TSerial*) { ++handler_runs; };
  serial->SetActive(true);
  {
    runtime_test::HandOverWatch watch;
    pty_.Send("x");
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
  EXPECT_TRUE(boxes_.texts().empty());
}

INSTANTIATE_TEST_SUITE_P(EventThread, EndingDuringAHandOver,
                         testing::Values(Ending::kClose, Ending::kDestroy),
                         [](const testing::TestParamInfo<Ending>& param_info) {
                           return param_info.param == Ending::kClose ? "Close" : "Destroy";
                         });

// The handler runs while the event thread is parked in its hand-over. The port is
// exclusive, so the reopen works only if the close let go of the device at once.
TEST_F(ComponentTest, AHandlerMayCloseAndReopenThePort) {
  int events = 0;
  serial_.OnRxData = [&](TSerial* sender) {
    ++events;
    std::uint8_t b;
    while (sender->ReadByte(b) == 1) {
    }
    sender->SetActive(false);
    sender->SetActive(true);
  };
  serial_.SetActive(true);
  for (const char* bytes : {"a", "b", "c"}) {
    const int before = events;
    pty_.Send(bytes);  // the reopened port is watched again
    ASSERT_TRUE(WaitUntil([&] { return events > before; })) << bytes;
  }
  EXPECT_TRUE(serial_.Active());
  EXPECT_TRUE(boxes_.texts().empty());
}

// ----- device loss

// Every call on a port whose device has gone fails the same way; whichever thread meets
// it first, the loss is reported once for the open port.
enum class FirstToMeetTheLoss { kEventThread, kWrite };

class AnUnplug : public ComponentTest, public testing::WithParamInterface<FirstToMeetTheLoss> {};

TEST_P(AnUnplug, IsReportedOnceAndHangsNothing) {
  constexpr const char* kLost = "The device is not connected.";
  serial_.SetActive(true);
  ASSERT_TRUE(serial_.Active());

  pty_.Unplug();
  if (GetParam() == FirstToMeetTheLoss::kWrite) serial_.Write("frame");
  ASSERT_TRUE(WaitUntil([&] { return !boxes_.texts().empty(); }));
  EXPECT_EQ(serial_.ErrorCode(), 1167);
  // Everything else the port is asked meets the same loss, and so does the thread's wait.
  serial_.Write("frame");
  std::uint8_t b = 0;
  EXPECT_EQ(serial_.ReadByte(b), 0);
  serial_.RxWaiting();
  serial_.TxWaiting();
  ServeFor(300ms);
  EXPECT_EQ(boxes_.texts(), std::vector<std::string>{kLost});
  EXPECT_EQ(serial_.ErrorCode(), 1167);

  serial_.SetActive(false);
  EXPECT_FALSE(serial_.Busy());
  EXPECT_EQ(boxes_.texts().size(), 1u);
  // Opening again is a new try: the device is not there.
  serial_.SetActive(true);
  EXPECT_FALSE(serial_.Active());
  EXPECT_EQ(boxes_.texts().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(EventThread, AnUnplug,
                         testing::Values(FirstToMeetTheLoss::kEventThread,
                                         FirstToMeetTheLoss::kWrite),
                         [](const testing::TestParamInfo<FirstToMeetTheLoss>& param_info) {
                           return param_info.param == FirstToMeetTheLoss::kWrite
                                      ? "MetFirstByAWrite"
                                      : "MetFirstByTheEventThread";
                         });

}  // namespace
