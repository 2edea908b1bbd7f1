// TSerIo over a pseudo-terminal: the test plays the radio on the master side. Replies cut
// into several receive events, what sending does while a frame is on the line, and the
// exchanges of SetFreqMode on a busy bus.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "radiolink/SerIo.h"
#include "tests/kit/pty_pair.h"
#include "tests/serial/component_fixture.h"

namespace {

using namespace std::chrono_literals;
using serial_test::ComPortPty;
using serial_test::WaitUntil;
using testkit::SendPaced;

constexpr int kPort = 7;
// At 1200 Bd a reply counts as stalled after about 150 ms without a byte; the tests whose
// writes must never look stalled use SlowLine below.
constexpr int kBaudrate = 1200;
const std::string kFreqFrame("\xFE\xFE\x5C\xE0\x05\x00\x50\x19\x14\x00\xFD", 11);
const std::string kModeFrame("\xFE\xFE\x5C\xE0\x06\x01\x02\xFD", 8);
const std::string kOk("\xFE\xFE\xE0\x5C\xFB\xFD", 6);
// 14195 kHz, USB, filter 2: the frames above.
const radiolink::TSetRequest kTypicalSettings{14195000, radiolink::kModeUsb,
                                              radiolink::kFilterNormal};
const std::string kJam("\xFC", 1);
// A frame of another station, to another controller: its head and data bytes.
const std::string kOtherStationHead("\xFE\xFE\xE1\x70\x03", 5);

class LinkOverPty : public testing::Test {
 protected:
  explicit LinkOverPty(int baudrate = kBaudrate)
      : pty_(kPort), link_(kPort, 0x5C, baudrate, out_) {}
  void SetUp() override { ASSERT_TRUE(link_.Open()); }

  // Lets the receiver run until it holds part of a frame.
  void ReceivePartOfAFrame(const std::string& bytes) {
    pty_.Send(bytes);
    ASSERT_TRUE(WaitUntil([this] { return link_.RxFrame() != nullptr; }));
  }

  // True when the frame went.
  bool SendFreqFrame() {
    return !link_.SendFrame(
        radiolink::MakeSetFreqFrame(0x5C, radiolink::TFreqForm::FiveBytes, 14195000));
  }

  ComPortPty pty_;
  std::ostringstream out_;
  radiolink::TSerIo link_;
};

TEST_F(LinkOverPty, AssemblesAReplyCutIntoSeveralReceiveEvents) {
  pty_.Send(std::string("\xFE\xFE\xE0\x5C\x03\x00", 6));
  ASSERT_TRUE(WaitUntil([this] { return link_.RxFrame() != nullptr; }));
  pty_.Send(std::string("\x50\x19", 2));
  pty_.Send(std::string("\x14\x00\xFD", 3));
  EXPECT_TRUE(WaitUntil([this] { return link_.RigFreq() == 14195000; }));
  EXPECT_EQ(link_.RxFrame(), nullptr);
  // Each receive event is reported on the link's stream.
  EXPECT_TRUE(out_.str().starts_with("In rxdata\nIn rxdata\n")) << out_.str();
}

// A line at 300 Bd, where a reply counts as stalled only after more than half a second
// without a byte (16 byte times and the slack): longer than a busy machine stalls the
// test's thread between two writes, which a UART never pauses between.
class SlowLine : public LinkOverPty {
 protected:
  static constexpr int kSlowBaudrate = 300;
  SlowLine() : LinkOverPty(kSlowBaudrate) {}
};

TEST_F(SlowLine, SendWaitsForTheReplyOnTheLineToEnd) {
  ReceivePartOfAFrame(std::string("\xFE\xFE\xE0\x5C\xFB", 5));
  // The rest of the reply follows while SendFrame waits.
  std::thread radio([this] {
    std::this_thread::sleep_for(5ms);
    pty_.Send("\xFD");
  });
  EXPECT_TRUE(SendFreqFrame());
  radio.join();
  EXPECT_TRUE(link_.OkReceived());
  EXPECT_EQ(pty_.Receive(kFreqFrame.size()), kFreqFrame);
}

TEST_F(LinkOverPty, StalledFragmentIsDroppedAndTheFrameSent) {
  ReceivePartOfAFrame(std::string("\xFE\xFE\xE0\x5C\x03\x00", 6));
  EXPECT_TRUE(SendFreqFrame());
  EXPECT_EQ(link_.RxFrame(), nullptr);
  EXPECT_EQ(pty_.Receive(kFreqFrame.size()), kFreqFrame);
}

TEST_F(LinkOverPty, CollisionGetsTheFrameSentAgainWithinTheSameWait) {
  std::thread radio([this] {
    EXPECT_EQ(pty_.Receive(kFreqFrame.size()), kFreqFrame);
    pty_.Send(kJam);
    EXPECT_EQ(pty_.Receive(kFreqFrame.size()), kFreqFrame);
    pty_.Send(kOk);
    EXPECT_EQ(pty_.Receive(kModeFrame.size()), kModeFrame);
    pty_.Send(kOk);
  });
  EXPECT_EQ(link_.SetSettings(kTypicalSettings), radiolink::TSendOutcome::Accepted);
  radio.join();
}

TEST_F(LinkOverPty, AFrameIsSentAgainAtMostTwice) {
  std::thread radio([this] {
    for (int copy = 0; copy < 1 + radiolink::kMaxResends; ++copy) {
      EXPECT_EQ(pty_.Receive(kFreqFrame.size()), kFreqFrame) << "copy " << copy;
      pty_.Send(kJam);
    }
    // Then the frequency frame's wait runs out, and the mode frame comes next.
    EXPECT_EQ(pty_.Receive(kModeFrame.size()), kModeFrame);
    pty_.Send(kOk);
  });
  EXPECT_EQ(link_.SetSettings(kTypicalSettings), radiolink::TSendOutcome::Timeout);
  radio.join();
}

// Reading the radio back: each read's answer as the radio gives it.
TEST_F(LinkOverPty, ReadsTheRadioBackAndStopsAtTheFirstReadNotAnswered) {
  using radiolink::TSendOutcome;
  const std::string kReadFreq("\xFE\xFE\x5C\xE0\x03\xFD", 6);
  const std::string kReadMode("\xFE\xFE\x5C\xE0\x04\xFD", 6);
  const std::string kReadData("\xFE\xFE\x5C\xE0\x1A\x06\xFD", 7);
  const std::string kFreqReport("\xFE\xFE\xE0\x5C\x03\x00\x50\x19\x14\x00\xFD", 11);
  const std::string kNg("\xFE\xFE\xE0\x5C\xFA\xFD", 6);
  struct Exchange {
    std::string Read;
    std::string Reply;  // none: the radio stays silent
  };
  struct Case {
    const char* Name;
    radiolink::TDataModeForm Form;
    std::vector<Exchange> Exchanges;
    TSendOutcome Outcome;
    radiolink::TRigReport Report;
  };
  const std::vector<Case> cases = {
      {"with data mode",
       radiolink::TDataModeForm::WithFilter,
       {{kReadFreq, kFreqReport},
        {kReadMode, std::string("\xFE\xFE\xE0\x5C\x04\x01\x02\xFD", 8)},
        {kReadData, std::string("\xFE\xFE\xE0\x5C\x1A\x06\x01\x02\xFD", 9)}},
       TSendOutcome::Accepted,
       {14195000, radiolink::kModeUsb, 2, true}},
      // A bus echo, another station's report and one of another command come first.
      {"without data mode, no filter reported",
       radiolink::TDataModeForm::None,
       {{kReadFreq, kReadFreq + "\xFE\xFE\xE0\x5E\x03\x00\x00\x00\x07\x00\xFD" +
                        "\xFE\xFE\xE0\x5C\x04\x05\x01\xFD" + kFreqReport},
        {kReadMode, std::string("\xFE\xFE\xE0\x5C\x04\x12\xFD", 7)}},
       TSendOutcome::Accepted,
       {14195000, 0x12, std::nullopt, std::nullopt}},
      {"data mode refused",
       radiolink::TDataModeForm::WithFilter,
       {{kReadFreq, kFreqReport},
        {kReadMode, std::string("\xFE\xFE\xE0\x5C\x04\x01\x02\xFD", 8)},
        {kReadData, kNg}},
       TSendOutcome::Rejected,
       {14195000, radiolink::kModeUsb, 2, std::nullopt}},
      {"silent",
       radiolink::TDataModeForm::WithFilter,
       {{kReadFreq, ""}},
       TSendOutcome::Timeout,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::thread radio([&] {
      for (const Exchange& exchange : c.Exchanges) {
        EXPECT_EQ(pty_.Receive(exchange.Read.size()), exchange.Read);
        if (!exchange.Reply.empty()) pty_.Send(exchange.Reply);
      }
    });
    radiolink::TRigReport report;
    EXPECT_EQ(link_.ReadSettings(c.Form, report), c.Outcome);
    radio.join();
    EXPECT_EQ(report, c.Report);
    EXPECT_TRUE(pty_.NothingToReceive()) << "read on after a read failed";
  }
}

// A report that is not whole is no answer: the read goes on waiting and takes the whole one
// behind it; the trace calls it what it is.
TEST_F(LinkOverPty, AReportThatIsNotWholeIsNoAnswer) {
  std::ostringstream trace;
  link_.Close();
  link_.SetTrace(&trace);
  ASSERT_TRUE(link_.Open());
  struct Exchange {
    std::string Read;
    std::string Broken;
    std::string Whole;
  };
  const Exchange exchanges[] = {
      {std::string("\xFE\xFE\x5C\xE0\x03\xFD", 6),
       std::string("\xFE\xFE\xE0\x5C\x03\x00\x50\x19\xFD", 9),
       std::string("\xFE\xFE\xE0\x5C\x03\x00\x50\x19\x14\x00\xFD", 11)},
      {std::string("\xFE\xFE\x5C\xE0\x04\xFD", 6), std::string("\xFE\xFE\xE0\x5C\x04\xFD", 6),
       std::string("\xFE\xFE\xE0\x5C\x04\x01\x02\xFD", 8)},
      // the common form read from a radio of the one-byte form
      {std::string("\xFE\xFE\x5C\xE0\x1A\x06\xFD", 7),
       std::string("\xFE\xFE\xE0\x5C\x1A\x06\x01\x02\xFD", 9),
       std::string("\xFE\xFE\xE0\x5C\x1A\x06\x01\xFD", 8)},
  };
  std::thread radio([&] {
    for (const Exchange& exchange : exchanges) {
      EXPECT_EQ(pty_.Receive(exchange.Read.size()), exchange.Read);
      pty_.Send(exchange.Broken);
      pty_.Send(exchange.Whole);
    }
  });
  radiolink::TRigReport report;
  EXPECT_EQ(link_.ReadSettings(radiolink::TDataModeForm::OneByte, report),
            radiolink::TSendOutcome::Accepted);
  radio.join();
  EXPECT_EQ(report, (radiolink::TRigReport{14195000, radiolink::kModeUsb, 2, true}));
  for (const char* line : {" rx FE FE E0 5C 03 00 50 19 FD malformed report\n",
                           " rx FE FE E0 5C 04 FD malformed report\n",
                           " rx FE FE E0 5C 1A 06 01 02 FD malformed report\n",
                           " rx FE FE E0 5C 1A 06 01 FD data mode on\n"}) {
    EXPECT_NE(trace.str().find(line), std::string::npos) << line << trace.str();
  }
}

// A radio that heard a jammed frame answers it and the copy sent again. Its second answer
// is not the next frame's: the mode frame waits for it, and the radio's NG to the mode is
// what counts.
TEST_F(LinkOverPty, AnAnswerToAnEarlierCopyIsNotTheNextFramesAnswer) {
  std::atomic<bool> mode_frame_early{false};
  std::thread radio([&] {
    EXPECT_EQ(pty_.Receive(kFreqFrame.size()), kFreqFrame);
    pty_.Send(kJam);
    EXPECT_EQ(pty_.Receive(kFreqFrame.size()), kFreqFrame);
    pty_.Send(kOk);  // to the first copy
    std::this_thread::sleep_for(300ms);
    mode_frame_early = !pty_.NothingToReceive();
    pty_.Send(kOk);  // to the second
    EXPECT_EQ(pty_.Receive(kModeFrame.size()), kModeFrame);
    pty_.Send(std::string("\xFE\xFE\xE0\x5C\xFA\xFD", 6));
  });
  EXPECT_EQ(link_.SetSettings(kTypicalSettings), radiolink::TSendOutcome::Rejected);
  radio.join();
  EXPECT_FALSE(mode_frame_early) << "the mode frame went before the second copy's answer";
}

TEST_F(LinkOverPty, TracesWhatGoesOverTheLine) {
  std::ostringstream trace;
  link_.Close();
  link_.SetTrace(&trace);
  ASSERT_TRUE(link_.Open());
  std::thread radio([this] {
    EXPECT_EQ(pty_.Receive(kFreqFrame.size()), kFreqFrame);
    pty_.Send(kFreqFrame + std::string(1, '\0') + kOk);
  });
  EXPECT_EQ(link_.SendFreq(14195000), radiolink::TSendOutcome::Accepted);
  radio.join();
  link_.Close();

  std::vector<std::string> lines;
  std::istringstream in(trace.str());
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line.substr(line.find(" ms ") + 4));  // the time left out
  }
  EXPECT_EQ(lines,
            (std::vector<std::string>{"open COM7 @1200 Bd", "tx FE FE 5C E0 05 00 50 19 14 00 FD",
                                      "rx FE FE 5C E0 05 00 50 19 14 00 FD echo", "rx junk 00",
                                      "rx FE FE E0 5C FB FD OK", "close"}));
}

// A bus that other stations keep busy, on the slow line: the longest frame lasts about
// 8.8 s.
class BusyBus : public SlowLine {
 protected:
  // The radio answers the frequency frame, and right behind its OK another station's
  // frame of `length` bytes begins. With `end` it ends with FDh, otherwise it runs on
  // until `stop`.
  void AnswerThenBusy(std::size_t length, bool end, const std::atomic<bool>& stop) {
    std::string frame = kOtherStationHead;
    frame.resize(length - (end ? 1 : 0), '\x11');
    if (end) frame += '\xFD';
    EXPECT_EQ(pty_.Receive(kFreqFrame.size()), kFreqFrame);
    // The answer and the start of the frame arrive together: when the mode frame is
    // due, the other station's frame is on the line.
    pty_.Send(kOk + frame.substr(0, kOtherStationHead.size()));
    // Looked at before the frame's last byte: once the FDh is out, the mode frame may
    // rightly follow at once, sooner than this thread looks.
    const std::size_t body_end = frame.size() - (end ? 1 : 0);
    SendPaced(pty_, frame.substr(kOtherStationHead.size(), body_end - kOtherStationHead.size()),
              kSlowBaudrate, stop);
    mode_frame_early_ = !pty_.NothingToReceive();
    if (end) pty_.Send(frame.substr(body_end));
  }

  std::atomic<bool> mode_frame_early_{false};
};

TEST_F(BusyBus, TheModeFrameWaitsForAFrameOf150Bytes) {
  const std::atomic<bool> never{false};
  std::thread radio([&] {
    AnswerThenBusy(150, true, never);
    EXPECT_EQ(pty_.Receive(kModeFrame.size()), kModeFrame);
    pty_.Send(kOk);
  });
  EXPECT_TRUE(link_.SetFreqMode(14195000, radiolink::kModeUsb, radiolink::kFilterNormal));
  radio.join();
  EXPECT_FALSE(mode_frame_early_) << "the mode frame went into the other station's frame";
}

TEST_F(BusyBus, AFrameLongerThanAnyFrameKeepsTheModeFrameFromGoing) {
  std::atomic<bool> stop{false};
  std::thread radio([&] { AnswerThenBusy(2000, false, stop); });
  EXPECT_EQ(link_.SetSettings(kTypicalSettings), radiolink::TSendOutcome::BusBusy);
  stop = true;
  radio.join();
  EXPECT_FALSE(mode_frame_early_);
  EXPECT_EQ(link_.TxText(), kFreqFrame) << "the mode frame was written";
}

}  // namespace
