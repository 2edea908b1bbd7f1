// The simulated radio without a line: answers, options, pacing and noise. Frames are read
// off the line by the codec's parser, as civsim reads them.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/baud_rates.h"
#include "radiolink/FrameParser.h"
#include "radiolink/RigModels.h"
#include "tests/kit/case_name.h"
#include "tests/kit/hex.h"
#include "tools/civsim/LineNoise.h"
#include "tools/civsim/Options.h"
#include "tools/civsim/Pacer.h"
#include "tools/civsim/Radio.h"
#include "tools/civsim/TxBacklog.h"
#include "tools/civsim/WrongRate.h"

namespace civsim {
namespace {

using radiolink::Bytes;
using radiolink::HexBytes;
using testkit::CaseName;
using testkit::Hex;
using testkit::PrintTo;  // found for the cases declared here

// The pieces civsim's parser (a radio's rules) or a controller's makes of `line`.
std::vector<radiolink::TRxPiece> Pieces(const Bytes& line, radiolink::TFrameRules rules) {
  // Parses the whole line in one Feed, so the pieces do not depend on how the bytes would arrive
  // in chunks.
  radiolink::TFrameParser parser(rules);
  std::vector<radiolink::TRxPiece> pieces;
  parser.Feed(line, pieces);
  // Without this, bytes that the parser still holds at the end of the line would be missing from
  // the pieces.
  parser.FlushJunk(pieces);
  return pieces;
}

// The one frame in `hex`, as civsim hands it to its radio.
radiolink::TRigFrame FrameOf(const char* hex) {
  // Uses the radio's rules, so the frame is split up just as civsim would split it before Receive
  // sees it.
  const auto pieces = Pieces(Hex(hex), radiolink::kRadioRules);
  // EXPECT rather than ASSERT, because a helper that returns a value cannot use ASSERT; the frame
  // text is printed with the failure.
  EXPECT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces.at(0).Kind, radiolink::TRxPiece::TKind::Frame) << hex;
  return pieces.at(0).Frame;
}

// The first model of the table at `address`.
const radiolink::TRigModel& ModelAt(std::uint8_t address) {
  // RigModelsAt can list several models that share an address; the tests take the first listed at
  // each address.
  return *radiolink::RigModelsAt(address).at(0);
}

// ---- Answers ----

struct AnswerCase {
  // The test instance's name, given to CaseName, so each row shows under its own name.
  const char* name;
  std::uint8_t address;
  // Chooses whether the radio answers normally, refuses everything, refuses only data mode, or
  // stays silent.
  Behaviour behaviour;
  // A frame as the radio receives it, in the hex text read by Hex.
  const char* frame;
  const char* reply;  // "" for none
  // The kind of state change that Receive reports, which also selects the description Converse
  // adds.
  StateChange change;
  // The whole radio state after the frame; equal to kStart wherever a frame must change nothing.
  RadioState after;
};

constexpr RadioState kStart{};  // 7000000 Hz, USB, filter 2
// The frame data 00 50 19 14 00 hold two decimal digits per byte, lowest first, which reads as
// 0014195000, that is 14195000 Hz.
constexpr RadioState kAt14195{14195000, radiolink::kModeUsb, radiolink::kFilterNormal};
// The fourth field turns the data mode on; the DataMode test starts from this state.
constexpr RadioState kUsbData{7000000, radiolink::kModeUsb, radiolink::kFilterWide, true};

class AnswerTest : public testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTest, AnswersAndChangesState) {
  const AnswerCase& c = GetParam();
  // Each case has a fresh radio at kStart, so a row's result never depends on an earlier row.
  Radio radio(ModelAt(c.address), c.address, kStart, c.behaviour);
  // The reply goes to the address in the frame's sender byte, as ReplyGoesToTheSender shows with
  // 70h in place of E0h.
  const Answer answer = radio.Receive(FrameOf(c.frame));
  EXPECT_EQ(HexBytes(answer.reply), HexBytes(Hex(c.reply)));
  EXPECT_EQ(answer.change, c.change);
  EXPECT_EQ(radio.State(), c.after);
}

// Short names that keep the case rows on one line.
constexpr auto N = Behaviour::Normal;
constexpr auto kNone = StateChange::None;

// Every reply here, when there is one, is a read answer or one of two short acknowledgements: FB
// for a frame that was carried out and FA for one that was refused. In every refused row the
// expected state is kStart. Broadcast rows show that a read is answered from the radio's own
// address while a setting gets no reply at all.
const AnswerCase kAnswerCases[] = {
    {"ReadFrequency", 0x5C, N, "FE FE 5C E0 03 FD", "FE FE E0 5C 03 00 00 00 07 00 FD", kNone,
     kStart},
    {"ReadMode", 0x5C, N, "FE FE 5C E0 04 FD", "FE FE E0 5C 04 01 02 FD", kNone, kStart},
    {"SetFrequency", 0x5C, N, "FE FE 5C E0 05 00 50 19 14 00 FD", "FE FE E0 5C FB FD",
     StateChange::Frequency, kAt14195},
    // The IC-R8500 (4Ah) receives up to 2 GHz.
    {"SetFrequencyOneGigahertz",
     0x4A,
     N,
     "FE FE 4A E0 05 00 00 00 00 10 FD",
     "FE FE E0 4A FB FD",
     StateChange::Frequency,
     {1000000000, radiolink::kModeUsb, 2}},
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
     {7000000, radiolink::kModeLsb, radiolink::kFilterNarrow}},
    {"SetModeKeepsFilter",
     0x5C,
     N,
     "FE FE 5C E0 06 03 FD",
     "FE FE E0 5C FB FD",
     StateChange::Mode,
     {7000000, radiolink::kModeCw, radiolink::kFilterNormal}},
    {"SetModeWithoutDataIsRefused", 0x5C, N, "FE FE 5C E0 06 FD", "FE FE E0 5C FA FD", kNone,
     kStart},
    {"SetModeWithThreeBytesIsRefused", 0x5C, N, "FE FE 5C E0 06 01 02 03 FD", "FE FE E0 5C FA FD",
     kNone, kStart},
    {"ReadWithDataIsRefused", 0x5C, N, "FE FE 5C E0 03 00 FD", "FE FE E0 5C FA FD", kNone, kStart},
    {"UnknownCommandIsRefused", 0x5C, N, "FE FE 5C E0 18 FD", "FE FE E0 5C FA FD", kNone, kStart},
    {"CommandBeyond1FhIsRefused", 0x5C, N, "FE FE 5C E0 25 00 FD", "FE FE E0 5C FA FD", kNone,
     kStart},
    {"ReplyGoesToTheSender", 0x5C, N, "FE FE 5C 70 04 FD", "FE FE 70 5C 04 01 02 FD", kNone,
     kStart},
    {"OtherAddressIsIgnored", 0x5C, N, "FE FE 5D E0 05 00 50 19 14 00 FD", "", kNone, kStart},
    // A controller's frame to every radio (00h): each answers a read from its own
    // address, but no one makes a setting sent to all.
    {"BroadcastSettingIsNeitherMadeNorAnswered", 0x5C, N, "FE FE 00 E0 05 00 50 19 14 00 FD", "",
     kNone, kStart},
    {"BroadcastDataModeIsNotRefusedEither", 0x94, Behaviour::NgDataMode,
     "FE FE 00 E0 1A 06 01 01 FD", "", kNone, kStart},
    {"BroadcastTransceiverId", 0x94, N, "FE FE 00 E0 19 00 FD", "FE FE E0 94 19 00 94 FD", kNone,
     kStart},
    {"BroadcastTransceiverIdUnknownToTheOriginalRows", 0x5C, N, "FE FE 00 E0 19 00 FD",
     "FE FE E0 5C FA FD", kNone, kStart},
    {"BroadcastReadFrequency", 0x5C, N, "FE FE 00 E0 03 FD", "FE FE E0 5C 03 00 00 00 07 00 FD",
     kNone, kStart},
    {"BroadcastToAnNgRadio", 0x5C, Behaviour::Ng, "FE FE 00 E0 03 FD", "FE FE E0 5C FA FD", kNone,
     kStart},
    {"BroadcastToASilentRadio", 0x5C, Behaviour::Silent, "FE FE 00 E0 03 FD", "", kNone, kStart},
    {"AnotherRadiosTransceiveReportIsNotAnswered", 0x5C, N, "FE FE 00 5D 00 00 50 19 14 00 FD", "",
     kNone, kStart},
    {"NgRadioRefusesAndKeepsState", 0x5C, Behaviour::Ng, "FE FE 5C E0 05 00 50 19 14 00 FD",
     "FE FE E0 5C FA FD", kNone, kStart},
    {"SilentRadioIgnores", 0x5C, Behaviour::Silent, "FE FE 5C E0 05 00 50 19 14 00 FD", "", kNone,
     kStart},
    // The radios of today, by their default addresses: IC-7300 94h, IC-7100 88h (no
    // 25h/26h), IC-7200 76h (1A 04), IC-756Pro2 64h (1A 06 without a filter byte),
    // IC-7000 70h (no data modes).
    {"TransceiverId", 0x94, N, "FE FE 94 E0 19 00 FD", "FE FE E0 94 19 00 94 FD", kNone, kStart},
    {"TransceiverIdUnknownToTheOriginalRows", 0x5C, N, "FE FE 5C E0 19 00 FD", "FE FE E0 5C FA FD",
     kNone, kStart},
    {"ReadSplit", 0x94, N, "FE FE 94 E0 0F FD", "FE FE E0 94 0F 00 FD", kNone, kStart},
    {"TransceiverIdOfARadioWithoutVfoCommands", 0x88, N, "FE FE 88 E0 19 00 FD",
     "FE FE E0 88 19 00 88 FD", kNone, kStart},
    {"ReadSelectedVfoFrequency", 0x94, N, "FE FE 94 E0 25 00 FD",
     "FE FE E0 94 25 00 00 00 00 07 00 FD", kNone, kStart},
    {"SetSelectedVfoFrequency", 0x94, N, "FE FE 94 E0 25 00 00 50 19 14 00 FD", "FE FE E0 94 FB FD",
     StateChange::Frequency, kAt14195},
    {"SetUnselectedVfoFrequency", 0x94, N, "FE FE 94 E0 25 01 00 50 19 14 00 FD",
     "FE FE E0 94 FB FD", StateChange::OtherFrequency, kStart},
    {"VfoFrequencyOfAThirdVfoIsRefused", 0x94, N, "FE FE 94 E0 25 02 FD", "FE FE E0 94 FA FD",
     kNone, kStart},
    {"ReadVfoMode", 0x94, N, "FE FE 94 E0 26 00 FD", "FE FE E0 94 26 00 01 00 02 FD", kNone,
     kStart},
    {"SetVfoModeWithData", 0x94, N, "FE FE 94 E0 26 00 01 01 01 FD", "FE FE E0 94 FB FD",
     StateChange::Mode, kUsbData},
    {"VfoModeWithABadDataByteIsRefused", 0x94, N, "FE FE 94 E0 26 00 01 02 01 FD",
     "FE FE E0 94 FA FD", kNone, kStart},
    {"NoVfoCommandsWhereTheRadioHasNone", 0x88, N, "FE FE 88 E0 25 00 FD", "FE FE E0 88 FA FD",
     kNone, kStart},
    {"DataModeOn", 0x94, N, "FE FE 94 E0 1A 06 01 01 FD", "FE FE E0 94 FB FD", StateChange::Mode,
     kUsbData},
    {"DataModeOnWithoutFilterByte",
     0x94,
     N,
     "FE FE 94 E0 1A 06 01 FD",
     "FE FE E0 94 FB FD",
     StateChange::Mode,
     {7000000, radiolink::kModeUsb, radiolink::kFilterNormal, true}},
    {"ReadDataModeOff", 0x94, N, "FE FE 94 E0 1A 06 FD", "FE FE E0 94 1A 06 00 00 FD", kNone,
     kStart},
    {"Ic7200DataModeOn", 0x76, N, "FE FE 76 E0 1A 04 01 01 FD", "FE FE E0 76 FB FD",
     StateChange::Mode, kUsbData},
    {"Ic7200RefusesTheCommonForm", 0x76, N, "FE FE 76 E0 1A 06 01 01 FD", "FE FE E0 76 FA FD",
     kNone, kStart},
    {"OneByteFormDataModeOn",
     0x64,
     N,
     "FE FE 64 E0 1A 06 01 FD",
     "FE FE E0 64 FB FD",
     StateChange::Mode,
     {7000000, radiolink::kModeUsb, radiolink::kFilterNormal, true}},
    {"OneByteFormRefusesAFilterByte", 0x64, N, "FE FE 64 E0 1A 06 01 01 FD", "FE FE E0 64 FA FD",
     kNone, kStart},
    {"ReadOneByteFormDataMode", 0x64, N, "FE FE 64 E0 1A 06 FD", "FE FE E0 64 1A 06 00 FD", kNone,
     kStart},
    {"NoDataModeOnAnIc7000", 0x70, N, "FE FE 70 E0 1A 06 01 01 FD", "FE FE E0 70 FA FD", kNone,
     kStart},
    {"NgDataModeRefusesTheDataMode", 0x94, Behaviour::NgDataMode, "FE FE 94 E0 1A 06 01 01 FD",
     "FE FE E0 94 FA FD", kNone, kStart},
    {"NgDataModeTakesTheMode",
     0x94,
     Behaviour::NgDataMode,
     "FE FE 94 E0 06 00 01 FD",
     "FE FE E0 94 FB FD",
     StateChange::Mode,
     {7000000, radiolink::kModeLsb, radiolink::kFilterWide}},
};

// The same test body runs three times, over kAnswerCases, kAboveTwoGigahertzCases and
// kStrictCases, each under its own prefix.
INSTANTIATE_TEST_SUITE_P(Cases, AnswerTest, testing::ValuesIn(kAnswerCases), CaseName());

// The IC-905 (ACh) above 2 GHz: its bands of 2.4, 5.6 and 10 GHz, in five bytes up to
// 5.85 GHz and six above, every digit as it stands.
constexpr RadioState At(std::int64_t hz) {
  // A state that differs from kStart only in its frequency, for the cases above 2 GHz.
  return {hz, radiolink::kModeUsb, radiolink::kFilterNormal};
}
// Traced through the digits: 00 00 10 04 23 reads as 2304100000 Hz, and the sixth byte in 00 00 10
// 68 03 01 adds the tens of gigahertz, giving 10368100000 Hz. A sixth byte of 00 leaves 2304100000
// Hz unchanged.
const AnswerCase kAboveTwoGigahertzCases[] = {
    {"Ic905Takes2304MHzInFiveBytes", 0xAC, N, "FE FE AC E0 05 00 00 10 04 23 FD",
     "FE FE E0 AC FB FD", StateChange::Frequency, At(2304100000)},
    {"Ic905Takes5760MHzInFiveBytes", 0xAC, N, "FE FE AC E0 05 00 00 10 60 57 FD",
     "FE FE E0 AC FB FD", StateChange::Frequency, At(5760100000)},
    {"Ic905Takes10GHzInSixBytes", 0xAC, N, "FE FE AC E0 05 00 00 10 68 03 01 FD",
     "FE FE E0 AC FB FD", StateChange::Frequency, At(10368100000)},
    {"Ic905TakesSixBytesBelow10GHzToo", 0xAC, N, "FE FE AC E0 05 00 00 10 04 23 00 FD",
     "FE FE E0 AC FB FD", StateChange::Frequency, At(2304100000)},
    {"Ic905TakesItsVfoFrequencyInSixBytes", 0xAC, N, "FE FE AC E0 25 01 00 00 10 68 03 01 FD",
     "FE FE E0 AC FB FD", StateChange::OtherFrequency, kStart},
    {"Ic905RefusesTheGapBetweenItsBands", 0xAC, N, "FE FE AC E0 05 00 00 00 00 34 FD",
     "FE FE E0 AC FA FD", kNone, kStart},
    {"Ic905RefusesAbove10_5GHz", 0xAC, N, "FE FE AC E0 05 00 00 00 00 50 01 FD",
     "FE FE E0 AC FA FD", kNone, kStart},
    {"Ic905RefusesSevenBytes", 0xAC, N, "FE FE AC E0 05 00 00 10 68 03 01 00 FD",
     "FE FE E0 AC FA FD", kNone, kStart},
    {"Ic905RefusesADigitThatIsNone", 0xAC, N, "FE FE AC E0 05 00 00 10 68 03 0A FD",
     "FE FE E0 AC FA FD", kNone, kStart},
    // Six bytes are the IC-905's: another radio refuses them.
    {"SixBytesElsewhereAreRefused", 0xA2, N, "FE FE A2 E0 05 00 00 00 45 01 00 FD",
     "FE FE E0 A2 FA FD", kNone, kStart},
    // The IC-R8600 (96h) receives up to 3 GHz: its 1 GHz digit is 2 there, not 1.
    {"TheGigahertzDigitIsNotClamped", 0x96, N, "FE FE 96 E0 05 00 00 00 00 25 FD",
     "FE FE E0 96 FB FD", StateChange::Frequency, At(2500000000)},
};
// Uses the same AnswerTest body, so these rows also check the change kind and the state
// afterwards.
INSTANTIATE_TEST_SUITE_P(AboveTwoGigahertz, AnswerTest, testing::ValuesIn(kAboveTwoGigahertzCases),
                         CaseName());

// The reports of the IC-905 follow its frequency: five bytes up to 5.85 GHz, six above,
// for 03h, 25h and the transceive broadcast alike.
TEST(Ic905, ReportsInFiveBytesOrSix) {
  // One frequency with the three replies the radio must form from it.
  struct Case {
    std::int64_t Hz;
    const char* Read;
    const char* VfoRead;
    const char* Broadcast;
  };
  // 5850000000 Hz is the highest value that still goes in five bytes (00 00 00 50 58); 10368100000
  // Hz needs the sixth byte 01.
  const Case cases[] = {
      {145000000, "FE FE E0 AC 03 00 00 00 45 01 FD", "FE FE E0 AC 25 00 00 00 00 45 01 FD",
       "FE FE 00 AC 00 00 00 00 45 01 FD"},
      {5850000000, "FE FE E0 AC 03 00 00 00 50 58 FD", "FE FE E0 AC 25 00 00 00 00 50 58 FD",
       "FE FE 00 AC 00 00 00 00 50 58 FD"},
      {10368100000, "FE FE E0 AC 03 00 00 10 68 03 01 FD", "FE FE E0 AC 25 00 00 00 10 68 03 01 FD",
       "FE FE 00 AC 00 00 00 10 68 03 01 FD"},
  };
  for (const Case& c : cases) {
    Radio radio(ModelAt(0xAC), 0xAC, At(c.Hz), Behaviour::Normal);
    // The VFO read carries the selector 00 after 25h, so its frequency starts one byte later than
    // in the 03h reply.
    EXPECT_EQ(HexBytes(radio.Receive(FrameOf("FE FE AC E0 03 FD")).reply), c.Read);
    EXPECT_EQ(HexBytes(radio.Receive(FrameOf("FE FE AC E0 25 00 FD")).reply), c.VfoRead);
    // The broadcast is addressed to 00h with command 00h and carries the same frequency bytes as
    // the 03h read.
    EXPECT_EQ(HexBytes(radio.TransceiveFrame()), c.Broadcast);
  }
}

// Only LSB, USB, AM and FM have a data mode, as on the radios: a mode frame to another
// mode leaves no data flag behind, the data-mode read answers 00 there, and the data mode
// cannot go on there. Once CW after PKTUSB read back as "CW-D".
TEST(DataMode, OnlyInTheModesThatHaveOne) {
  // One frame sent and the reply expected; the steps of a case run in order on one radio.
  struct Step {
    const char* Frame;
    const char* Reply;
  };
  struct Case {
    const char* Name;
    std::uint8_t Address;
    std::vector<Step> Steps;
    bool DataAfter;
  };
  // Traced: CwAfterUsbData leaves CW and comes back to USB, and the data-mode read still gives 00
  // 00, so the flag was cleared, not hidden. In VfoModeCwWithDataIsRefused, the read that follows
  // gives 03 00 01: CW, data off, and filter 1 kept from kUsbData.
  const Case cases[] = {
      {"CwAfterUsbData",
       0x94,
       {{"FE FE 94 E0 06 03 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 1A 06 FD", "FE FE E0 94 1A 06 00 00 FD"},
        {"FE FE 94 E0 06 01 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 1A 06 FD", "FE FE E0 94 1A 06 00 00 FD"}},
       false},
      {"RttyAfterUsbData", 0x94, {{"FE FE 94 E0 06 04 02 FD", "FE FE E0 94 FB FD"}}, false},
      {"LsbAfterUsbDataKeepsIt",
       0x94,
       {{"FE FE 94 E0 06 00 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 1A 06 FD", "FE FE E0 94 1A 06 01 01 FD"}},
       true},
      {"FmAfterUsbDataKeepsIt", 0x94, {{"FE FE 94 E0 06 05 01 FD", "FE FE E0 94 FB FD"}}, true},
      {"NoDataModeInCw",
       0x94,
       {{"FE FE 94 E0 06 03 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 1A 06 01 01 FD", "FE FE E0 94 FA FD"},
        {"FE FE 94 E0 1A 06 00 00 FD", "FE FE E0 94 FB FD"}},
       false},
      {"VfoModeCwWithDataIsRefused",
       0x94,
       {{"FE FE 94 E0 26 00 03 01 01 FD", "FE FE E0 94 FA FD"},
        {"FE FE 94 E0 26 00 03 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 26 00 FD", "FE FE E0 94 26 00 03 00 01 FD"}},
       false},
      {"OneByteFormInRtty",
       0x64,
       {{"FE FE 64 E0 06 04 FD", "FE FE E0 64 FB FD"},
        {"FE FE 64 E0 1A 06 FD", "FE FE E0 64 1A 06 00 FD"},
        {"FE FE 64 E0 1A 06 01 FD", "FE FE E0 64 FA FD"}},
       false},
      {"Ic7200InCw",
       0x76,
       {{"FE FE 76 E0 06 03 FD", "FE FE E0 76 FB FD"},
        {"FE FE 76 E0 1A 04 FD", "FE FE E0 76 1A 04 00 00 FD"}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Every case starts from kUsbData, so a data flag that survived would show up in the last read
    // or in DataAfter.
    Radio radio(ModelAt(c.Address), c.Address, kUsbData, Behaviour::Normal);
    for (const Step& step : c.Steps) {
      EXPECT_EQ(HexBytes(radio.Receive(FrameOf(step.Frame)).reply), step.Reply) << step.Frame;
    }
    // Checks the stored flag directly, in case it differs from the replies.
    EXPECT_EQ(radio.State().data_mode, c.DataAfter);
  }
}

// What a radio refuses as the real one would, by its row: frequencies outside its receive
// ranges, filter codes it does not have, VFO selections it does not list; and the reads
// of its filter width. By default addresses: IC-7300 94h (30 kHz - 74.8 MHz, filters 1-3,
// VFO A/B), IC-9700 A2h (144, 430 and 1240 MHz bands), IC-756Pro 5Ch (main and sub),
// IC-R75 5Ah (filters 0-2, one VFO), IC-706 48h (filters 0-2), IC-735 04h (filter codes
// not known: 0-3), IC-7200 76h, IC-7800 6Ah.
const AnswerCase kStrictCases[] = {
    // Receive ranges, for 05h and 25h alike.
    {"FrequencyAtTheTopOfTheRange",
     0x94,
     N,
     "FE FE 94 E0 05 00 00 80 74 00 FD",
     "FE FE E0 94 FB FD",
     StateChange::Frequency,
     {74800000, radiolink::kModeUsb, radiolink::kFilterNormal}},
    {"FrequencyAboveTheRangeIsRefused", 0x94, N, "FE FE 94 E0 05 10 00 80 74 00 FD",
     "FE FE E0 94 FA FD", kNone, kStart},
    {"FrequencyBelowTheRangeIsRefused", 0x94, N, "FE FE 94 E0 05 90 99 02 00 00 FD",
     "FE FE E0 94 FA FD", kNone, kStart},
    {"VfoFrequencyOutsideTheRangeIsRefused", 0x94, N, "FE FE 94 E0 25 01 00 00 00 80 00 FD",
     "FE FE E0 94 FA FD", kNone, kStart},
    {"VhfRadioTakesTwoMetres",
     0xA2,
     N,
     "FE FE A2 E0 05 00 00 00 45 01 FD",
     "FE FE E0 A2 FB FD",
     StateChange::Frequency,
     {145000000, radiolink::kModeUsb, radiolink::kFilterNormal}},
    {"VhfRadioRefusesShortWave", 0xA2, N, "FE FE A2 E0 05 00 50 19 14 00 FD", "FE FE E0 A2 FA FD",
     kNone, kStart},
    {"VhfRadioRefusesTheGapBetweenItsBands", 0xA2, N, "FE FE A2 E0 05 00 00 00 00 02 FD",
     "FE FE E0 A2 FA FD", kNone, kStart},
    // Filter codes, for 06h and 26h alike.
    {"FilterZeroIsRefusedWhereTheyCountFromOne", 0x5C, N, "FE FE 5C E0 06 01 00 FD",
     "FE FE E0 5C FA FD", kNone, kStart},
    {"FilterFourIsRefused", 0x5C, N, "FE FE 5C E0 06 01 04 FD", "FE FE E0 5C FA FD", kNone, kStart},
    {"IcR75CountsFromZero",
     0x5A,
     N,
     "FE FE 5A E0 06 01 00 FD",
     "FE FE E0 5A FB FD",
     StateChange::Mode,
     {7000000, radiolink::kModeUsb, 0}},
    {"IcR75HasNoFilterThree", 0x5A, N, "FE FE 5A E0 06 01 03 FD", "FE FE E0 5A FA FD", kNone,
     kStart},
    {"Ic706CountsFromZero",
     0x48,
     N,
     "FE FE 48 E0 06 00 00 FD",
     "FE FE E0 48 FB FD",
     StateChange::Mode,
     {7000000, radiolink::kModeLsb, 0}},
    {"FilterCodesNotKnownAreZeroToThree",
     0x04,
     N,
     "FE FE 04 E0 06 03 00 FD",
     "FE FE E0 04 FB FD",
     StateChange::Mode,
     {7000000, radiolink::kModeCw, 0}},
    {"FilterFourOfUnknownFiltersIsRefused", 0x04, N, "FE FE 04 E0 06 03 04 FD", "FE FE E0 04 FA FD",
     kNone, kStart},
    {"VfoModeFilterIsCheckedToo", 0x94, N, "FE FE 94 E0 26 00 01 00 04 FD", "FE FE E0 94 FA FD",
     kNone, kStart},
    // VFO selections.
    {"SelectVfoB", 0x94, N, "FE FE 94 E0 07 01 FD", "FE FE E0 94 FB FD", StateChange::Vfo, kStart},
    {"EqualizeVfoAAndB", 0x94, N, "FE FE 94 E0 07 A0 FD", "FE FE E0 94 FB FD",
     StateChange::Equalized, kStart},
    {"ExchangeVfoAAndB", 0x94, N, "FE FE 94 E0 07 B0 FD", "FE FE E0 94 FB FD",
     StateChange::Exchanged, kStart},
    {"NoMainAndSubOnAnIc7300", 0x94, N, "FE FE 94 E0 07 D0 FD", "FE FE E0 94 FA FD", kNone, kStart},
    {"SubReceiverOfAnIc756Pro", 0x5C, N, "FE FE 5C E0 07 D1 FD", "FE FE E0 5C FB FD",
     StateChange::Receiver, kStart},
    {"ExchangeMainAndSub", 0x5C, N, "FE FE 5C E0 07 B0 FD", "FE FE E0 5C FB FD",
     StateChange::Exchanged, kStart},
    {"NoVfoBOnAnIc756Pro", 0x5C, N, "FE FE 5C E0 07 01 FD", "FE FE E0 5C FA FD", kNone, kStart},
    {"NoEqualizeOnAnIc756Pro", 0x5C, N, "FE FE 5C E0 07 A0 FD", "FE FE E0 5C FA FD", kNone, kStart},
    {"TheOneVfoOfAnIcR75", 0x5A, N, "FE FE 5A E0 07 00 FD", "FE FE E0 5A FB FD", StateChange::Vfo,
     kStart},
    {"NoVfoBOnAnIcR75", 0x5A, N, "FE FE 5A E0 07 01 FD", "FE FE E0 5A FA FD", kNone, kStart},
    {"SelectionWithoutDataIsRefused", 0x94, N, "FE FE 94 E0 07 FD", "FE FE E0 94 FA FD", kNone,
     kStart},
    {"SelectionWithTwoBytesIsRefused", 0x94, N, "FE FE 94 E0 07 00 00 FD", "FE FE E0 94 FA FD",
     kNone, kStart},
    // Filter width: USB, filter 2 is 2.4 kHz (28).
    {"FilterWidth", 0x94, N, "FE FE 94 E0 1A 03 FD", "FE FE E0 94 1A 03 28 FD", kNone, kStart},
    {"Ic7200FilterWidth", 0x76, N, "FE FE 76 E0 1A 02 FD", "FE FE E0 76 1A 02 28 FD", kNone,
     kStart},
    {"Ic7200HasNo1A03", 0x76, N, "FE FE 76 E0 1A 03 FD", "FE FE E0 76 FA FD", kNone, kStart},
    {"NoFilterWidthOnTheOriginalRows", 0x5C, N, "FE FE 5C E0 1A 03 FD", "FE FE E0 5C FA FD", kNone,
     kStart},
    {"FilterWidthIsNotSet", 0x94, N, "FE FE 94 E0 1A 03 28 FD", "FE FE E0 94 FA FD", kNone, kStart},
    {"Ic7800HasVfoCommands", 0x6A, N, "FE FE 6A E0 25 00 FD", "FE FE E0 6A 25 00 00 00 00 07 00 FD",
     kNone, kStart},
};

INSTANTIATE_TEST_SUITE_P(Strict, AnswerTest, testing::ValuesIn(kStrictCases), CaseName());

TEST(Radio, ReportsAFilterWidthForModesThatHaveOne) {
  // Only the first model at each address is used, as in the answer tests.
  const radiolink::TRigModel& ic7300 = ModelAt(0x94);
  const radiolink::TRigModel& ic706 = ModelAt(0x48);  // counts from filter 0
  struct Case {
    const radiolink::TRigModel& model;
    std::uint8_t mode;
    std::uint8_t filter;
    std::optional<int> index;
  };
  // An index of std::nullopt means the mode has no filter width to report; the comments give the
  // width each index stands for.
  const Case cases[] = {
      {ic7300, radiolink::kModeLsb, 1, 34},  // 3.0 kHz
      {ic7300, radiolink::kModeUsb, 3, 22},  // 1.8 kHz
      {ic7300, radiolink::kModeCw, 1, 16},   // 1.2 kHz
      {ic7300, radiolink::kModeCwR, 2, 9},   // 500 Hz
      {ic7300, radiolink::kModeRtty, 3, 4},  // 250 Hz
      {ic7300, radiolink::kModeAm, 1, 44},   // 9 kHz
      {ic7300, radiolink::kModeAm, 3, 14},   // 3 kHz
      {ic706, radiolink::kModeUsb, 0, 34},   // wide
      {ic7300, radiolink::kModeFm, 2, std::nullopt}, {ic7300, radiolink::kModeDv, 2, std::nullopt},
  };
  for (const Case& c : cases) {
    // The frequency is fixed at 7 MHz because only the mode and filter are under test.
    EXPECT_EQ(FilterWidthIndex(c.model, {7000000, c.mode, c.filter}), c.index)
        << c.model.Name << " mode " << int{c.mode} << " filter " << int{c.filter};
  }
}

TEST(Radio, BroadcastsItsFrequencyInItsOwnForm) {
  // Five bytes at 5Ch give 00 00 50 19 14 00 after the header; at 04h the same digits lose their
  // top byte.
  EXPECT_EQ(HexBytes(Radio(ModelAt(0x5C), 0x5C, kAt14195, N).TransceiveFrame()),
            "FE FE 00 5C 00 00 50 19 14 00 FD");
  EXPECT_EQ(HexBytes(Radio(ModelAt(0x04), 0x04, kAt14195, N).TransceiveFrame()),
            "FE FE 00 04 00 00 50 19 14 FD");
}

TEST(Radio, DescribesItsState) {
  EXPECT_EQ(DescribeFrequency(kAt14195), "frequency 14195000 Hz");
  // A mode code with no name is shown as two hex digits followed by h.
  EXPECT_EQ(DescribeMode({14195000, 0x12, 1}), "mode 12h filter 1");
  EXPECT_EQ(DescribeMode({14195000, radiolink::kModeDv, 1}), "mode DV filter 1");
  EXPECT_EQ(DescribeMode(kStart), "mode USB filter 2");
  // The data mode adds -D to the mode name, and the filter of kUsbData is 1.
  EXPECT_EQ(DescribeMode(kUsbData), "mode USB-D filter 1");
  EXPECT_EQ(ModeName(radiolink::kModeRttyR), "RTTY-R");
}

// The reply to the frame `hex`, and the state line it causes: "FE FE E0 94 FB FD / VFO B".
std::string Converse(Radio& radio, const char* hex) {
  // A refused frame reports no change, so only the reply bytes appear, as with 07 02.
  const Answer answer = radio.Receive(FrameOf(hex));
  // The description comes from Describe, which picks the text by the kind of change.
  return HexBytes(answer.reply) +
         (answer.change == kNone ? "" : " / " + radio.Describe(answer.change));
}

// The selected VFO is the one 03h-06h work on; 07 00/01 chooses it, 25h/26h reach both.
TEST(Radio, KeepsTwoVfos) {
  Radio radio(ModelAt(0x94), 0x94, kStart, N);
  // Every send goes to the same radio, so each expectation depends on the ones before it.
  const auto send = [&radio](const char* hex) { return Converse(radio, hex); };
  // 25h and 26h with selector 01 set the unselected VFO, B here, and leave the 03h read on A at 7
  // MHz.
  EXPECT_EQ(send("FE FE 94 E0 25 01 00 50 19 14 00 FD"),
            "FE FE E0 94 FB FD / other VFO: frequency 14195000 Hz");
  EXPECT_EQ(send("FE FE 94 E0 26 01 00 00 03 FD"),
            "FE FE E0 94 FB FD / other VFO: mode LSB filter 3");
  EXPECT_EQ(send("FE FE 94 E0 03 FD"), "FE FE E0 94 03 00 00 00 07 00 FD");
  EXPECT_EQ(send("FE FE 94 E0 07 01 FD"), "FE FE E0 94 FB FD / VFO B");
  // After 07 01 the 03h and 04h reads follow VFO B: 14195000 Hz, then LSB with filter 3.
  EXPECT_EQ(send("FE FE 94 E0 03 FD"), "FE FE E0 94 03 00 50 19 14 00 FD");
  EXPECT_EQ(send("FE FE 94 E0 04 FD"), "FE FE E0 94 04 00 03 FD");
  // With B selected, selector 01 means the unselected VFO, which is now A at 7 MHz.
  EXPECT_EQ(send("FE FE 94 E0 25 01 FD"), "FE FE E0 94 25 01 00 00 00 07 00 FD");
  EXPECT_EQ(send("FE FE 94 E0 07 00 FD"), "FE FE E0 94 FB FD / VFO A");
  EXPECT_EQ(send("FE FE 94 E0 25 00 FD"), "FE FE E0 94 25 00 00 00 00 07 00 FD");
  // This row offers only VFO A and B, so 07 02 is refused and nothing changes.
  EXPECT_EQ(send("FE FE 94 E0 07 02 FD"), "FE FE E0 94 FA FD");
}

// A radio with main and sub receivers, each with VFO A and B: 07 D0/D1 choose the receiver,
// 07 00/01 the VFO within it; the unselected VFO of 25h/26h is the other receiver's.
TEST(Radio, KeepsVfoAAndBOfAMainAndASubReceiver) {
  // A starting frequency inside the 144 MHz band that this row receives.
  constexpr RadioState k2m{144000000, radiolink::kModeUsb, radiolink::kFilterNormal};
  Radio radio(ModelAt(0xA2), 0xA2, k2m, N);  // IC-9700
  const auto send = [&radio](const char* hex) { return Converse(radio, hex); };
  // Sets the main receiver's selected VFO; 25 01 then sets the sub receiver, which is the
  // unselected one here.
  EXPECT_EQ(send("FE FE A2 E0 05 00 00 20 44 01 FD"), "FE FE E0 A2 FB FD / frequency 144200000 Hz");
  EXPECT_EQ(send("FE FE A2 E0 25 01 00 00 50 45 01 FD"),
            "FE FE E0 A2 FB FD / other VFO: frequency 145500000 Hz");
  EXPECT_EQ(send("FE FE A2 E0 07 D1 FD"), "FE FE E0 A2 FB FD / sub receiver");
  // With the sub receiver selected, 03h reads its 145500000 Hz.
  EXPECT_EQ(send("FE FE A2 E0 03 FD"), "FE FE E0 A2 03 00 00 50 45 01 FD");
  EXPECT_EQ(send("FE FE A2 E0 07 B0 FD"), "FE FE E0 A2 FB FD / main and sub exchanged");
  // The exchange swaps the receivers while the sub stays selected, so it now reads main's former
  // 144200000 Hz.
  EXPECT_EQ(send("FE FE A2 E0 03 FD"), "FE FE E0 A2 03 00 00 20 44 01 FD");
  // The unselected VFO is the other receiver's, now holding 145500000 Hz.
  EXPECT_EQ(send("FE FE A2 E0 25 01 FD"), "FE FE E0 A2 25 01 00 00 50 45 01 FD");
  EXPECT_EQ(send("FE FE A2 E0 07 01 FD"), "FE FE E0 A2 FB FD / VFO B");
  // VFO B of the selected receiver still holds the starting 144000000 Hz.
  EXPECT_EQ(send("FE FE A2 E0 03 FD"), "FE FE E0 A2 03 00 00 00 44 01 FD");
  // Equalizing copies B onto A, so after 07 00 the read of VFO A gives 144000000 Hz as well.
  EXPECT_EQ(send("FE FE A2 E0 07 A0 FD"), "FE FE E0 A2 FB FD / VFO A and B equalized");
  EXPECT_EQ(send("FE FE A2 E0 07 00 FD"), "FE FE E0 A2 FB FD / VFO A");
  EXPECT_EQ(send("FE FE A2 E0 03 FD"), "FE FE E0 A2 03 00 00 00 44 01 FD");
  EXPECT_EQ(send("FE FE A2 E0 07 D0 FD"), "FE FE E0 A2 FB FD / main receiver");
  // Back on main, which took the sub's 145500000 Hz in the exchange.
  EXPECT_EQ(send("FE FE A2 E0 03 FD"), "FE FE E0 A2 03 00 00 50 45 01 FD");
  // Shows that 07 D0 cleared the sub selection, not just the frequency that was read.
  EXPECT_FALSE(radio.SubSelected());
}

TEST(Radio, ADetunedRadioSetsAnotherFrequencyAndSaysOk) {
  Radio radio(ModelAt(0x94), 0x94, kStart, N);
  // A detune of 100 Hz: every frequency set lands 100 Hz above the value sent, on either VFO,
  // while the reply is still FB.
  radio.SetDetune(100);
  EXPECT_EQ(HexBytes(radio.Receive(FrameOf("FE FE 94 E0 05 00 50 19 14 00 FD")).reply),
            "FE FE E0 94 FB FD");
  EXPECT_EQ(radio.State().frequency_hz, 14195100);
  radio.Receive(FrameOf("FE FE 94 E0 25 01 00 50 19 14 00 FD"));
  EXPECT_EQ(radio.OtherVfo().frequency_hz, 14195100);
  // As far as the frequency data reach.
  // An IC-706 (up to 200 MHz) at the IC-735's address, which takes four-byte frequencies.
  Radio at04(*radiolink::FindRigModel("IC-706"), 0x04, kStart, N);
  // At 04h the frequency data have four bytes, so the radio cannot go beyond their eight digits.
  at04.SetDetune(2000000);
  at04.Receive(FrameOf("FE FE 04 E0 05 00 00 00 99 FD"));
  // 00 00 00 99 is 99000000 Hz; adding 2000000 Hz would give 101000000 Hz, which is held at
  // 99999999, the largest value four bytes carry.
  EXPECT_EQ(at04.State().frequency_hz, 99999999);
}

// ---- Options ----

ParsedOptions Parse(std::vector<std::string> args) {
  // Takes the arguments by value so that brace lists can be passed straight in.
  return ParseOptions(args);
}

TEST(Options, DefaultsAreAnIc756ProOn7MHzUsb) {
  // With no arguments every field takes its default, and no error is set.
  const ParsedOptions parsed = Parse({});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.address, 0x5C);
  EXPECT_EQ(parsed.options.baud, 9600);
  EXPECT_EQ(parsed.options.frequency_hz, 7000000);
  EXPECT_EQ(parsed.options.behaviour, Behaviour::Normal);
}

TEST(Options, ReadsEveryValueForm) {
  // Mixes the two forms, option then value and option=value, plus flags; a model name in lower
  // case is accepted, and $ marks a hexadecimal number.
  const ParsedOptions parsed = Parse({"--model",
                                      "ic-735",
                                      "--baud=1200",
                                      "--freq",
                                      "3573000",
                                      "--latency",
                                      "20",
                                      "--transceive=$64",
                                      "--hangup-after",
                                      "2",
                                      "--ng",
                                      "--echo",
                                      "--pace",
                                      "--noise",
                                      "--seed",
                                      "7",
                                      "--trace",
                                      "--stdin-quit",
                                      "--link",
                                      "/tmp/x",
                                      "--junk",
                                      "foreign,storm",
                                      "--jam",
                                      "3",
                                      "--detune=250"});
  ASSERT_EQ(parsed.error, "");
  const Options& o = parsed.options;
  EXPECT_EQ(o.address, 0x04);
  EXPECT_EQ(o.baud, 1200);
  EXPECT_EQ(o.frequency_hz, 3573000);
  EXPECT_EQ(o.latency, std::vector{std::chrono::milliseconds(20)});
  // $64 is hexadecimal, so the transceive interval is 100 ms.
  EXPECT_EQ(o.transceive, std::chrono::milliseconds(100));
  EXPECT_EQ(o.hangup_after, 2);
  EXPECT_EQ(o.behaviour, Behaviour::Ng);
  // Each flag given without a value sets its field to true.
  EXPECT_TRUE(o.echo && o.pace && o.noise && o.trace && o.stdin_quit);
  EXPECT_EQ(o.seed, 7u);
  EXPECT_EQ(o.link, "/tmp/x");
  EXPECT_EQ(o.junk, (std::vector<JunkKind>{JunkKind::Foreign, JunkKind::Storm}));
  EXPECT_EQ(o.jam, 3);
  EXPECT_EQ(o.detune_hz, 250);
}

// A radio starts at 7 MHz, or at the lowest frequency it receives where it does not
// receive 7 MHz.
TEST(Options, RadiosStartInsideTheirRanges) {
  // StartingFrequency keeps the frequency asked for when the model receives it, and otherwise
  // takes the lowest frequency the model receives.
  EXPECT_EQ(StartingFrequency(*radiolink::FindRigModel("IC-7300"), 7000000), 7000000);
  EXPECT_EQ(StartingFrequency(*radiolink::FindRigModel("IC-9700"), 7000000), 144000000);
  EXPECT_EQ(StartingFrequency(*radiolink::FindRigModel("IC-R7000"), 7000000), 25000000);
  EXPECT_EQ(StartingFrequency(*radiolink::FindRigModel("IC-9700"), 435000000), 435000000);
  // Both models receive 435000000 Hz, so the range check against the second model passes as well.
  const ParsedOptions parsed =
      Parse({"--model", "IC-9700", "--second-model", "IC-910", "--freq", "435000000"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.frequency_hz, 435000000);
}

// The IC-905 starts where --freq says, on 10 GHz too; the frequency data of its address
// carry it, those of another address do not.
TEST(Options, AFrequencyAbove32Bits) {
  // 10368100000 is above 2^32 (4294967296), so the frequency has to be held in 64 bits.
  const ParsedOptions parsed = Parse({"--model", "IC-905", "--freq", "10368100000"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.frequency_hz, 10368100000);
  EXPECT_EQ(StartingFrequency(*radiolink::FindRigModel("IC-905"), 10368100000), 10368100000);
  EXPECT_EQ(StartingFrequency(*radiolink::FindRigModel("IC-905"), 7000000), 144000000);
  // At A2h the frequency data have no sixth byte, so 10 GHz has no form there and the options are
  // refused.
  EXPECT_NE(Parse({"--model", "IC-905", "--address", "$A2", "--freq", "10368100000"})
                .error.find("does not fit"),
            std::string::npos);
}

TEST(Options, ALatencyListGivesEachReplyItsWaitAndTheLastToTheRest) {
  using std::chrono::milliseconds;
  // The comma list gives one wait per reply, in order; the last value is used for every reply
  // after it.
  const ParsedOptions parsed = Parse({"--latency", "700,150"});
  ASSERT_EQ(parsed.error, "");
  const std::vector<milliseconds> waits = {LatencyOfReply(parsed.options, 0),
                                           LatencyOfReply(parsed.options, 1),
                                           LatencyOfReply(parsed.options, 5)};
  EXPECT_EQ(waits, (std::vector{milliseconds(700), milliseconds(150), milliseconds(150)}));
  // With no latency given, every reply waits 0 ms.
  EXPECT_EQ(LatencyOfReply(Options{}, 3), milliseconds(0));
}

TEST(Options, AddressGoesThroughTheNumberAndModelParsers) {
  EXPECT_EQ(Parse({"--address", "$70"}).options.address, 0x70);
  EXPECT_EQ(Parse({"--model", "IC-756PRO2"}).options.address, 0x64);
  EXPECT_EQ(Parse({"--second-model", "ic-705"}).options.second_model,
            radiolink::FindRigModel("IC-705"));
}

TEST(Options, EveryModelOfTheTableAtItsAddressOrAnother) {
  // Goes through the whole model table, so a model added to it is tested without a new case.
  for (const radiolink::TRigModel& model : radiolink::RigModels) {
    if (model.Address == radiolink::kNoRigAddress) continue;  // "Unknown"
    const ParsedOptions parsed = Parse({"--model", std::string(model.Name)});
    ASSERT_EQ(parsed.error, "") << model.Name;
    EXPECT_EQ(parsed.options.model, &model);
    EXPECT_EQ(parsed.options.address, model.Address) << model.Name;
  }
  // A changed address keeps the model, whichever option comes first.
  for (const auto& args : {std::vector<std::string>{"--model", "IC-7300", "--address", "$95"},
                           std::vector<std::string>{"--address", "$95", "--model", "IC-7300"}}) {
    // The address comes from --address in either order, yet the model stays the one named.
    const ParsedOptions parsed = Parse(args);
    EXPECT_EQ(parsed.options.address, 0x95);
    EXPECT_EQ(parsed.options.model->Name, "IC-7300");
  }
  // --ng-data selects the behaviour that refuses only the data mode.
  EXPECT_EQ(Parse({"--ng-data"}).options.behaviour, Behaviour::NgDataMode);
}

struct BadOptionsCase {
  // The command line to be refused.
  std::vector<std::string> args;
  const char* error;  // a part of the message
};

class BadOptionsTest : public testing::TestWithParam<BadOptionsCase> {};

TEST_P(BadOptionsTest, AreRefusedWithAReason) {
  // Passes when the message contains the given part; on a failure the full message is printed, so
  // the arguments are parsed a second time for it.
  EXPECT_NE(Parse(GetParam().args).error.find(GetParam().error), std::string::npos)
      << Parse(GetParam().args).error;
}

// $E0 is the sender address of every controller frame here and $00 the broadcast, so neither can
// be a radio's; 5C without $ is refused. A --freq that is negative, written with an exponent,
// empty, too large, or beyond 64 bits gets the same message.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadOptionsTest,
    testing::Values(BadOptionsCase{{"--address", "5C"}, "radio address"},
                    BadOptionsCase{{"--address", "$E0"}, "radio address"},
                    BadOptionsCase{{"--address", "$00"}, "radio address"},
                    BadOptionsCase{{"--model", "Unknown"}, "unknown model"},
                    BadOptionsCase{{"--model", "IC-756 Pro"}, "unknown model"},
                    BadOptionsCase{{"--silent", "--ng"}, "exclude"},
                    BadOptionsCase{{"--ng", "--ng-data"}, "exclude"},
                    // The IC-9700 starts at 144 MHz, which four bytes cannot carry.
                    BadOptionsCase{{"--model", "IC-9700", "--address", "$04"}, "does not fit"},
                    BadOptionsCase{{"--model", "IC-9700", "--freq", "14195000"},
                                   "outside the receive ranges of the IC-9700"},
                    BadOptionsCase{
                        {"--model", "IC-9700", "--second-model", "IC-735", "--freq", "145000000"},
                        "outside the receive ranges of the IC-735"},
                    BadOptionsCase{{"--model", "IC-7400", "--second-model", "IC-746Pro"},
                                   "has the address of the first radio"},
                    BadOptionsCase{{"--second-model", "IC-9999"}, "unknown model"},
                    BadOptionsCase{{"--malformed", "mode:digit"}, "has no such part"},
                    BadOptionsCase{{"--malformed", "frequency:sub"}, "has no such part"},
                    BadOptionsCase{{"--malformed", "status:short"}, "wants READ:KIND"},
                    BadOptionsCase{{"--malformed", "mode"}, "wants READ:KIND"},
                    BadOptionsCase{{"--transceive", "0"}, "--transceive wants"},
                    BadOptionsCase{{"--latency", "700,"}, "--latency wants"},
                    BadOptionsCase{{"--latency", "700,-1"}, "--latency wants"},
                    BadOptionsCase{{"--baud"}, "wants a value"},
                    BadOptionsCase{{"--echo=1"}, "takes no value"},
                    BadOptionsCase{{"--junk", "storm,fog"}, "not \"fog\""},
                    BadOptionsCase{{"--frequency", "1"}, "unknown option"},
                    BadOptionsCase{{"--freq", "-1"}, "--freq wants a frequency in Hz"},
                    BadOptionsCase{{"--freq", "1e9"}, "--freq wants a frequency in Hz"},
                    BadOptionsCase{{"--freq", ""}, "--freq wants a frequency in Hz"},
                    BadOptionsCase{{"--model", "IC-905", "--freq", "1000000000000"},
                                   "--freq wants a frequency in Hz"},
                    BadOptionsCase{{"--model", "IC-905", "--freq", "99999999999999999999999"},
                                   "--freq wants a frequency in Hz"},
                    BadOptionsCase{{"--model", "IC-905", "--freq", "3400000000"},
                                   "outside the receive ranges"}));

// ---- Pacing ----

TEST(Pacer, SpacesBytesTenBitTimesApartOnAFixedGrid) {
  using std::chrono::microseconds;
  // A zero time point, so that every instant below is written as an offset from it.
  const Pacer::Clock::time_point t0{};
  Pacer pacer(9600);  // 1041.67 us a byte
  // Wake starts a burst on an idle line, so its first byte is due at once.
  pacer.Wake(t0 + microseconds(1));
  EXPECT_EQ(pacer.Due(t0 + microseconds(1)), 1u);
  // Sent moves the grid on by one byte time for each byte handed out.
  pacer.Sent(1);
  EXPECT_EQ(pacer.Due(t0 + microseconds(1000)), 0u);
  // The next byte is due at 1 us plus 1041666 ns, that is 10 bits at 9600 Bd.
  EXPECT_EQ(pacer.NextDue(), t0 + microseconds(1) + std::chrono::nanoseconds(1041666));
  // Woken 5 ms late: the bytes that should have started by then may all go, and the next
  // one is still on the original grid.
  EXPECT_EQ(pacer.Due(t0 + microseconds(5001)), 4u);
  // Bytes were due at 1, 1042.7, 2084.3, 3126 and 4167.7 us; the one at 1 us was already sent, so
  // 4 were due at 5001 us. After these, 5 have been sent, and the next is due at 1 us + 5 ×
  // 1041666.67 ns = 5208333 ns.
  pacer.Sent(4);
  EXPECT_EQ(pacer.NextDue(), t0 + microseconds(1) + std::chrono::nanoseconds(5208333));
  // More bytes while the last one is still going keep the grid; after a pause a new burst
  // starts at once.
  pacer.Wake(t0 + microseconds(5100));
  // The fifth byte started at 4167.7 us and runs until 5209.3 us, so at 5100 us the grid holds and
  // nothing is due.
  EXPECT_EQ(pacer.Due(t0 + microseconds(5100)), 0u);
  pacer.Wake(t0 + microseconds(9000));
  // By 9000 us the line has been idle for a while, so a new burst starts at once.
  EXPECT_EQ(pacer.Due(t0 + microseconds(9000)), 1u);
}

// ---- A receiver at another rate than the sender ----

const char* const kAnswers[] = {"FE FE E0 94 19 00 94 FD", "FE FE E0 5C FA FD",
                                "FE FE E0 5C 03 00 50 19 14 00 FD"};

TEST(WrongRate, AtTheSenderRateTheBytesArriveAsSentButForPreambles) {
  // Covers the slowest, a middle and the fastest rate; in every case the leading FE FE is missing
  // while all the other bytes, including 00, FF and 55, arrive unchanged.
  for (std::int64_t rate : {110, 9600, 256000}) {
    // At an equal rate, bytes after the preamble are unchanged.
    EXPECT_EQ(HexBytes(MisreadAtRate(Hex("FE FE E0 94 19 00 94 FD 00 FF 55"), rate, rate)),
              "E0 94 19 00 94 FD 00 FF 55");
  }
}

TEST(WrongRate, ABytesBitsAreSampledAtTheReceiversRate) {
  // 0Fh at 1200 Bd read at 2400 Bd: each bit sent lasts two bits of the receiver. It
  // reads the start bit, then 0 1 1 1 1 1 1 1 (LSB first): FEh, held back; the four 0-bits
  // sent next are a start bit and seven 0-bits, and the stop bit sent is its eighth bit:
  // 80h, with its own stop bit in the idle line behind.
  EXPECT_EQ(HexBytes(MisreadAtRate(Hex("0F"), 1200, 2400)), "80");
  // 00h read at a third of its rate: start bit and eight 0-bits last three bits of the
  // receiver, which reads 0 0 and then six 1-bits of the stop bit and the idle line.
  EXPECT_EQ(HexBytes(MisreadAtRate(Hex("00"), 3600, 1200)), "FC");
}

TEST(WrongRate, NoReplyMakesAFrameForTheControllerAtAnyOtherRate) {
  // Every ordered pair of different rates from the platform's table, in each direction.
  for (std::uint32_t sent : platform::kBaudRates) {
    for (std::uint32_t read : platform::kBaudRates) {
      if (sent == read) continue;
      for (const char* answer : kAnswers) {
        // The line as a controller would read it at the wrong rate.
        const Bytes line = MisreadAtRate(Hex(answer), sent, read);
        // Uses the controller's rules, which is how a controller reading at a wrong rate sees the
        // line.
        for (const radiolink::TRxPiece& piece : Pieces(line, radiolink::kControllerRules)) {
          EXPECT_EQ(piece.Kind, radiolink::TRxPiece::TKind::Junk)
              << answer << " at " << sent << " read at " << read;
        }
      }
    }
  }
}

// ---- Backlog ----

TEST(TxBacklog, DropsTheOldestUnsentWholeAndFinishesOneAlreadyGoingOut) {
  // A backlog of 8 bytes.
  TxBacklog backlog(8);
  EXPECT_TRUE(backlog.Push(Hex("01 02 03")).empty());
  backlog.Consume(1);  // 01 is on the line
  // 2 bytes of the first frame are left, plus 3, making 5.
  EXPECT_TRUE(backlog.Push(Hex("11 12 13")).empty());
  // 8 bytes.
  EXPECT_TRUE(backlog.Push(Hex("21 22 23")).empty());  // 8 bytes: full
  // Room for 2 more bytes is needed: the first frame has begun going out and is kept, so the
  // oldest unsent frame, 11 12 13, is dropped whole and returned, leaving 5 + 2 = 7 bytes.
  EXPECT_EQ(backlog.Push(Hex("31 32")), std::vector<Bytes>{Hex("11 12 13")});
  std::array<std::uint8_t, 16> line{};
  // Peek copies without consuming, so Size still counts the same 7 bytes afterwards.
  const std::size_t count = backlog.Peek(line);
  EXPECT_EQ(HexBytes(std::span(line.data(), count)), "02 03 21 22 23 31 32");
  EXPECT_EQ(backlog.Size(), count);
}

// ---- Noise ----

TEST(LineNoise, LeavesTheReplyThatFollowsWhole) {
  // Fifty seeds, because the noise differs from seed to seed while its last frame and its effect
  // on the reply must not.
  for (std::uint32_t seed = 0; seed < 50; ++seed) {
    // DFh is the radio address, and the reply appended below uses the same address.
    LineNoise noise(seed, 0xDF);
    Bytes line = noise.Next();
    const Bytes reply = Hex("FE FE E0 DF FB FD");
    line.insert(line.end(), reply.begin(), reply.end());
    // Uses the controller's rules, as the noise is meant for a controller to read.
    const auto pieces = Pieces(line, radiolink::kControllerRules);
    // At least a junk piece, the transceive frame and the reply.
    ASSERT_GE(pieces.size(), 3u) << HexBytes(line);
    EXPECT_EQ(pieces[0].Kind, radiolink::TRxPiece::TKind::Junk);
    // Whatever the seed, the noise ends with the same broadcast from 01h, with the reply right
    // after it.
    EXPECT_EQ(HexBytes(pieces.rbegin()[1].Raw), "FE FE 00 01 00 00 30 57 03 00 FD");
    // The reply comes out whole and unchanged after the noise.
    EXPECT_EQ(pieces.back().Raw, reply);
  }
}

TEST(LineNoise, JunkComesInTheOrderGivenAndLeavesTheReplyWhole) {
  // Storm first, Long second and Foreign last, which is the order the expectations below follow.
  const JunkKind kinds[] = {JunkKind::Storm, JunkKind::Long, JunkKind::Foreign};
  // The junk for a radio at 5Ch, with its reply appended below.
  Bytes line = Junk(kinds, 0x5C);
  const Bytes reply = Hex("FE FE E0 5C FB FD");
  line.insert(line.end(), reply.begin(), reply.end());
  std::vector<std::string> frames;
  std::vector<std::string> dropped;
  std::size_t junk_bytes = 0;
  for (const radiolink::TRxPiece& piece : Pieces(line, radiolink::kControllerRules)) {
    switch (piece.Kind) {
      case radiolink::TRxPiece::TKind::Frame:
        frames.push_back(HexBytes(piece.Raw));
        break;
      // A discarded piece is logged only by its first bytes, at most 5.
      case radiolink::TRxPiece::TKind::Discarded:
        // Its head is enough to tell which it is.
        dropped.push_back(
            HexBytes(std::span(piece.Raw).first(std::min<std::size_t>(piece.Raw.size(), 5))));
        break;
      // Only the number of junk bytes is checked, not their values.
      case radiolink::TRxPiece::TKind::Junk:
        junk_bytes += piece.Raw.size();
        break;
    }
  }
  // The storm: 62 FEh of junk, then FE FE FD ends before a to-address. The long frame:
  // dropped at its 258th data byte, the 37 bytes behind are junk.
  EXPECT_EQ(dropped, (std::vector<std::string>{"FE FE FD", "FE FE E0 5C 03"}));
  // The 62 bytes of the storm and the 37 after the long frame are the only junk.
  EXPECT_EQ(junk_bytes, 62u + 37u);
  // Apart from the last, each frame comes from 5Dh or goes to E1h, an address pair other than the
  // reply's; only the last frame, E0h from 5Ch, is the radio's own reply.
  EXPECT_EQ(frames, (std::vector<std::string>{"FE FE E0 5D FB FD", "FE FE E0 5D FA FD",
                                              "FE FE E0 5D 03 00 30 57 03 00 FD",
                                              "FE FE E1 5C FA FD", "FE FE E0 5C FB FD"}));
}

}  // namespace
}  // namespace civsim
