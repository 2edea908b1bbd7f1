/*
 * Checks the frame record and its byte form: frames built to set frequency and mode are serialized
 * and compared byte for byte, the BCD frequency coding is checked both ways, and the acceptance
 * checks for address and command bytes are run over sample bytes. The decode cases include bad
 * digits, short data and read positions outside the record. Wire turns SerializeFrame's string
 * into a byte vector and FrameWithData fills the leading data slots, so each case can state a
 * frame as a plain byte list.
 */
#include "radiolink/RigFrame.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// SerializeFrame returns a string; turning it into bytes lets failures print as numbers.
Bytes Wire(const civ::TRigFrame& frame) {
  const std::string s = civ::SerializeFrame(frame);
  return Bytes(s.begin(), s.end());
}

// The data must fit the fixed Data array; DataLen is set to its size.
civ::TRigFrame FrameWithData(const Bytes& data) {
  civ::TRigFrame frame;
  std::copy(data.begin(), data.end(), frame.Data.begin());
  frame.DataLen = static_cast<std::int16_t>(data.size());
  return frame;
}

// 14195000 Hz is sent as 00 50 19 14 00. The IC-735's four-byte form sends 145525100 Hz as 00 51
// 52 45, losing the top pair 01.
TEST(RigFrame, SentFramesByteForByte) {
  EXPECT_EQ(Wire(civ::MakeSetFreqFrame(0x5C, 14195000)),
            (Bytes{0xFE, 0xFE, 0x5C, 0xE0, 0x05, 0x00, 0x50, 0x19, 0x14, 0x00, 0xFD}));
  EXPECT_EQ(Wire(civ::MakeSetModeFrame(0x5C, civ::kModeUsb, civ::kFilterNormal)),
            (Bytes{0xFE, 0xFE, 0x5C, 0xE0, 0x06, 0x01, 0x02, 0xFD}));
  // The IC-735 (04h) takes four frequency bytes: 100 MHz and 1 GHz are dropped.
  EXPECT_EQ(Wire(civ::MakeSetFreqFrame(0x04, 14195000)),
            (Bytes{0xFE, 0xFE, 0x04, 0xE0, 0x05, 0x00, 0x50, 0x19, 0x14, 0xFD}));
  EXPECT_EQ(Wire(civ::MakeSetFreqFrame(0x04, 145525100)),
            (Bytes{0xFE, 0xFE, 0x04, 0xE0, 0x05, 0x00, 0x51, 0x52, 0x45, 0xFD}));
}

// The command FBh is followed here by the data FBh 11h; only the first DataLen data bytes are
// sent.
TEST(RigFrame, SerialisesExactlyDataLenBytes) {
  civ::TRigFrame frame = FrameWithData({0xFB, 0x11});
  frame.ToAddr = 0xE0;
  frame.FromAddr = 0x5C;
  frame.Cmd = civ::kOk;
  frame.Data[2] = 0x33;  // beyond DataLen: not sent
  EXPECT_EQ(Wire(frame), (Bytes{0xFE, 0xFE, 0xE0, 0x5C, 0xFB, 0xFB, 0x11, 0xFD}));
  frame.DataLen = 0;
  EXPECT_EQ(Wire(frame), (Bytes{0xFE, 0xFE, 0xE0, 0x5C, 0xFB, 0xFD}));
}

TEST(RigFrame, NewFrameIsEmpty) {
  const civ::TRigFrame frame;
  EXPECT_EQ(frame.DataLen, 0);
  EXPECT_EQ(frame.Next, nullptr);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(frame.Data[static_cast<std::size_t>(i)], 0) << i;
}

// A negative frequency encodes as all zeros. 2147483647 splits into the pairs 47 36 48 47 21.
TEST(BcdFreq, EncodesLeastSignificantPairFirst) {
  const std::vector<std::pair<std::int32_t, Bytes>> cases = {
      {14195000, {0x00, 0x50, 0x19, 0x14, 0x00}}, {145525000, {0x00, 0x50, 0x52, 0x45, 0x01}},
      {1835234, {0x34, 0x52, 0x83, 0x01, 0x00}},  {0, {0x00, 0x00, 0x00, 0x00, 0x00}},
      {1, {0x01, 0x00, 0x00, 0x00, 0x00}},        {2147483647, {0x47, 0x36, 0x48, 0x47, 0x21}},
      {-1, {0x00, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const auto& [hz, expected] : cases) {
    const auto bcd = civ::EncodeBcdFreq(hz);
    EXPECT_EQ(Bytes(bcd.begin(), bcd.end()), expected) << hz;
  }
}

// Any byte with a nibble above 9 makes the whole result 0. A top byte of 90h reads as 1000000000,
// so its high digit counts as at most 1, and 99h there gives 1999999999.
TEST(BcdFreq, DecodesWithClampAndRejects) {
  const std::vector<std::pair<Bytes, std::int32_t>> cases = {
      {{0x00, 0x50, 0x19, 0x14, 0x00}, 14195000},
      {{0x00, 0x50, 0x52, 0x45, 0x01}, 145525000},
      {{0x99, 0x99, 0x99, 0x99, 0x19}, 1999999999},
      {{0xFF, 0x00, 0x00, 0x00, 0x00}, 0},
      {{0x0A, 0x00, 0x00, 0x00, 0x00}, 0},
      {{0x00, 0x00, 0x00, 0x00, 0xA0}, 0},
      {{0x00, 0x00, 0x00, 0x00, 0x90}, 1000000000},
      {{0x99, 0x99, 0x99, 0x99, 0x99}, 1999999999},
      {{0x00, 0x50, 0x19}, 195000},  // a short frame: the missing bytes read as 0
  };
  for (const auto& [data, expected] : cases) {
    EXPECT_EQ(civ::DecodeBcdFreq(FrameWithData(data), 0), expected)
        << ::testing::PrintToString(data);
  }
}

// Starting at position 1 skips the first data byte. At the last slot only one byte is read (42h
// gives 42), and places past the record read as 0.
TEST(BcdFreq, DecodesFromAPositionUpToTheEndOfTheRecord) {
  civ::TRigFrame frame = FrameWithData({0x01, 0x00, 0x50, 0x19, 0x14, 0x00});
  EXPECT_EQ(civ::DecodeBcdFreq(frame, 1), 14195000);
  frame.Data[civ::kFrameDataSize - 1] = 0x42;
  EXPECT_EQ(civ::DecodeBcdFreq(frame, civ::kFrameDataSize - 1), 42);
  EXPECT_EQ(civ::DecodeBcdFreq(frame, civ::kFrameDataSize + 10), 0);
  // Positions near the ends of the int range read past the record too, without overflow.
  EXPECT_EQ(civ::DecodeBcdFreq(frame, std::numeric_limits<int>::max()), 0);
  EXPECT_EQ(civ::DecodeBcdFreq(frame, std::numeric_limits<int>::min()), 0);
}

// Every frequency from 0 up to 1999999999 survives encode then decode.
TEST(BcdFreq, RoundTripsEncodableFrequencies) {
  for (std::int32_t hz : {0, 7050, 1835234, 14195000, 145525100, 999999999, 1999999999}) {
    const auto bcd = civ::EncodeBcdFreq(hz);
    EXPECT_EQ(civ::DecodeBcdFreq(FrameWithData(Bytes(bcd.begin(), bcd.end())), 0), hz);
  }
}

TEST(IsBcdByte, BothNibblesDecimal) {
  // A byte is BCD only when both of its nibbles are 0 to 9.
  for (std::uint8_t b : {0x00, 0x09, 0x90, 0x99, 0x45}) EXPECT_TRUE(civ::IsBcdByte(b)) << int{b};
  for (std::uint8_t b : {0x0A, 0xA0, 0x9F, 0xF9, 0xFF}) EXPECT_FALSE(civ::IsBcdByte(b)) << int{b};
}

// To-addresses are accepted from 00h to EFh. From-addresses are accepted over the same range
// except E0h. Commands are accepted from 00h to 1Fh, plus FAh and FBh. FDh and FEh are never
// accepted.
TEST(Acceptance, AddressAndCommandRanges) {
  struct Case {
    std::uint8_t Byte;
    bool To, From, Cmd;
  };
  const std::vector<Case> cases = {
      {0x00, true, true, true},   {0x1F, true, true, true},    {0x20, true, true, false},
      {0x5C, true, true, false},  {0xDF, true, true, false},   {0xE0, true, false, false},
      {0xEF, true, true, false},  {0xF0, false, false, false}, {0xFA, false, false, true},
      {0xFB, false, false, true}, {0xFD, false, false, false}, {0xFE, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(civ::IsAcceptedToAddr(c.Byte), c.To) << std::hex << int{c.Byte};
    EXPECT_EQ(civ::IsAcceptedFromAddr(c.Byte), c.From) << std::hex << int{c.Byte};
    EXPECT_EQ(civ::IsAcceptedCmd(c.Byte), c.Cmd) << std::hex << int{c.Byte};
  }
}

}  // namespace
