// The CI-V codec without a line: frames built byte for byte, the BCD frequency, the
// acceptance rules of both sides.
#include "radiolink/Codec.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tests/kit/hex.h"

namespace {

using radiolink::Bytes;
using radiolink::TFreqForm;
using testkit::Hex;

// Short names for the three frequency forms. Per the FreqForm test below, four bytes hold eight
// digits and five hold ten. The six-byte form sends five bytes up to 5.85 GHz and six above that.
constexpr TFreqForm kFour = TFreqForm::FourBytes;
constexpr TFreqForm kFive = TFreqForm::FiveBytes;
constexpr TFreqForm kSix = TFreqForm::SixAbove5850MHz;

// Wraps raw bytes in a frame whose addresses and command are all zero, so the BCD decoders can be
// fed data directly. Position 0 then reads the first byte given here.
radiolink::TRigFrame FrameWithData(const Bytes& data) {
  return radiolink::MakeFrame(0, 0, 0, data);
}

// Each expected frame is FE FE, the to-address, the from-address, the command, the data and FD.
// For 14195000 Hz the digits 14 19 50 00 go out as BCD pairs, least significant first: 00 50 19
// 14, and the five-byte form adds 00 for its top pair.
TEST(Codec, SentFramesByteForByte) {
  EXPECT_EQ(radiolink::EncodeFrame(radiolink::MakeSetFreqFrame(0x5C, kFive, 14195000)),
            Hex("FE FE 5C E0 05 00 50 19 14 00 FD"));
  // The set-mode frame carries the mode byte, then the filter byte; kModeUsb comes out as 01 and
  // kFilterNormal as 02.
  EXPECT_EQ(radiolink::EncodeFrame(
                radiolink::MakeSetModeFrame(0x5C, radiolink::kModeUsb, radiolink::kFilterNormal)),
            Hex("FE FE 5C E0 06 01 02 FD"));
  // The IC-735 (04h) takes four frequency bytes: no 100 MHz and 1 GHz digits.
  EXPECT_EQ(radiolink::EncodeFrame(radiolink::MakeSetFreqFrame(0x04, kFour, 14195000)),
            Hex("FE FE 04 E0 05 00 50 19 14 FD"));
  // The IC-905 (ACh) takes six above 5.85 GHz.
  EXPECT_EQ(radiolink::EncodeFrame(radiolink::MakeSetFreqFrame(0xAC, kSix, 10368100000)),
            Hex("FE FE AC E0 05 00 00 10 68 03 01 FD"));
  // The serial component takes the same bytes as a byte string.
  const std::string text =
      radiolink::SerializeFrame(radiolink::MakeSetFreqFrame(0x5C, kFive, 14195000));
  // SerializeFrame returns a std::string, so it is turned back into Bytes before comparing, which
  // checks the same byte sequence.
  EXPECT_EQ(Bytes(text.begin(), text.end()), Hex("FE FE 5C E0 05 00 50 19 14 00 FD"));
}

// TDataModeForm picks one of three layouts for command 1A. WithFilter sends sub-command 06, the
// switch and the filter; OneByte sends 06 and the switch only; Ic7200 sends sub-command 04, the
// switch and the filter.
TEST(Codec, ModeAndDataModeFramesWithAndWithoutFilterByte) {
  using radiolink::TDataModeForm;
  // A prebuilt frame paired with the text HexBytes should print for it.
  struct Case {
    radiolink::TRigFrame Frame;
    const char* Hex;
  };
  // A nullopt filter leaves its byte out of both mode and data-mode frames, while OneByte drops a
  // given filter of 2 on its own.
  const Case cases[] = {
      {radiolink::MakeSetModeFrame(0x94, radiolink::kModeUsb, std::nullopt),
       "FE FE 94 E0 06 01 FD"},
      {radiolink::MakeSetDataModeFrame(0x94, TDataModeForm::WithFilter, true, 2),
       "FE FE 94 E0 1A 06 01 02 FD"},
      {radiolink::MakeSetDataModeFrame(0x94, TDataModeForm::WithFilter, false, 0),
       "FE FE 94 E0 1A 06 00 00 FD"},
      {radiolink::MakeSetDataModeFrame(0x94, TDataModeForm::WithFilter, true, std::nullopt),
       "FE FE 94 E0 1A 06 01 FD"},
      {radiolink::MakeSetDataModeFrame(0x64, TDataModeForm::OneByte, true, 2),
       "FE FE 64 E0 1A 06 01 FD"},
      {radiolink::MakeSetDataModeFrame(0x76, TDataModeForm::Ic7200, true, 3),
       "FE FE 76 E0 1A 04 01 03 FD"},
      {radiolink::MakeSetDataModeFrame(0x76, TDataModeForm::Ic7200, true, std::nullopt),
       "FE FE 76 E0 1A 04 01 FD"},
  };
  // Comparing HexBytes text rather than byte vectors makes a failure print both frames readably.
  for (const Case& c : cases)
    EXPECT_EQ(radiolink::HexBytes(radiolink::EncodeFrame(c.Frame)), c.Hex);

  // A request without a data mode has no data frame.
  const radiolink::TSetFrames frames = radiolink::MakeSetFrames(
      0x5C, kFive, {14195000, radiolink::kModeUsb, radiolink::kFilterNormal});
  // The braced request gives frequency, mode and filter. Each TSetFrames member is a
  // std::optional, so value() throws bad_optional_access if that frame was not built.
  EXPECT_EQ(radiolink::EncodeFrame(frames.Freq.value()), Hex("FE FE 5C E0 05 00 50 19 14 00 FD"));
  EXPECT_EQ(radiolink::EncodeFrame(frames.Mode.value()), Hex("FE FE 5C E0 06 01 02 FD"));
  // With no data-mode form in the request, no 1A frame is built at all.
  EXPECT_FALSE(frames.DataMode);

  // One setting alone: the frequency's frame only, or the mode's with its data frame.
  const radiolink::TSetFrames freq_only =
      radiolink::MakeSetFrames(0x5C, kFive, {14195000, std::nullopt, 2});
  // A filter with no mode builds no mode frame; the filter alone brings nothing.
  EXPECT_TRUE(freq_only.Freq && !freq_only.Mode && !freq_only.DataMode);
  // Mode and data-mode form with the switch on, but no filter: both resulting frames leave the
  // filter byte out.
  const radiolink::TSetFrames mode_only = radiolink::MakeSetFrames(
      0x94, kFive,
      {std::nullopt, radiolink::kModeUsb, std::nullopt, TDataModeForm::WithFilter, true});
  // No frequency was asked, so there is no frequency frame.
  EXPECT_FALSE(mode_only.Freq);
  EXPECT_EQ(radiolink::HexBytes(radiolink::EncodeFrame(mode_only.Mode.value())),
            "FE FE 94 E0 06 01 FD");
  EXPECT_EQ(radiolink::HexBytes(radiolink::EncodeFrame(mode_only.DataMode.value())),
            "FE FE 94 E0 1A 06 01 FD");
}

// Read frames carry only a command, plus a sub-command for 1A. IsReportFor then matches a reply to
// its read by the two addresses, the command and, for 1A, the first data byte, but never by the
// value.
TEST(Codec, ReadFramesAndTheReportsThatAnswerThem) {
  using radiolink::TDataModeForm;
  // The read the first seven cases answer or fail to answer.
  const radiolink::TRigFrame read_freq = radiolink::MakeReadFrame(0x5C, radiolink::kCmdReadFreq);
  const radiolink::TRigFrame read_data =
      radiolink::MakeReadDataModeFrame(0x94, TDataModeForm::WithFilter);
  EXPECT_EQ(radiolink::HexBytes(radiolink::EncodeFrame(read_freq)), "FE FE 5C E0 03 FD");
  EXPECT_EQ(radiolink::HexBytes(
                radiolink::EncodeFrame(radiolink::MakeReadFrame(0x5C, radiolink::kCmdReadMode))),
            "FE FE 5C E0 04 FD");
  EXPECT_EQ(radiolink::HexBytes(radiolink::EncodeFrame(read_data)), "FE FE 94 E0 1A 06 FD");
  EXPECT_EQ(radiolink::HexBytes(radiolink::EncodeFrame(
                radiolink::MakeReadDataModeFrame(0x64, TDataModeForm::OneByte))),
            "FE FE 64 E0 1A 06 FD");
  EXPECT_EQ(radiolink::HexBytes(radiolink::EncodeFrame(
                radiolink::MakeReadDataModeFrame(0x76, TDataModeForm::Ic7200))),
            "FE FE 76 E0 1A 04 FD");

  // Read refers to the two read frames above, which live for the whole test.
  struct Case {
    const radiolink::TRigFrame& Read;
    radiolink::TRigFrame Reply;
    bool Answers;
  };
  // A reply answers only if it is addressed to E0 from the radio that was asked and repeats the
  // command. A kOk frame or any other command fails. For 1A the first data byte must be the read's
  // sub-command 06, so a 1A reply with no data fails too.
  const Case cases[] = {
      {read_freq, radiolink::MakeFrame(0xE0, 0x5C, 0x03, Hex("00 50 19 14 00")), true},
      {read_freq, radiolink::MakeFrame(0xE0, 0x5C, 0x03), true},  // the value is the reader's worry
      {read_freq, radiolink::MakeFrame(0xE0, 0x5C, 0x04, Hex("01 02")), false},  // another command
      {read_freq, radiolink::MakeFrame(0xE0, 0x5E, 0x03, Hex("00 50 19 14 00")), false},  // radio
      {read_freq, radiolink::MakeFrame(0xE1, 0x5C, 0x03, Hex("00 50 19 14 00")), false},  // reader
      {read_freq, radiolink::MakeFrame(0x00, 0x5C, 0x03, Hex("00 50 19 14 00")), false},
      {read_freq, radiolink::MakeFrame(0xE0, 0x5C, radiolink::kOk), false},
      {read_data, radiolink::MakeFrame(0xE0, 0x94, 0x1A, Hex("06 01 02")), true},
      {read_data, radiolink::MakeFrame(0xE0, 0x94, 0x1A, Hex("06 00")), true},
      {read_data, radiolink::MakeFrame(0xE0, 0x94, 0x1A, Hex("04 01 02")), false},  // sub-command
      {read_data, radiolink::MakeFrame(0xE0, 0x94, 0x1A), false},
  };
  for (const Case& c : cases) {
    // The stream output shows both frames in hex when a case fails.
    EXPECT_EQ(radiolink::IsReportFor(c.Read, c.Reply), c.Answers)
        << radiolink::HexBytes(radiolink::EncodeFrame(c.Read)) << " / "
        << radiolink::HexBytes(radiolink::EncodeFrame(c.Reply));
  }
}

// Only a whole report answers a read: the value complete, nothing more, each part what it
// must be. Reports from the radio read, to the controller, as the radio of each form sends
// them.
TEST(Codec, AWholeReportCarriesTheValueAndNothingMore) {
  using radiolink::TDataModeForm;
  struct Case {
    std::uint8_t Radio;
    std::uint8_t Cmd;  // of the read
    TDataModeForm Form;
    const char* Value;  // the report's data, after its command
    bool Whole;
    // Five bytes by default, so only the IC-735 and IC-905 cases name their form.
    TFreqForm FreqForm = kFive;
  };
  constexpr auto kNone = TDataModeForm::None;
  constexpr auto kWith = TDataModeForm::WithFilter;
  constexpr auto kOne = TDataModeForm::OneByte;
  constexpr auto k7200 = TDataModeForm::Ic7200;
  // For frequency, the data must have the form's exact length with decimal nibbles throughout. For
  // mode, one or two bytes are whole, three are not. For data mode, the form's sub-command must
  // come first, the switch must be 00 or 01, and the filter byte must be there exactly when the
  // form carries one; "04 AA 00" fails on its switch.
  const Case cases[] = {
      // frequency: the radio's number of BCD bytes
      {0x5C, radiolink::kCmdReadFreq, kNone, "00 50 19 14 00", true},
      {0x5C, radiolink::kCmdReadFreq, kNone, "", false},                   // short: no value
      {0x5C, radiolink::kCmdReadFreq, kNone, "00 50 19", false},           // short: was 201 kHz
      {0x5C, radiolink::kCmdReadFreq, kNone, "00 50 19 14 00 00", false},  // long
      {0x5C, radiolink::kCmdReadFreq, kNone, "0A 50 19 14 00", false},     // a nibble A
      {0x5C, radiolink::kCmdReadFreq, kNone, "00 50 19 F4 00", false},     // a nibble F
      {0x5C, radiolink::kCmdReadFreq, kNone, "FF 00 00 00 00", false},     // "no frequency"
      {0x04, radiolink::kCmdReadFreq, kNone, "00 50 19 14", true, kFour},  // the IC-735's four
      {0x04, radiolink::kCmdReadFreq, kNone, "00 50 19 14 00", false, kFour},
      // the IC-905: five bytes, or six (10 GHz)
      {0xAC, radiolink::kCmdReadFreq, kNone, "00 00 10 68 03 01", true, kSix},
      {0xAC, radiolink::kCmdReadFreq, kNone, "00 00 10 04 23", true, kSix},
      {0xAC, radiolink::kCmdReadFreq, kNone, "00 00 10 68 03 01 00", false, kSix},
      {0xAC, radiolink::kCmdReadFreq, kNone, "00 00 10 68", false, kSix},
      {0xAC, radiolink::kCmdReadFreq, kNone, "00 00 10 68 03 0A", false, kSix},
      // mode: the mode byte, with or without the filter byte
      {0x5C, radiolink::kCmdReadMode, kNone, "01 02", true},
      {0x5C, radiolink::kCmdReadMode, kNone, "12", true},
      {0x5C, radiolink::kCmdReadMode, kNone, "", false},  // FE FE E0 5C 04 FD, once "LSB"
      {0x5C, radiolink::kCmdReadMode, kNone, "01 02 00", false},
      // data mode: sub-command, switch 00 or 01, the filter but in the one-byte form
      {0x94, radiolink::kCmdExtended, kWith, "06 01 02", true},
      {0x94, radiolink::kCmdExtended, kWith, "06 00 00", true},
      {0x94, radiolink::kCmdExtended, kWith, "06 01", false},
      {0x94, radiolink::kCmdExtended, kWith, "06", false},
      {0x94, radiolink::kCmdExtended, kWith, "06 01 02 00", false},
      {0x94, radiolink::kCmdExtended, kWith, "06 02 02", false},  // neither off nor on
      {0x94, radiolink::kCmdExtended, kWith, "04 01 02", false},  // the IC-7200's sub-command
      {0x64, radiolink::kCmdExtended, kOne, "06 01", true},
      {0x64, radiolink::kCmdExtended, kOne, "06 01 02", false},
      {0x64, radiolink::kCmdExtended, kOne, "06", false},
      {0x76, radiolink::kCmdExtended, k7200, "04 00 00", true},
      {0x76, radiolink::kCmdExtended, k7200, "06 00 00", false},
      {0x76, radiolink::kCmdExtended, k7200, "04 AA 00", false},
  };
  for (const Case& c : cases) {
    // A 1A read needs MakeReadDataModeFrame so it carries the form's sub-command; other commands
    // need only MakeReadFrame.
    const radiolink::TRigFrame read = c.Cmd == radiolink::kCmdExtended
                                          ? radiolink::MakeReadDataModeFrame(c.Radio, c.Form)
                                          : radiolink::MakeReadFrame(c.Radio, c.Cmd);
    // Each report is addressed as a real answer would be, so only its data decides the outcome.
    const radiolink::TRigFrame report =
        radiolink::MakeFrame(radiolink::kControllerAddr, c.Radio, c.Cmd, Hex(c.Value));
    // Both forms are passed because the length check for frequency depends on FreqForm and the
    // data-mode check on Form.
    EXPECT_EQ(radiolink::IsWholeReportFor(read, report, c.FreqForm, c.Form), c.Whole)
        << radiolink::HexBytes(radiolink::EncodeFrame(report));
  }
}

// EncodeFrame sends exactly the first DataLen bytes of the fixed Data buffer, whatever else that
// buffer holds.
TEST(Codec, EncodesExactlyDataLenBytes) {
  radiolink::TRigFrame frame = radiolink::MakeFrame(0xE0, 0x5C, radiolink::kOk, Hex("FB 11"));
  frame.Data[2] = 0x33;  // beyond DataLen: not sent
  EXPECT_EQ(radiolink::EncodeFrame(frame), Hex("FE FE E0 5C FB FB 11 FD"));
  frame.DataLen = 0;
  EXPECT_EQ(radiolink::EncodeFrame(frame), Hex("FE FE E0 5C FB FD"));
  // A negative DataLen encodes as no data rather than failing or reading backwards.
  frame.DataLen = -1;
  EXPECT_EQ(radiolink::EncodeFrame(frame), Hex("FE FE E0 5C FB FD"));
  // Data past the record's 257 bytes is left out.
  const Bytes long_data(300, 0x11);
  // MakeFrame clamps DataLen to kFrameDataSize. Encoding 300 bytes gives a frame of exactly
  // kMaxFrameBytes, so the clamp also holds on the direct EncodeFrame path.
  EXPECT_EQ(radiolink::MakeFrame(0xE0, 0x5C, 0x03, long_data).DataLen, radiolink::kFrameDataSize);
  EXPECT_EQ(radiolink::EncodeFrame(0xE0, 0x5C, 0x03, long_data).size(),
            static_cast<std::size_t>(radiolink::kMaxFrameBytes));
}

// A default TRigFrame has DataLen 0 and an all-zero buffer, so decoding past the given data reads
// zeros.
TEST(Codec, NewFrameIsEmpty) {
  const radiolink::TRigFrame frame;
  EXPECT_EQ(frame.DataLen, 0);
  for (std::uint8_t b : frame.Data) EXPECT_EQ(b, 0);
}

// HexBytes prints upper case, one space between pairs, no trailing space, and an empty string for
// no bytes.
TEST(Codec, HexText) {
  EXPECT_EQ(radiolink::HexBytes(Hex("FE FE 5C E0 03 FD")), "FE FE 5C E0 03 FD");
  EXPECT_EQ(radiolink::HexBytes(Hex("0a")), "0A");
  EXPECT_EQ(radiolink::HexBytes({}), "");
}

// What each form carries, in how many bytes, and which report lengths are whole: the
// limits of eight, ten and twelve digits, and the IC-905's change to six bytes above
// 5.85 GHz.
TEST(FreqForm, LimitsAndLengths) {
  struct Case {
    TFreqForm Form;
    std::int64_t Hz;
    bool Carried;
    int Bytes;  // sent
  };
  // CarriesFrequency says whether the value fits the form. FrequencyBytes and FrequencyData still
  // give a length when it doesn't, so the length alone does not show that a value fits. The
  // six-byte form switches only above 5850000000: that value itself still takes five bytes.
  const Case cases[] = {
      {kFour, 0, true, 4},
      {kFour, 14195000, true, 4},
      {kFour, 99999999, true, 4},
      {kFour, 100000000, false, 4},  // 100 MHz: once sent as 0 Hz, the digit dropped
      {kFour, -1, false, 4},
      {kFive, 14195000, true, 5},
      {kFive, 2147483648, true, 5},  // past 32 bits
      {kFive, 9999999999, true, 5},
      {kFive, 10000000000, false, 5},
      {kSix, 144000000, true, 5},
      {kSix, 2304100000, true, 5},
      {kSix, 5850000000, true, 5},
      {kSix, 5850000001, true, 6},  // Hamlib's switch to six bytes
      {kSix, 10368100000, true, 6},
      {kSix, 999999999999, true, 6},
      {kSix, 1000000000000, false, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Hz);
    EXPECT_EQ(radiolink::CarriesFrequency(c.Form, c.Hz), c.Carried);
    EXPECT_EQ(radiolink::FrequencyBytes(c.Form, c.Hz), c.Bytes);
    EXPECT_EQ(radiolink::FrequencyData(c.Form, c.Hz).size(), static_cast<std::size_t>(c.Bytes));
  }
  // The highest carried values are all nines: eight digits for four bytes, ten for five, twelve
  // for six.
  EXPECT_EQ(radiolink::HighestFrequency(kFour), 99999999);
  EXPECT_EQ(radiolink::HighestFrequency(kFive), 9999999999);
  EXPECT_EQ(radiolink::HighestFrequency(kSix), 999999999999);
  // For the six-byte form, both five and six are whole lengths, since a report below the switch
  // comes in five bytes.
  for (int bytes = 0; bytes <= 8; ++bytes) {
    EXPECT_EQ(radiolink::IsFrequencyLength(kFour, bytes), bytes == 4) << bytes;
    EXPECT_EQ(radiolink::IsFrequencyLength(kFive, bytes), bytes == 5) << bytes;
    EXPECT_EQ(radiolink::IsFrequencyLength(kSix, bytes), bytes == 5 || bytes == 6) << bytes;
  }
  // Worked example: 5760100000 has the digits 57 60 10 00 00, sent reversed as 00 00 10 60 57.
  // 10368100000 needs eleven digits, so it takes six bytes, ending in 03 01.
  EXPECT_EQ(radiolink::FrequencyData(kFour, 14195000), Hex("00 50 19 14"));
  EXPECT_EQ(radiolink::FrequencyData(kFive, 145525100), Hex("00 51 52 45 01"));
  EXPECT_EQ(radiolink::FrequencyData(kSix, 5760100000), Hex("00 00 10 60 57"));
  EXPECT_EQ(radiolink::FrequencyData(kSix, 10368100000), Hex("00 00 10 68 03 01"));
}

TEST(BcdFreq, EncodesLeastSignificantPairFirst) {
  // With no length given, EncodeBcdFreq writes five bytes, and a negative value encodes as all
  // zeros. For example, 1835234 splits into 01 83 52 34 and goes out as 34 52 83 01 00.
  const std::vector<std::pair<std::int64_t, Bytes>> cases = {
      {14195000, {0x00, 0x50, 0x19, 0x14, 0x00}},   {145525000, {0x00, 0x50, 0x52, 0x45, 0x01}},
      {1835234, {0x34, 0x52, 0x83, 0x01, 0x00}},    {0, {0x00, 0x00, 0x00, 0x00, 0x00}},
      {1, {0x01, 0x00, 0x00, 0x00, 0x00}},          {2147483647, {0x47, 0x36, 0x48, 0x47, 0x21}},
      {-1, {0x00, 0x00, 0x00, 0x00, 0x00}},         {2304100000, {0x00, 0x00, 0x10, 0x04, 0x23}},
      {9999999999, {0x99, 0x99, 0x99, 0x99, 0x99}},
  };
  for (const auto& [hz, expected] : cases) EXPECT_EQ(radiolink::EncodeBcdFreq(hz), expected) << hz;
  // Six bytes carry 10 GHz and 100 GHz; fewer drop the digits they have no room for.
  EXPECT_EQ(radiolink::EncodeBcdFreq(10368100000, 6), Hex("00 00 10 68 03 01"));
  EXPECT_EQ(radiolink::EncodeBcdFreq(999999999999, 6), Hex("99 99 99 99 99 99"));
  // A shorter length drops the top pairs. 145525100 in five bytes ends in 01, and with four bytes
  // that 01 is gone.
  EXPECT_EQ(radiolink::EncodeBcdFreq(145525100, 4), Hex("00 51 52 45"));
}

// Every digit as it stands, the 1 GHz digit included: once it was clamped to 1, so that an
// IC-905 on 2304.1 MHz read as 1304.1 MHz.
TEST(BcdFreq, DecodesEveryDigitAndRejectsWhatIsNoFrequency) {
  // One non-decimal nibble anywhere, such as FF first or an A in the last high nibble, makes the
  // whole result 0 rather than a partial frequency.
  const std::vector<std::pair<Bytes, std::int64_t>> cases = {
      {{0x00, 0x50, 0x19, 0x14, 0x00}, 14195000},
      {{0x00, 0x50, 0x52, 0x45, 0x01}, 145525000},
      {{0x99, 0x99, 0x99, 0x99, 0x19}, 1999999999},
      {{0xFF, 0x00, 0x00, 0x00, 0x00}, 0},
      {{0x0A, 0x00, 0x00, 0x00, 0x00}, 0},
      {{0x00, 0x00, 0x00, 0x00, 0xA0}, 0},
      {{0x00, 0x00, 0x10, 0x04, 0x23}, 2304100000},
      {{0x99, 0x99, 0x99, 0x99, 0x99}, 9999999999},
      {{0x00, 0x50, 0x19}, 195000},  // a short frame: the missing bytes read as 0
  };
  for (const auto& [data, expected] : cases) {
    EXPECT_EQ(radiolink::DecodeBcdFreq(FrameWithData(data), 0), expected)
        << ::testing::PrintToString(data);
  }
  // Every digit of 1 GHz, 10 GHz and 100 GHz.
  for (std::int64_t digit = 0; digit <= 9; ++digit) {
    const auto gigahertz = static_cast<std::uint8_t>(digit);
    // In the fifth byte, the high nibble holds the 1 GHz digit.
    EXPECT_EQ(
        radiolink::DecodeBcdFreq(FrameWithData({0, 0, 0, 0, std::uint8_t(gigahertz << 4)}), 0),
        digit * 1000000000);
    // With length 6, the sixth byte's low nibble is the 10 GHz digit and its high nibble the 100
    // GHz digit.
    EXPECT_EQ(radiolink::DecodeBcdFreq(FrameWithData({0, 0, 0, 0, 0, gigahertz}), 0, 6),
              digit * 10000000000);
    EXPECT_EQ(radiolink::DecodeBcdFreq(FrameWithData({0, 0, 0, 0, 0, std::uint8_t(gigahertz << 4)}),
                                       0, 6),
              digit * 100000000000);
  }
  EXPECT_EQ(radiolink::DecodeBcdFreq(FrameWithData(Hex("00 00 10 68 03 01")), 0, 6), 10368100000);
  // The zero-on-bad-nibble rule also holds for the sixth byte and for the first byte at length 6.
  EXPECT_EQ(radiolink::DecodeBcdFreq(FrameWithData(Hex("00 00 10 68 03 0A")), 0, 6), 0);
  EXPECT_EQ(radiolink::DecodeBcdFreq(FrameWithData(Hex("FF 00 10 68 03 01")), 0, 6), 0);
}

// A report or set frame: six bytes where it has six, else five as they always were.
TEST(BcdFreq, TheFrequencyOfAFrameByItsLength) {
  // DecodeFrequencyData picks its length from DataLen: exactly six bytes decode as six, and every
  // other length decodes as five. Four bytes read a zero fifth byte, and seven bytes ignore the
  // last two.
  EXPECT_EQ(radiolink::DecodeFrequencyData(FrameWithData(Hex("00 00 10 68 03 01"))), 10368100000);
  EXPECT_EQ(radiolink::DecodeFrequencyData(FrameWithData(Hex("00 00 10 04 23"))), 2304100000);
  EXPECT_EQ(radiolink::DecodeFrequencyData(FrameWithData(Hex("00 50 19 14"))), 14195000);
  EXPECT_EQ(radiolink::DecodeFrequencyData(FrameWithData(Hex("00 50 19 14 00 00 01"))), 14195000);
}

TEST(BcdFreq, DecodesFromAPositionUpToTheEndOfTheRecord) {
  // A leading byte shifts the frequency to position 1, as in a 1A-style reply.
  radiolink::TRigFrame frame = FrameWithData({0x01, 0x00, 0x50, 0x19, 0x14, 0x00});
  EXPECT_EQ(radiolink::DecodeBcdFreq(frame, 1), 14195000);
  frame.Data[radiolink::kFrameDataSize - 1] = 0x42;
  // Reading starts at the last buffer byte and stops at the buffer's end. 0x42 alone decodes as
  // 42, even when six bytes are asked for.
  EXPECT_EQ(radiolink::DecodeBcdFreq(frame, radiolink::kFrameDataSize - 1), 42);
  EXPECT_EQ(radiolink::DecodeBcdFreq(frame, radiolink::kFrameDataSize - 1, 6), 42);
  // A start past the buffer, or any negative start, yields 0 rather than an out-of-range read.
  EXPECT_EQ(radiolink::DecodeBcdFreq(frame, radiolink::kFrameDataSize + 10), 0);
  // Positions near the ends of the int range read past the record too, without overflow.
  EXPECT_EQ(radiolink::DecodeBcdFreq(frame, std::numeric_limits<int>::max(), 6), 0);
  EXPECT_EQ(radiolink::DecodeBcdFreq(frame, std::numeric_limits<int>::min()), 0);
}

// Every value up to ten digits survives a five-byte round trip, and the larger values survive a
// six-byte one.
TEST(BcdFreq, RoundTripsEncodableFrequencies) {
  for (std::int64_t hz : {0LL, 7050LL, 1835234LL, 14195000LL, 145525100LL, 999999999LL,
                          1999999999LL, 2304100000LL, 9999999999LL}) {
    EXPECT_EQ(radiolink::DecodeBcdFreq(FrameWithData(radiolink::EncodeBcdFreq(hz)), 0), hz);
  }
  for (std::int64_t hz : {10000000000LL, 10368100000LL, 999999999999LL}) {
    EXPECT_EQ(radiolink::DecodeBcdFreq(FrameWithData(radiolink::EncodeBcdFreq(hz, 6)), 0, 6), hz);
  }
}

// A byte is BCD only when both nibbles are 0 to 9, so A or F in either nibble fails.
TEST(IsBcdByte, BothNibblesDecimal) {
  for (std::uint8_t b : {0x00, 0x09, 0x90, 0x99, 0x45})
    EXPECT_TRUE(radiolink::IsBcdByte(b)) << int{b};
  for (std::uint8_t b : {0x0A, 0xA0, 0x9F, 0xF9, 0xFF})
    EXPECT_FALSE(radiolink::IsBcdByte(b)) << int{b};
}

// The same to-address range, 00 to EF at the sampled bytes, holds for both sides. The controller's
// from-address excludes E0 and F0 upward, and its commands are 00 to 1F plus FA and FB. The
// radio's from-address is 00 to EF, and its commands run up to FB. No side accepts FC to FF
// anywhere.
TEST(Acceptance, AddressAndCommandRangesOfBothSides) {
  struct Case {
    std::uint8_t Byte;
    bool To, ControllerFrom, ControllerCmd, RadioFrom, RadioCmd;
  };
  const std::vector<Case> cases = {
      {0x00, true, true, true, true, true},      {0x1F, true, true, true, true, true},
      {0x20, true, true, false, true, true},     {0x25, true, true, false, true, true},
      {0x5C, true, true, false, true, true},     {0xDF, true, true, false, true, true},
      {0xE0, true, false, false, true, true},    {0xEF, true, true, false, true, true},
      {0xF0, false, false, false, false, true},  {0xF9, false, false, false, false, true},
      {0xFA, false, false, true, false, true},   {0xFB, false, false, true, false, true},
      {0xFC, false, false, false, false, false}, {0xFD, false, false, false, false, false},
      {0xFE, false, false, false, false, false}, {0xFF, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    // Tags each failure with the byte under test in hex.
    SCOPED_TRACE(radiolink::HexBytes(Bytes{c.Byte}));
    EXPECT_EQ(radiolink::kControllerRules.AcceptsToAddr(c.Byte), c.To);
    EXPECT_EQ(radiolink::kRadioRules.AcceptsToAddr(c.Byte), c.To);
    EXPECT_EQ(radiolink::kControllerRules.AcceptsFromAddr(c.Byte), c.ControllerFrom);
    EXPECT_EQ(radiolink::kControllerRules.AcceptsCmd(c.Byte), c.ControllerCmd);
    EXPECT_EQ(radiolink::kRadioRules.AcceptsFromAddr(c.Byte), c.RadioFrom);
    EXPECT_EQ(radiolink::kRadioRules.AcceptsCmd(c.Byte), c.RadioCmd);
  }
}

}  // namespace
