// The simulated radio without a line: framing, answers, options, pacing and noise.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "tests/civsim/CaseName.h"
#include "tests/civsim/Hex.h"
#include "tools/civsim/FrameReader.h"
#include "tools/civsim/LineNoise.h"
#include "tools/civsim/Options.h"
#include "tools/civsim/Pacer.h"
#include "tools/civsim/Radio.h"
#include "tools/civsim/TxBacklog.h"

namespace civsim::testkit {
namespace {

using testkit::PrintTo;  // found for the cases declared here

// ---- Framing ----

struct FramingCase {
  const char* name;
  std::vector<const char*> chunks;  // as they come off the line, one read each
  std::vector<RxPiece> pieces;      // what the reader hands out, in order
};

RxPiece Frame(const char* hex) {
  return {RxPiece::Kind::Frame, Hex(hex)};
}
RxPiece Junk(const char* hex) {
  return {RxPiece::Kind::Junk, Hex(hex)};
}

class FramingTest : public testing::TestWithParam<FramingCase> {};

TEST_P(FramingTest, SplitsTheLineIntoFramesAndJunk) {
  FrameReader reader;
  std::vector<RxPiece> pieces;
  for (const char* chunk : GetParam().chunks) {
    reader.Feed(Hex(chunk), pieces);
    reader.FlushJunk(pieces);
  }
  EXPECT_EQ(pieces, GetParam().pieces);
}

const FramingCase kFramingCases[] = {
    {"OneFrame", {"FE FE 5C E0 03 FD"}, {Frame("FE FE 5C E0 03 FD")}},
    {"TwoFramesInOneRead",
     {"FE FE 5C E0 03 FD FE FE 5C E0 04 FD"},
     {Frame("FE FE 5C E0 03 FD"), Frame("FE FE 5C E0 04 FD")}},
    {"FrameSplitOverReads",
     {"FE", "FE 5C E0 05 00", "50 19 14 00 FD"},
     {Frame("FE FE 5C E0 05 00 50 19 14 00 FD")}},
    {"JunkBeforeAFrame",
     {"00 FD 12 FE FE 5C E0 03 FD"},
     {Junk("00 FD 12"), Frame("FE FE 5C E0 03 FD")}},
    {"JunkShowsAtTheEndOfARead",
     {"11 22", "FE FE 5C E0 03 FD"},
     {Junk("11 22"), Frame("FE FE 5C E0 03 FD")}},
    {"ExtraPreamblesAreJunk",
     {"FE FE FE FE 5C E0 03 FD"},
     {Junk("FE FE"), Frame("FE FE 5C E0 03 FD")}},
    {"LoneFeIsJunk", {"FE 12 FE FE 5C E0 03 FD"}, {Junk("FE 12"), Frame("FE FE 5C E0 03 FD")}},
    {"PreambleInsideAFrameAbandonsIt",
     {"FE FE 5C E0 05 00 FE FE 5C E0 03 FD"},
     {Junk("FE FE 5C E0 05 00"), Frame("FE FE 5C E0 03 FD")}},
    {"FrameInProgressIsNotFlushed", {"FE FE 5C E0"}, {}},
    {"EmptyFrame", {"FE FE FD"}, {Frame("FE FE FD")}},
};

INSTANTIATE_TEST_SUITE_P(Cases, FramingTest, testing::ValuesIn(kFramingCases), CaseName());

TEST(Framing, RunWithoutEndOfMessageBecomesJunkAtTheRecordSize) {
  Bytes input = Hex("FE FE 5C E0 05");
  input.resize(FrameReader::kMaxFrameSize + 3, 0x11);
  input.insert(input.end(), {0xFE, 0xFE, 0x5C, 0xE0, 0x03, 0xFD});
  FrameReader reader;
  std::vector<RxPiece> pieces;
  reader.Feed(input, pieces);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].kind, RxPiece::Kind::Junk);
  EXPECT_EQ(pieces[0].bytes.size(), FrameReader::kMaxFrameSize + 3);
  EXPECT_EQ(pieces[1], Frame("FE FE 5C E0 03 FD"));
}

// ---- Answers ----

struct AnswerCase {
  const char* name;
  std::uint8_t address;
  Behaviour behaviour;
  const char* frame;
  const char* reply;  // "" for none
  StateChange change;
  RadioState after;
};

constexpr RadioState kStart{};  // 7000000 Hz, USB, filter 2
constexpr RadioState kAt14195{14195000, civ::kModeUsb, civ::kFilterNormal};

class AnswerTest : public testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTest, AnswersAndChangesState) {
  const AnswerCase& c = GetParam();
  Radio radio(c.address, kStart, c.behaviour);
  const Answer answer = radio.Receive(Hex(c.frame));
  EXPECT_EQ(HexBytes(answer.reply), HexBytes(Hex(c.reply)));
  EXPECT_EQ(answer.change, c.change);
  EXPECT_EQ(radio.State(), c.after);
}

constexpr auto N = Behaviour::Normal;
constexpr auto kNone = StateChange::None;

const AnswerCase kAnswerCases[] = {
    {"ReadFrequency", 0x5C, N, "FE FE 5C E0 03 FD", "FE FE E0 5C 03 00 00 00 07 00 FD", kNone,
     kStart},
    {"ReadMode", 0x5C, N, "FE FE 5C E0 04 FD", "FE FE E0 5C 04 01 02 FD", kNone, kStart},
    {"SetFrequency", 0x5C, N, "FE FE 5C E0 05 00 50 19 14 00 FD", "FE FE E0 5C FB FD",
     StateChange::Frequency, kAt14195},
    {"SetFrequencyOneGigahertz",
     0x5C,
     N,
     "FE FE 5C E0 05 00 00 00 00 10 FD",
     "FE FE E0 5C FB FD",
     StateChange::Frequency,
     {1000000000, civ::kModeUsb, 2}},
    {"SetFrequencyFourBytesAt04", 0x04, N, "FE FE 04 E0 05 00 50 19 14 FD", "FE FE E0 04 FB FD",
     StateChange::Frequency, kAt14195},
    {"ReadFrequencyFourBytesAt04", 0x04, N, "FE FE 04 E0 03 FD", "FE FE E0 04 03 00 00 00 07 FD",
     kNone, kStart},
    {"FiveBytesAt04AreRefused", 0x04, N, "FE FE 04 E0 05 00 50 19 14 00 FD", "FE FE E0 04 FA FD",
     kNone, kStart},
    {"FourBytesElsewhereAreRefused", 0x5C, N, "FE FE 5C E0 05 00 50 19 14 FD", "FE FE E0 5C FA FD",
     kNone, kStart},
    {"BadBcdIsRefused", 0x5C, N, "FE FE 5C E0 05 0A 50 19 14 00 FD", "FE FE E0 5C FA FD", kNone,
     kStart},
    {"TwoGigahertzIsRefused", 0x5C, N, "FE FE 5C E0 05 00 00 00 00 20 FD", "FE FE E0 5C FA FD",
     kNone, kStart},
    {"SetModeAndFilter",
     0x5C,
     N,
     "FE FE 5C E0 06 00 03 FD",
     "FE FE E0 5C FB FD",
     StateChange::Mode,
     {7000000, civ::kModeLsb, civ::kFilterNarrow}},
    {"SetModeKeepsFilter",
     0x5C,
     N,
     "FE FE 5C E0 06 03 FD",
     "FE FE E0 5C FB FD",
     StateChange::Mode,
     {7000000, civ::kModeCw, civ::kFilterNormal}},
    {"SetModeWithoutDataIsRefused", 0x5C, N, "FE FE 5C E0 06 FD", "FE FE E0 5C FA FD", kNone,
     kStart},
    {"SetModeWithThreeBytesIsRefused", 0x5C, N, "FE FE 5C E0 06 01 02 03 FD", "FE FE E0 5C FA FD",
     kNone, kStart},
    {"ReadWithDataIsRefused", 0x5C, N, "FE FE 5C E0 03 00 FD", "FE FE E0 5C FA FD", kNone, kStart},
    {"UnknownCommandIsRefused", 0x5C, N, "FE FE 5C E0 07 D0 FD", "FE FE E0 5C FA FD", kNone,
     kStart},
    {"NoCommandIsRefused", 0x5C, N, "FE FE 5C E0 FD", "FE FE E0 5C FA FD", kNone, kStart},
    {"NoSenderGetsTheController", 0x5C, N, "FE FE 5C FD", "FE FE E0 5C FA FD", kNone, kStart},
    {"ReplyGoesToTheSender", 0x5C, N, "FE FE 5C 70 04 FD", "FE FE 70 5C 04 01 02 FD", kNone,
     kStart},
    {"OtherAddressIsIgnored", 0x5C, N, "FE FE 5D E0 05 00 50 19 14 00 FD", "", kNone, kStart},
    {"BroadcastIsIgnored", 0x5C, N, "FE FE 00 E0 05 00 50 19 14 00 FD", "", kNone, kStart},
    {"NgRadioRefusesAndKeepsState", 0x5C, Behaviour::Ng, "FE FE 5C E0 05 00 50 19 14 00 FD",
     "FE FE E0 5C FA FD", kNone, kStart},
    {"SilentRadioIgnores", 0x5C, Behaviour::Silent, "FE FE 5C E0 05 00 50 19 14 00 FD", "", kNone,
     kStart},
};

INSTANTIATE_TEST_SUITE_P(Cases, AnswerTest, testing::ValuesIn(kAnswerCases), CaseName());

TEST(Radio, BroadcastsItsFrequencyInItsOwnForm) {
  EXPECT_EQ(HexBytes(Radio(0x5C, kAt14195, N).TransceiveFrame()),
            "FE FE 00 5C 00 00 50 19 14 00 FD");
  EXPECT_EQ(HexBytes(Radio(0x04, kAt14195, N).TransceiveFrame()), "FE FE 00 04 00 00 50 19 14 FD");
}

TEST(Radio, DescribesItsState) {
  const RadioState state{14195000, 0x17, 1};
  EXPECT_EQ(Describe(StateChange::Frequency, state), "frequency 14195000 Hz");
  EXPECT_EQ(Describe(StateChange::Mode, state), "mode 17h filter 1");
  EXPECT_EQ(Describe(StateChange::Mode, kStart), "mode USB filter 2");
  EXPECT_EQ(ModeName(civ::kModeWfm), "WFM");
}

// ---- Options ----

ParsedOptions Parse(std::vector<std::string> args) {
  return ParseOptions(args);
}

TEST(Options, DefaultsAreAnIc756ProOn7MHzUsb) {
  const ParsedOptions parsed = Parse({});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.address, 0x5C);
  EXPECT_EQ(parsed.options.baud, 9600);
  EXPECT_EQ(parsed.options.frequency_hz, 7000000);
  EXPECT_EQ(parsed.options.behaviour, Behaviour::Normal);
}

TEST(Options, ReadsEveryValueForm) {
  const ParsedOptions parsed =
      Parse({"--model",   "ic-735",       "--baud=1200",      "--freq",         "3573000",
             "--latency", "20",           "--transceive=$64", "--hangup-after", "2",
             "--ng",      "--echo",       "--pace",           "--noise",        "--seed",
             "7",         "--trace",      "--stdin-quit",     "--link",         "/tmp/x",
             "--junk",    "foreign,storm"});
  ASSERT_EQ(parsed.error, "");
  const Options& o = parsed.options;
  EXPECT_EQ(o.address, 0x04);
  EXPECT_EQ(o.baud, 1200);
  EXPECT_EQ(o.frequency_hz, 3573000);
  EXPECT_EQ(o.latency, std::chrono::milliseconds(20));
  EXPECT_EQ(o.transceive, std::chrono::milliseconds(100));
  EXPECT_EQ(o.hangup_after, 2);
  EXPECT_EQ(o.behaviour, Behaviour::Ng);
  EXPECT_TRUE(o.echo && o.pace && o.noise && o.trace && o.stdin_quit);
  EXPECT_EQ(o.seed, 7u);
  EXPECT_EQ(o.link, "/tmp/x");
  EXPECT_EQ(o.junk, (std::vector<JunkKind>{JunkKind::Foreign, JunkKind::Storm}));
}

TEST(Options, AddressGoesThroughTheNumberAndModelParsers) {
  EXPECT_EQ(Parse({"--address", "$70"}).options.address, 0x70);
  EXPECT_EQ(Parse({"--model", "IC-756PRO2"}).options.address, 0x64);
}

struct BadOptionsCase {
  std::vector<std::string> args;
  const char* error;  // a part of the message
};

class BadOptionsTest : public testing::TestWithParam<BadOptionsCase> {};

TEST_P(BadOptionsTest, AreRefusedWithAReason) {
  EXPECT_NE(Parse(GetParam().args).error.find(GetParam().error), std::string::npos)
      << Parse(GetParam().args).error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadOptionsTest,
    testing::Values(BadOptionsCase{{"--address", "5C"}, "radio address"},
                    BadOptionsCase{{"--address", "$E0"}, "radio address"},
                    BadOptionsCase{{"--address", "$00"}, "radio address"},
                    BadOptionsCase{{"--model", "Unknown"}, "unknown model"},
                    BadOptionsCase{{"--model", "IC-756 Pro"}, "unknown model"},
                    BadOptionsCase{{"--silent", "--ng"}, "exclude"},
                    BadOptionsCase{{"--model", "IC-735", "--freq", "145000000"}, "does not fit"},
                    BadOptionsCase{{"--transceive", "0"}, "--transceive wants"},
                    BadOptionsCase{{"--baud"}, "wants a value"},
                    BadOptionsCase{{"--echo=1"}, "takes no value"},
                    BadOptionsCase{{"--junk", "storm,fog"}, "not \"fog\""},
                    BadOptionsCase{{"--frequency", "1"}, "unknown option"}));

// ---- Pacing ----

TEST(Pacer, SpacesBytesTenBitTimesApartOnAFixedGrid) {
  using std::chrono::microseconds;
  const Pacer::Clock::time_point t0{};
  Pacer pacer(9600);  // 1041.67 us a byte
  pacer.Wake(t0 + microseconds(1));
  EXPECT_EQ(pacer.Due(t0 + microseconds(1)), 1u);
  pacer.Sent(1);
  EXPECT_EQ(pacer.Due(t0 + microseconds(1000)), 0u);
  EXPECT_EQ(pacer.NextDue(), t0 + microseconds(1) + std::chrono::nanoseconds(1041666));
  // Woken 5 ms late: the bytes that should have started by then may all go, and the next
  // one is still on the original grid.
  EXPECT_EQ(pacer.Due(t0 + microseconds(5001)), 4u);
  pacer.Sent(4);
  EXPECT_EQ(pacer.NextDue(), t0 + microseconds(1) + std::chrono::nanoseconds(5208333));
  // More bytes while the last one is still going keep the grid; after a pause a new burst
  // starts at once.
  pacer.Wake(t0 + microseconds(5100));
  EXPECT_EQ(pacer.Due(t0 + microseconds(5100)), 0u);
  pacer.Wake(t0 + microseconds(9000));
  EXPECT_EQ(pacer.Due(t0 + microseconds(9000)), 1u);
}

// ---- Backlog ----

TEST(TxBacklog, DropsTheOldestUnsentWholeAndFinishesOneAlreadyGoingOut) {
  TxBacklog backlog(8);
  EXPECT_TRUE(backlog.Push(Hex("01 02 03")).empty());
  backlog.Consume(1);  // 01 is on the line
  EXPECT_TRUE(backlog.Push(Hex("11 12 13")).empty());
  EXPECT_TRUE(backlog.Push(Hex("21 22 23")).empty());  // 8 bytes: full
  EXPECT_EQ(backlog.Push(Hex("31 32")), std::vector<Bytes>{Hex("11 12 13")});
  std::array<std::uint8_t, 16> line{};
  const std::size_t count = backlog.Peek(line);
  EXPECT_EQ(HexBytes(std::span(line.data(), count)), "02 03 21 22 23 31 32");
  EXPECT_EQ(backlog.Size(), count);
}

// ---- Noise ----

TEST(LineNoise, LeavesTheReplyThatFollowsWhole) {
  for (std::uint32_t seed = 0; seed < 50; ++seed) {
    LineNoise noise(seed, 0xDF);
    Bytes line = noise.Next();
    const Bytes reply = Hex("FE FE E0 DF FB FD");
    line.insert(line.end(), reply.begin(), reply.end());
    FrameReader reader;
    std::vector<RxPiece> pieces;
    reader.Feed(line, pieces);
    ASSERT_GE(pieces.size(), 3u) << HexBytes(line);
    EXPECT_EQ(pieces[0].kind, RxPiece::Kind::Junk);
    EXPECT_EQ(HexBytes(pieces.rbegin()[1].bytes), "FE FE 00 01 00 00 30 57 03 00 FD");
    EXPECT_EQ(pieces.back().bytes, reply);
  }
}

TEST(LineNoise, JunkComesInTheOrderGivenAndLeavesTheReplyWhole) {
  const JunkKind kinds[] = {JunkKind::Storm, JunkKind::Long, JunkKind::Foreign};
  Bytes line = Junk(kinds, 0x5C);
  const Bytes reply = Hex("FE FE E0 5C FB FD");
  line.insert(line.end(), reply.begin(), reply.end());
  FrameReader reader;
  std::vector<RxPiece> pieces;
  reader.Feed(line, pieces);
  reader.FlushJunk(pieces);
  std::vector<std::string> frames;
  std::size_t junk_bytes = 0;
  for (const RxPiece& piece : pieces) {
    if (piece.kind == RxPiece::Kind::Frame) frames.push_back(HexBytes(piece.bytes));
    if (piece.kind == RxPiece::Kind::Junk) junk_bytes += piece.bytes.size();
  }
  // The storm ends in an empty frame (its last two FEh and the FDh) for this reader.
  EXPECT_EQ(junk_bytes, 62u + 300u);
  EXPECT_EQ(frames, (std::vector<std::string>{"FE FE FD", "FE FE E0 5D FB FD", "FE FE E0 5D FA FD",
                                              "FE FE E0 5D 03 00 30 57 03 00 FD",
                                              "FE FE E1 5C FA FD", "FE FE E0 5C FB FD"}));
}

}  // namespace
}  // namespace civsim::testkit
