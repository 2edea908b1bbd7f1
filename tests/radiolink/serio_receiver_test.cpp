// The reply receiver, fed byte by byte without a port: acceptance rules, the effects of
// complete frames, and the parser state across receive events.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "radiolink/SerIo.h"
#include "tests/kit/case_name.h"

namespace {

using testkit::PrintTo;  // found for the cases declared here
using Bytes = std::vector<std::uint8_t>;
constexpr std::int32_t kRadio = 0x5C;

struct ReceiverCase {
  std::string Name;
  std::vector<Bytes> Events;  // the bytes of each receive event, in order
  bool Ok = false;
  bool Ng = false;
  std::int32_t Freq = 0;
  std::int32_t Mode = 0;
  std::int32_t Filter = 0;
  bool InFrame = false;  // a frame is still being received afterwards
};

class ReceiverTable : public testing::TestWithParam<ReceiverCase> {};

TEST_P(ReceiverTable, AppliesWhatArrives) {
  const ReceiverCase& c = GetParam();
  std::ostringstream out;
  radiolink::TSerIo link(1, kRadio, 9600, out);
  for (const Bytes& event : c.Events) {
    for (std::uint8_t b : event) link.ConsumeRxByte(b);
  }
  EXPECT_EQ(link.OkReceived(), c.Ok);
  EXPECT_EQ(link.NgReceived(), c.Ng);
  EXPECT_EQ(link.RigFreq(), c.Freq);
  EXPECT_EQ(link.RigMode(), c.Mode);
  EXPECT_EQ(link.RigFilter(), c.Filter);
  EXPECT_EQ(link.RxFrame() != nullptr, c.InFrame);
}

Bytes Repeat(std::uint8_t b, std::size_t n) {
  return Bytes(n, b);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

const Bytes kOkFrame{0xFE, 0xFE, 0xE0, 0x5C, 0xFB, 0xFD};
const Bytes kNgFrame{0xFE, 0xFE, 0xE0, 0x5C, 0xFA, 0xFD};
const Bytes kFreqReport{0xFE, 0xFE, 0xE0, 0x5C, 0x03, 0x00, 0x50, 0x19, 0x14, 0x00, 0xFD};
const Bytes kModeReport{0xFE, 0xFE, 0xE0, 0x5C, 0x04, 0x01, 0x02, 0xFD};

INSTANTIATE_TEST_SUITE_P(
    Receiver, ReceiverTable,
    testing::Values(
        ReceiverCase{"Ok", {kOkFrame}, true}, ReceiverCase{"Ng", {kNgFrame}, false, true},
        ReceiverCase{"FrequencyReport", {kFreqReport}, false, false, 14195000},
        ReceiverCase{"SetFrequencyEchoFromRadio",
                     {{0xFE, 0xFE, 0xE0, 0x5C, 0x05, 0x00, 0x50, 0x19, 0x14, 0x00, 0xFD}},
                     false,
                     false,
                     14195000},
        ReceiverCase{"ModeReport", {kModeReport}, false, false, 0, 1, 2},
        ReceiverCase{"ShortModeReportReadsZero",
                     {{0xFE, 0xFE, 0xE0, 0x5C, 0x06, 0x03, 0xFD}},
                     false,
                     false,
                     0,
                     3,
                     0},
        ReceiverCase{
            "BadBcdReadsZero",
            {Concat({kFreqReport, {0xFE, 0xFE, 0xE0, 0x5C, 0x03, 0x0A, 0, 0, 0, 0, 0xFD}})}},
        // Our own frame, as a CI-V bus echoes it, is dropped at the from-address.
        ReceiverCase{"OwnFrameEchoIgnored",
                     {{0xFE, 0xFE, 0x5C, 0xE0, 0x05, 0x00, 0x50, 0x19, 0x14, 0x00, 0xFD}}},
        ReceiverCase{
            "EchoThenAnswer", {{0xFE, 0xFE, 0x5C, 0xE0, 0x06, 0x01, 0x02, 0xFD}, kOkFrame}, true},
        // Interfaces that add preamble bytes do not lose the answer.
        ReceiverCase{"ThreePreambleBytes", {{0xFE, 0xFE, 0xFE, 0xE0, 0x5C, 0xFB, 0xFD}}, true},
        ReceiverCase{"FourPreambleBytes", {Concat({{0xFE, 0xFE}, kOkFrame})}, true},
        // A frame cut off by a collision does not swallow the answer behind it, nor does
        // a jam code anywhere in a frame.
        ReceiverCase{
            "CutOffFrameThenOk", {Concat({{0xFE, 0xFE, 0xE0, 0x5C, 0x03, 0x00}, kOkFrame})}, true},
        ReceiverCase{"CutOffInFromAddressThenOk", {Concat({{0xFE, 0xFE, 0xE0}, kOkFrame})}, true},
        ReceiverCase{"JamInToAddressThenOk", {Concat({{0xFE, 0xFE, 0xFC}, kOkFrame})}, true},
        ReceiverCase{"JamInCommandThenNg",
                     {Concat({{0xFE, 0xFE, 0xE0, 0x5C, 0xFC}, kNgFrame})},
                     false,
                     true},
        ReceiverCase{"JamInDataThenReport",
                     {Concat({{0xFE, 0xFE, 0xE0, 0x5C, 0x04, 0x01, 0xFC}, kFreqReport})},
                     false,
                     false,
                     14195000},
        ReceiverCase{"JammedOkIsLost", {{0xFE, 0xFE, 0xE0, 0x5C, 0xFB, 0xFC, 0xFD}}},
        ReceiverCase{"JunkBeforePreamble", {Concat({{0x00, 0x13, 0xFD, 0xE0}, kOkFrame})}, true},
        ReceiverCase{"SplitAcrossEvents",
                     {{0xFE, 0xFE, 0xE0}, {0x5C, 0x03, 0x00, 0x50}, {0x19, 0x14, 0x00}, {0xFD}},
                     false,
                     false,
                     14195000},
        ReceiverCase{
            "PartialFrameStaysOpen", {{0xFE, 0xFE, 0xE0, 0x5C, 0xFB}}, false, false, 0, 0, 0, true},
        ReceiverCase{
            "BadCommandResets", {{0xFE, 0xFE, 0xE0, 0x5C, 0x20, 0xFD}, kNgFrame}, false, true},
        ReceiverCase{"ToAddressAboveEFhResets", {Concat({{0xFE, 0xFE, 0xF0}, kOkFrame})}, true},
        // Answers count only from our radio to us; frames between others do not.
        ReceiverCase{"OkFromOtherRadioIgnored", {{0xFE, 0xFE, 0xE0, 0x70, 0xFB, 0xFD}}},
        ReceiverCase{"NgToOtherControllerIgnored", {{0xFE, 0xFE, 0xE1, 0x5C, 0xFA, 0xFD}}},
        ReceiverCase{"ReportsFollowEachOther",
                     {Concat({kFreqReport, kModeReport, kOkFrame})},
                     true,
                     false,
                     14195000,
                     1,
                     2},
        // 257 data bytes fill the record; a longer frame is dropped whole, up to its FDh,
        // and nothing is written past the record. The next frame is received normally.
        ReceiverCase{"FullRecordAccepted",
                     {Concat({{0xFE, 0xFE, 0xE0, 0x5C, 0x03}, Repeat(0x11, 257), {0xFD}})},
                     false,
                     false,
                     111111111 + 1000000000},
        ReceiverCase{
            "OverlongFrameDropped",
            {Concat({{0xFE, 0xFE, 0xE0, 0x5C, 0x03}, Repeat(0x11, 258), {0xFD}, kOkFrame})},
            true},
        ReceiverCase{
            "FrameOf300BytesThenOk",
            {Concat({{0xFE, 0xFE, 0xE0, 0x5C, 0x03}, Repeat(0x11, 294), {0xFD}}), kOkFrame},
            true}),
    [](const testing::TestParamInfo<ReceiverCase>& p) { return p.param.Name; });

}  // namespace
