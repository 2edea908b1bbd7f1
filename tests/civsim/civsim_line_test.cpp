// The built civsim in its own process, spoken to over its pseudo-terminal.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/terminal/unique_fd.h"
#include "radiolink/SerIo.h"
#include "tests/kit/case_name.h"
#include "tests/kit/civsim.h"
#include "tests/kit/hex.h"
#include "tests/kit/line_peer.h"
#include "tests/kit/temp_dir.h"

namespace civsim {
namespace {

using namespace testkit;
using radiolink::Bytes;
using radiolink::HexBytes;
using testkit::PrintTo;  // found for the cases declared here

using std::chrono::milliseconds;

// Bound on every wait for something civsim should produce: a frame, a trace or state line, a
// hangup or an exit. A reply that comes later than this reads as "(nothing)" or "(none)".
constexpr milliseconds kAnswerTimeout{2000};
// Length of silence that stands for "no answer". QuietUntil passes only if no piece arrives in
// this window, so a reply later than 300 ms would slip past these checks.
constexpr milliseconds kQuietWindow{300};

// Start must run before any other helper, since Send, NextFrame and NextLine dereference civsim_
// and peer_ without checking them.
class CivsimLine : public testing::Test {
 protected:
  // Starts civsim with `args` and opens its line.
  void Start(const std::vector<std::string>& args) {
    // civsim is started first because the peer opens the line path that the running civsim
    // reports.
    civsim_ = StartCivsim(args);
    peer_.emplace(civsim_->line_path);
  }
  testkit::Process& Civsim() { return *civsim_->process; }
  // The ASSERT here ends only Send on a failed write. The test then goes on, and its next check
  // fails on the timeout.
  void Send(const char* hex) { ASSERT_TRUE(peer_->Write(Hex(hex))); }
  // Gives the frame as hex text, or "(nothing)" on timeout, so a failing EXPECT_EQ shows the bytes
  // that came instead of an empty optional.
  std::string NextFrame() {
    const auto frame = peer_->NextFrame(Within(kAnswerTimeout));
    return frame ? HexBytes(*frame) : "(nothing)";
  }
  // Reads civsim's own output lines, such as state changes and traces, not the line. "(none)"
  // stands for nothing within the timeout.
  std::string NextLine() { return Civsim().NextLine(Within(kAnswerTimeout)).value_or("(none)"); }

  // Both are optional so that construction waits for Start. ServesClientsOneAfterAnother resets
  // peer_ and emplaces it again to reconnect.
  std::optional<RunningCivsim> civsim_;
  std::optional<LinePeer> peer_;
};

// ---- Request and reply ----

struct Exchange {
  // Hex text of one frame, written to the line as it stands.
  const char* request;
  std::vector<const char*> replies;  // frames in order; none: the line stays quiet
  // Read only after all replies, so a state line is checked in the order civsim prints it after
  // answering.
  const char* state_line;            // printed for the request, or nullptr
};

// name is turned into the test's name by CaseName. args go to civsim unchanged, and {} runs it
// with its defaults.
struct ExchangeCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<Exchange> exchanges;
};

class CivsimExchange : public CivsimLine, public testing::WithParamInterface<ExchangeCase> {};

// Exchanges run in order against one civsim, so a later request sees the state an earlier one set,
// as a read after a set.
TEST_P(CivsimExchange, AnswersOnTheLine) {
  ASSERT_NO_FATAL_FAILURE(Start(GetParam().args));
  for (const Exchange& exchange : GetParam().exchanges) {
    SCOPED_TRACE(exchange.request);
    Send(exchange.request);
    for (const char* reply : exchange.replies) {
      EXPECT_EQ(NextFrame(), HexBytes(Hex(reply)));
    }
    // A request with no listed reply must leave the line silent for the whole quiet window.
    if (exchange.replies.empty()) {
      EXPECT_TRUE(peer_->QuietUntil(Within(kQuietWindow)));
    }
    if (exchange.state_line != nullptr) {
      EXPECT_EQ(NextLine(), exchange.state_line);
    }
  }
}

// Frequencies are BCD, lowest pair first: 00 50 19 14 00 reads back as 0014195000, the 14195000 Hz
// of the state line. FB answers a set and FA refuses. FourByteFormAt04 carries one byte fewer, so
// 3573000 is 00 30 57 03.
const ExchangeCase kExchangeCases[] = {
    {"SetFrequencyAndReadBack",
     {},
     {{"FE FE 5C E0 05 00 50 19 14 00 FD", {"FE FE E0 5C FB FD"}, "frequency 14195000 Hz"},
      {"FE FE 5C E0 03 FD", {"FE FE E0 5C 03 00 50 19 14 00 FD"}, nullptr}}},
    {"SetModeAndReadBack",
     {"--model", "IC-756Pro"},
     {{"FE FE 5C E0 06 01 02 FD", {"FE FE E0 5C FB FD"}, "mode USB filter 2"},
      {"FE FE 5C E0 06 03 03 FD", {"FE FE E0 5C FB FD"}, "mode CW filter 3"},
      {"FE FE 5C E0 04 FD", {"FE FE E0 5C 04 03 03 FD"}, nullptr}}},
    {"FourByteFormAt04",
     {"--model", "IC-735", "--freq", "3573000"},
     {{"FE FE 04 E0 03 FD", {"FE FE E0 04 03 00 30 57 03 FD"}, nullptr},
      {"FE FE 04 E0 05 00 50 19 14 FD", {"FE FE E0 04 FB FD"}, "frequency 14195000 Hz"}}},
    {"BusEchoComesFirst",
     {"--echo"},
     {{"FE FE 5C E0 05 00 50 19 14 00 FD",
       {"FE FE 5C E0 05 00 50 19 14 00 FD", "FE FE E0 5C FB FD"},
       "frequency 14195000 Hz"}}},
    {"SilentRadio", {"--silent"}, {{"FE FE 5C E0 05 00 50 19 14 00 FD", {}, nullptr}}},
    {"NgRadio",
     {"--ng"},
     {{"FE FE 5C E0 05 00 50 19 14 00 FD", {"FE FE E0 5C FA FD"}, nullptr},
      {"FE FE 5C E0 03 FD", {"FE FE E0 5C FA FD"}, nullptr}}},
    {"OtherAddressesGetNothing",
     {"--address", "$70"},
     {{"FE FE 5C E0 03 FD", {}, nullptr},
      {"FE FE 70 E0 03 FD", {"FE FE E0 70 03 00 00 00 07 00 FD"}, nullptr}}},
    // --malformed: one read's reports broken, the others whole
    {"MalformedModeShort",
     {"--model", "IC-7610", "--malformed", "mode:short"},
     {{"FE FE 98 E0 04 FD", {"FE FE E0 98 04 FD"}, nullptr},
      {"FE FE 98 E0 03 FD", {"FE FE E0 98 03 00 00 00 07 00 FD"}, nullptr}}},
    {"MalformedModeLong",
     {"--malformed", "mode:long"},
     {{"FE FE 5C E0 04 FD", {"FE FE E0 5C 04 01 02 00 FD"}, nullptr}}},
    {"MalformedFrequencyShort",
     {"--malformed", "frequency:short"},
     {{"FE FE 5C E0 03 FD", {"FE FE E0 5C 03 FD"}, nullptr},
      {"FE FE 5C E0 04 FD", {"FE FE E0 5C 04 01 02 FD"}, nullptr}}},
    {"MalformedFrequencyDigit",
     {"--malformed", "frequency:digit"},
     {{"FE FE 5C E0 03 FD", {"FE FE E0 5C 03 0A 00 00 07 00 FD"}, nullptr}}},
    {"MalformedDataModeSubCommand",
     {"--model", "IC-7300", "--malformed", "data:sub"},
     {{"FE FE 94 E0 1A 06 FD", {"FE FE E0 94 1A 04 00 00 FD"}, nullptr}}},
    {"MalformedDataModeDigit",
     {"--model", "IC-756Pro2", "--malformed", "data:digit"},
     {{"FE FE 64 E0 1A 06 FD", {"FE FE E0 64 1A 06 02 FD"}, nullptr}}},
    {"MalformedDataModeShortOnTheIc7200",
     {"--model", "IC-7200", "--malformed", "data:short"},
     {{"FE FE 76 E0 1A 04 FD", {"FE FE E0 76 1A 04 FD"}, nullptr}}},
    // the data mode goes off with the filter byte 00, which keeps the filter
    {"DataModeOnAndOff",
     {"--model", "IC-7300"},
     {{"FE FE 94 E0 1A 06 01 01 FD", {"FE FE E0 94 FB FD"}, "mode USB-D filter 1"},
      {"FE FE 94 E0 1A 06 00 00 FD", {"FE FE E0 94 FB FD"}, "mode USB filter 1"}}},
};

// CaseName gives each instance its case's name, such as
// Cases/CivsimExchange.AnswersOnTheLine/NgRadio.
INSTANTIATE_TEST_SUITE_P(Cases, CivsimExchange, testing::ValuesIn(kExchangeCases), CaseName());

// --jam-heard: the jam code at once, and the radio's answer to the frame after its
// latency, as to a frame it heard through the collision; the next frame is not jammed.
TEST_F(CivsimLine, AJamTheRadioHeardThroughIsAnsweredAfterTheLatency) {
  // One jam, then the answer held back by a latency of 300.
  ASSERT_NO_FATAL_FAILURE(Start({"--jam-heard", "1", "--latency", "300"}));
  Send("FE FE 5C E0 05 00 50 19 14 00 FD");
  // The jam is read as a raw piece rather than with NextFrame, because a lone FC is not a frame.
  const auto jam = peer_->NextPiece(Within(kAnswerTimeout));
  ASSERT_TRUE(jam);
  EXPECT_EQ(HexBytes(jam->Raw), "FC");
  EXPECT_EQ(NextFrame(), "FE FE E0 5C FB FD");
  EXPECT_EQ(NextLine(), "frequency 14195000 Hz");
  // The second frame is not jammed, so the first piece after it must already be the whole OK.
  Send("FE FE 5C E0 06 01 02 FD");
  const auto answer = peer_->NextPiece(Within(kAnswerTimeout));
  ASSERT_TRUE(answer);
  EXPECT_EQ(HexBytes(answer->Raw), "FE FE E0 5C FB FD");
}

// ---- Radios on the bus, and the line's rate ----

TEST_F(CivsimLine, TwoRadiosAnswerAFrameToAllOneAfterTheOther) {
  ASSERT_NO_FATAL_FAILURE(Start({"--model", "IC-7300", "--second-model", "IC-705"}));
  // Address 00 reaches both radios. Each answers 19 00 with its own address, 94 then A4, the first
  // model's reply first.
  Send("FE FE 00 E0 19 00 FD");
  EXPECT_EQ(NextFrame(), "FE FE E0 94 19 00 94 FD");
  EXPECT_EQ(NextFrame(), "FE FE E0 A4 19 00 A4 FD");
  // Each takes only what is sent to it.
  Send("FE FE A4 E0 05 00 50 19 14 00 FD");
  EXPECT_EQ(NextFrame(), "FE FE E0 A4 FB FD");
  EXPECT_EQ(NextLine(), "second radio: frequency 14195000 Hz");
  // Once the second radio has answered, the first stays silent about a frame that was not to it.
  EXPECT_TRUE(peer_->QuietUntil(Within(kQuietWindow)));
}

TEST_F(CivsimLine, AClientAtAnotherRateIsNotUnderstood) {
  ASSERT_NO_FATAL_FAILURE(Start({"--model", "IC-7300", "--baud", "38400", "--trace"}));
  // The client's rate no longer matches civsim's 38400, so civsim must treat what it receives as
  // garbled.
  ASSERT_TRUE(peer_->SetRate(9600));
  Send("FE FE 00 E0 19 00 FD");
  EXPECT_TRUE(peer_->QuietUntil(Within(kQuietWindow)));
  // With --trace, civsim reports the garbled bytes in a line that ends with exactly what was sent.
  const std::string garbled = NextLine();
  EXPECT_TRUE(garbled.starts_with("rx-garbled +") && garbled.ends_with(" FE FE 00 E0 19 00 FD"))
      << garbled;
  // Back at civsim's rate, the same request is answered.
  ASSERT_TRUE(peer_->SetRate(38400));
  Send("FE FE 00 E0 19 00 FD");
  EXPECT_EQ(NextFrame(), "FE FE E0 94 19 00 94 FD");
}

TEST_F(CivsimLine, WhatTheRadioSendsReachesAClientAtAnotherRateAsJunk) {
  ASSERT_NO_FATAL_FAILURE(Start({"--transceive", "20", "--baud", "4800"}));
  // civsim broadcasts at 4800 while the client switches to 19200.
  ASSERT_TRUE(peer_->SetRate(19200));
  // Broadcasts civsim sent before it saw the new rate arrive as they were sent; from the
  // first junk on, everything is junk.
  const Deadline first_junk = Within(kAnswerTimeout);
  // Skips whole frames until the first junk piece. The loop also ends when the deadline passes,
  // which leaves piece empty.
  std::optional<radiolink::TRxPiece> piece;
  while ((piece = peer_->NextPiece(first_junk)) &&
         piece->Kind != radiolink::TRxPiece::TKind::Junk) {
  }
  ASSERT_TRUE(piece) << "no junk";
  const Deadline listened = Within(kQuietWindow);
  // From the first junk on, every piece within the quiet window must be junk. The loop ends at the
  // first wait that returns nothing.
  while ((piece = peer_->NextPiece(listened))) {
    ASSERT_EQ(piece->Kind, radiolink::TRxPiece::TKind::Junk) << HexBytes(piece->Raw);
  }
}

TEST_F(CivsimLine, ServesAPseudoTerminalAtARateNoComPortHas) {
  // civsim is set to 230400 on its pseudo-terminal, and the first request at that rate gets its
  // mode reply.
  ASSERT_NO_FATAL_FAILURE(Start({"--baud", "230400"}));
  Send("FE FE 5C E0 04 FD");
  EXPECT_EQ(NextFrame(), "FE FE E0 5C 04 01 02 FD");
  // At 115200 the same request gets no answer.
  ASSERT_TRUE(peer_->SetRate(115200));
  Send("FE FE 5C E0 04 FD");
  EXPECT_TRUE(peer_->QuietUntil(Within(kQuietWindow)));
}

// ---- civsim reads the line as civset does ----

// A line with one frame to the receiver in it, written for either end: "to", "fr" and
// "cm" stand for the addresses and the command of a frame to that end.
struct ReadingCase {
  const char* name;
  std::string line;
  // false when neither reader takes the frame, as with a jam inside it.
  bool understood;  // the frame is taken
};

// Each mark is searched again from the start after every replacement, so every occurrence is
// replaced. "FE FE to fr cm FD" becomes "FE FE 5C E0 04 FD" for civsim.
Bytes Written(std::string line, const char* to, const char* from, const char* cmd) {
  for (auto [mark, hex] : {std::pair{"to", to}, {"fr", from}, {"cm", cmd}}) {
    for (auto at = line.find(mark); at != std::string::npos; at = line.find(mark)) {
      line.replace(at, 2, hex);
    }
  }
  return Hex(line);
}
// civsim gets a mode request from the controller, which it answers; civset gets the
// radio's OK.
Bytes ForCivsim(const std::string& line) {
  // A mode read from E0 to 5C, which civsim answers with 04 01 02.
  return Written(line, "5C", "E0", "04");
}
Bytes ForCivset(const std::string& line) {
  // An OK from 5C to E0, the frame that civset's OkReceived looks for.
  return Written(line, "E0", "5C", "FB");
}

// Each copy ends in a space, so Repeated("11", 3) gives "11 11 11 ".
std::string Repeated(const char* hex, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) (text += hex) += ' ';
  return text;
}

// FrameOf300BytesThenFrame is 5 bytes of head, 294 bytes of 11 and FD, 300 in all, before the
// frame that must still be taken.
const ReadingCase kReadingCases[] = {
    {"ThreePreambleBytes", "FE FE FE to fr cm FD", true},
    {"FourPreambleBytes", "FE FE FE FE to fr cm FD", true},
    {"CutOffFrameThenFrame", "FE FE to fr 05 00 FE FE to fr cm FD", true},
    {"CutOffAtTheSenderThenFrame", "FE FE to FE FE to fr cm FD", true},
    {"JamThenFrame", "FE FE to fr 05 00 FC FE FE to fr cm FD", true},
    {"JammedFrame", "FE FE to fr cm FC FD", false},
    {"FrameOf300BytesThenFrame", "FE FE to fr 05 " + Repeated("11", 294) + "FD FE FE to fr cm FD",
     true},
};

class SharedReading : public CivsimLine, public testing::WithParamInterface<ReadingCase> {};

TEST_P(SharedReading, CivsimAndCivsetTakeTheSameFrames) {
  const ReadingCase& c = GetParam();
  std::ostringstream receive_events;
  // civset's reader runs in this process. Its receive events go to a stream that the test does not
  // check.
  radiolink::TSerIo civset(1, 0x5C, 9600, receive_events);
  // The reader is fed one byte at a time, as bytes would arrive from a port.
  for (std::uint8_t b : ForCivset(c.line)) civset.ConsumeRxByte(b);
  EXPECT_EQ(civset.OkReceived(), c.understood) << "civset";

  ASSERT_NO_FATAL_FAILURE(Start({}));
  // The same line, with civsim's addresses, goes through a real civsim for comparison.
  ASSERT_TRUE(peer_->Write(ForCivsim(c.line)));
  if (c.understood) {
    EXPECT_EQ(NextFrame(), "FE FE E0 5C 04 01 02 FD") << "civsim";
  } else {
    EXPECT_TRUE(peer_->QuietUntil(Within(kQuietWindow))) << "civsim";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SharedReading, testing::ValuesIn(kReadingCases), CaseName());

// ---- Output and timing ----

TEST_F(CivsimLine, TracesFramesAndJunkAsReceived) {
  ASSERT_NO_FATAL_FAILURE(Start({"--trace"}));
  // Two junk bytes come before a whole mode request.
  Send("12 34 FE FE 5C E0 03 FD");
  EXPECT_EQ(NextFrame(), "FE FE E0 5C 03 00 00 00 07 00 FD");
  // The junk line is printed before the frame's line, in the order the bytes arrived.
  const std::string junk = NextLine();
  const std::string frame = NextLine();
  EXPECT_TRUE(junk.starts_with("rx-junk +") && junk.ends_with(" 12 34")) << junk;
  EXPECT_TRUE(frame.starts_with("rx +") && frame.ends_with(" FE FE 5C E0 03 FD")) << frame;
}

TEST_F(CivsimLine, BroadcastsItsFrequencyInTransceiveMode) {
  // Two broadcasts in a row show that civsim repeats its frequency unasked, not only once.
  ASSERT_NO_FATAL_FAILURE(Start({"--transceive", "50", "--freq", "14195000"}));
  EXPECT_EQ(NextFrame(), "FE FE 00 5C 00 00 50 19 14 00 FD");
  EXPECT_EQ(NextFrame(), "FE FE 00 5C 00 00 50 19 14 00 FD");
}

TEST_F(CivsimLine, PacesBytesAtTheLineRateAfterItsLatency) {
  // Eleven bytes at 1200 Bd: the last starts 10 byte-times (83 ms) after the first.
  ASSERT_NO_FATAL_FAILURE(Start({"--pace", "--baud", "1200", "--latency", "100"}));
  // Timed from before the write, so the check is a lower bound, 183 ms, and never an exact time.
  const auto sent = Clock::now();
  Send("FE FE 5C E0 03 FD");
  EXPECT_EQ(NextFrame(), "FE FE E0 5C 03 00 00 00 07 00 FD");
  EXPECT_GE(Clock::now() - sent, milliseconds(100 + 83));
}

TEST_F(CivsimLine, NoiseComesBeforeAnIntactReply) {
  // Seed 1 makes the noise the same on every run, so the piece just before the reply is known.
  ASSERT_NO_FATAL_FAILURE(Start({"--noise", "--seed", "1"}));
  Send("FE FE 5C E0 04 FD");
  std::vector<std::string> pieces;
  // Stops at the reply. Otherwise it stops at the first wait that brings nothing.
  while (auto piece = peer_->NextPiece(Within(kAnswerTimeout))) {
    pieces.push_back(HexBytes(piece->Raw));
    if (pieces.back() == "FE FE E0 5C 04 01 02 FD") break;
  }
  // At least three pieces: noise, the other radio's broadcast, and the reply.
  ASSERT_GE(pieces.size(), 3u);
  EXPECT_EQ(pieces.back(), "FE FE E0 5C 04 01 02 FD");
  EXPECT_EQ(pieces.rbegin()[1], "FE FE 00 5D 00 00 30 57 03 00 FD");  // another radio
}

TEST_F(CivsimLine, ControllerThatNeverReadsGetsTheNewestRepliesWhole) {
  ASSERT_NO_FATAL_FAILURE(Start({"--trace"}));
  // Requests in batches, civsim's trace read along so that civsim never waits for us, until
  // the replies (11 bytes each) are more than the terminal and civsim's backlog hold.
  constexpr int kBatch = 500;
  // At most 40 batches of 500, which is 20000 requests of 6 bytes each, asking for 220000 bytes of
  // replies.
  constexpr int kMostBatches = 40;
  Bytes batch;
  for (int i = 0; i < kBatch; ++i) {
    const Bytes request = Hex("FE FE 5C E0 03 FD");
    batch.insert(batch.end(), request.begin(), request.end());
  }
  std::optional<std::string> dropped;
  int requests = 0;
  // Each batch's 500 rx trace lines are read before the next write, so civsim's own output never
  // blocks it while the replies pile up on the line.
  while (!dropped && requests < kBatch * kMostBatches) {
    ASSERT_TRUE(peer_->Write(batch));
    requests += kBatch;
    for (int traced = 0; traced < kBatch;) {
      const std::string line = NextLine();
      ASSERT_NE(line, "(none)");
      if (line.starts_with("rx +")) ++traced;
      // Keeps the first tx-dropped line. Later ones are read and ignored.
      if (line.starts_with("tx-dropped +") && !dropped) dropped = line;
    }
  }
  ASSERT_TRUE(dropped) << "nothing dropped after " << requests << " requests";
  EXPECT_TRUE(dropped->ends_with(" FE FE E0 5C 03 00 00 00 07 00 FD")) << *dropped;

  // What got through is whole replies only, fewer than were asked for.
  int replies = 0;
  // The unread replies are drained until the quiet window passes. Each must be a full 11-byte
  // reply, never a cut one.
  while (auto piece = peer_->NextPiece(Within(kQuietWindow))) {
    ASSERT_EQ(HexBytes(piece->Raw), "FE FE E0 5C 03 00 00 00 07 00 FD");
    ++replies;
  }
  EXPECT_GT(replies, 0);
  // Fewer replies than requests is the sign that some were dropped.
  EXPECT_LT(replies, requests);
}

// ---- Life cycle ----

TEST_F(CivsimLine, HangsUpAfterTheGivenFrames) {
  TempDir dir;
  const std::string link = dir.Path() + "/radio";
  // civsim hangs up after its second frame, which gets no answer here.
  ASSERT_NO_FATAL_FAILURE(Start({"--hangup-after", "2", "--link", link}));
  Send("FE FE 5C E0 03 FD");
  EXPECT_EQ(NextFrame(), "FE FE E0 5C 03 00 00 00 07 00 FD");
  Send("FE FE 5C E0 05 00 50 19 14 00 FD");
  EXPECT_TRUE(peer_->WaitForHangup(Within(kAnswerTimeout)));
  EXPECT_EQ(NextLine(), "hangup after 2 frames");
  // Status 0: a planned hangup ends civsim normally.
  EXPECT_EQ(Civsim().WaitExit(Within(kAnswerTimeout)), 0);
  struct stat ignored {};
  EXPECT_NE(::lstat(link.c_str(), &ignored), 0) << "the symlink outlived civsim";
}

TEST_F(CivsimLine, LinkNamesTheLineUntilTermination) {
  TempDir dir;
  const std::string link = dir.Path() + "/radio";
  // A link that points nowhere already sits at the path, and civsim must replace it.
  ASSERT_EQ(::symlink("/nonexistent", link.c_str()), 0);  // a stale link is replaced
  ASSERT_NO_FATAL_FAILURE(Start({"--link", link}));
  // A second client opens the line through the link, not through the path civsim reports.
  LinePeer via_link(link);
  ASSERT_TRUE(via_link.Write(Hex("FE FE 5C E0 04 FD")));
  const auto reply = via_link.NextFrame(Within(kAnswerTimeout));
  EXPECT_EQ(reply ? HexBytes(*reply) : "(nothing)", "FE FE E0 5C 04 01 02 FD");
  // On a stop, civsim exits with status 0 and removes the link.
  EXPECT_EQ(Civsim().Stop().Status(), 0);
  struct stat ignored {};
  EXPECT_NE(::lstat(link.c_str(), &ignored), 0) << "the symlink outlived civsim";
}

TEST_F(CivsimLine, ServesClientsOneAfterAnother) {
  ASSERT_NO_FATAL_FAILURE(Start({}));
  // Closing the first client before the second opens checks that civsim keeps serving after a
  // client leaves.
  peer_.reset();  // the first client goes away
  peer_.emplace(civsim_->line_path);
  Send("FE FE 5C E0 04 FD");
  EXPECT_EQ(NextFrame(), "FE FE E0 5C 04 01 02 FD");
}

TEST_F(CivsimLine, QuitsWhenStandardInputEndsIfAsked) {
  ASSERT_NO_FATAL_FAILURE(Start({"--stdin-quit"}));
  // With --stdin-quit, the end of civsim's standard input alone makes it exit 0.
  Civsim().CloseStdin();
  EXPECT_EQ(Civsim().WaitExit(Within(kAnswerTimeout)), 0);
}

TEST(CivsimDevice, ServesAnExistingTerminal) {
  int master = -1;
  int slave = -1;
  // A real pseudo-terminal pair: civsim opens the slave by name, and the test speaks on the
  // master.
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  platform::posix::UniqueFd master_fd(master);
  // The slave stays open in the test until the end of the test.
  platform::posix::UniqueFd slave_fd(slave);
  // RunningCivsim is held until the end of the test, so civsim lives for the exchange.
  const RunningCivsim civsim = StartCivsim({"--device", ::ttyname(slave), "--baud", "19200"});
  LinePeer peer(std::move(master_fd));
  ASSERT_TRUE(peer.Write(Hex("FE FE 5C E0 03 FD")));
  const auto reply = peer.NextFrame(Within(kAnswerTimeout));
  EXPECT_EQ(reply ? HexBytes(*reply) : "(nothing)", "FE FE E0 5C 03 00 00 00 07 00 FD");
}

TEST(CivsimCommandLine, RefusesBadOptionsWithStatus2) {
  // E0 is the address every request in these tests comes from, and civsim refuses it as its own
  // address with status 2.
  testkit::Process civsim(CivsimPath(), {.Args = {"--address", "$E0"}});
  EXPECT_EQ(civsim.WaitExit(Within(kAnswerTimeout)), 2);
}

}  // namespace
}  // namespace civsim
