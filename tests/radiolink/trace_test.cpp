// The trace of a run: the received stream as the controller's parser cuts it, each piece
// with what became of it, and the timed lines.
#include "radiolink/Trace.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/kit/hex.h"

namespace {

using testkit::Hex;

// The lines a received byte stream gives, from the radio at `radio` (5Ch by default).
std::vector<std::string> Described(std::string_view hex, std::uint8_t radio = 0x5C) {
  // The parser is built with the controller's rules, so the stream is cut into pieces the way the
  // controller's own receiver would cut it.
  radiolink::TFrameParser parser(radiolink::kControllerRules);
  std::vector<radiolink::TRxPiece> pieces;
  // FlushJunk follows Feed because some expectations below end in a junk line made of the stream's
  // last bytes, such as "junk 12" and "junk FD".
  parser.Feed(Hex(hex), pieces);
  parser.FlushJunk(pieces);
  std::vector<std::string> lines;
  for (const radiolink::TRxPiece& piece : pieces) {
    // A single piece can give several lines, and they are gathered in order into one flat list.
    for (const std::string& line : radiolink::DescribeReceived(piece, radio)) lines.push_back(line);
  }
  return lines;
}

// A frequency as the radio reports it, every digit: the 1 GHz digit as it stands, and
// the IC-905's six bytes on 10 GHz; six bytes from another radio are no whole report.
TEST(Trace, ShowsFrequenciesAboveTwoGigahertz) {
  // Digit bytes are read lowest first, so in 00 00 00 00 90 the last byte's 9 stands for 9 GHz,
  // giving 9000000000 Hz.
  EXPECT_EQ(Described("FE FE E0 5C 03 00 00 00 00 90 FD"),
            std::vector<std::string>{"FE FE E0 5C 03 00 00 00 00 90 FD frequency 9000000000 Hz"});
  // The radio address AC is passed, so a report from AC counts as our radio's.
  EXPECT_EQ(Described("FE FE E0 AC 03 00 00 10 04 23 FD", 0xAC),
            std::vector<std::string>{"FE FE E0 AC 03 00 00 10 04 23 FD frequency 2304100000 Hz"});
  // Here six digit bytes from AC make a whole report: 00 00 10 68 03 01 reads as 10368100000 Hz.
  EXPECT_EQ(
      Described("FE FE E0 AC 03 00 00 10 68 03 01 FD", 0xAC),
      std::vector<std::string>{"FE FE E0 AC 03 00 00 10 68 03 01 FD frequency 10368100000 Hz"});
  // A to-address of 00 is shown as broadcast, and its command byte 00 still carries a frequency.
  EXPECT_EQ(Described("FE FE 00 AC 00 00 00 10 68 03 01 FD", 0xAC),
            std::vector<std::string>{
                "FE FE 00 AC 00 00 00 10 68 03 01 FD broadcast frequency 10368100000 Hz"});
  // The same six digit bytes from 5C are no whole report and show no value.
  EXPECT_EQ(Described("FE FE E0 5C 03 00 00 10 68 03 01 FD"),
            std::vector<std::string>{"FE FE E0 5C 03 00 00 10 68 03 01 FD malformed report"});
}

// Each case pairs a received hex stream with the exact lines it must describe, including junk, jam
// and the reason a frame was discarded.
TEST(Trace, TellsWhatTheReceiverMadeOfEachPiece) {
  struct Case {
    const char* Received;
    std::vector<std::string> Lines;
  };
  const std::vector<Case> cases = {
      {"FE FE E0 5C FB FD", {"FE FE E0 5C FB FD OK"}},
      {"FE FE E0 5C FA FD", {"FE FE E0 5C FA FD NG"}},
      {"FE FE 5C E0 05 00 50 19 14 00 FD", {"FE FE 5C E0 05 00 50 19 14 00 FD echo"}},
      {"FE FE E0 5E FB FD", {"FE FE E0 5E FB FD other station"}},
      {"FE FE E1 5C FA FD", {"FE FE E1 5C FA FD other station"}},
      {"FE FE E0 5C 03 00 50 19 14 00 FD",
       {"FE FE E0 5C 03 00 50 19 14 00 FD frequency 14195000 Hz"}},
      {"FE FE E0 5C 04 01 02 FD", {"FE FE E0 5C 04 01 02 FD mode USB filter 2"}},
      {"FE FE E0 5C 04 12 FD", {"FE FE E0 5C 04 12 FD mode $12"}},
      {"FE FE E0 5C 1A 06 01 01 FD", {"FE FE E0 5C 1A 06 01 01 FD data mode on filter 1"}},
      {"FE FE E0 5C 1A 06 00 FD", {"FE FE E0 5C 1A 06 00 FD data mode off"}},
      {"FE FE E0 5C 19 00 5C FD", {"FE FE E0 5C 19 00 5C FD transceiver ID $5C"}},
      {"FE FE E0 5C 0F 00 FD", {"FE FE E0 5C 0F 00 FD ignored"}},
      // reports that do not carry a whole value show none
      {"FE FE E0 5C 03 FD", {"FE FE E0 5C 03 FD malformed report"}},
      {"FE FE E0 5C 03 00 50 19 FD", {"FE FE E0 5C 03 00 50 19 FD malformed report"}},
      {"FE FE E0 5C 03 0A 50 19 14 00 FD", {"FE FE E0 5C 03 0A 50 19 14 00 FD malformed report"}},
      {"FE FE E0 5C 04 FD", {"FE FE E0 5C 04 FD malformed report"}},
      {"FE FE E0 5C 04 01 02 00 FD", {"FE FE E0 5C 04 01 02 00 FD malformed report"}},
      {"FE FE E0 5C 1A 06 FD", {"FE FE E0 5C 1A 06 FD malformed report"}},
      {"FE FE E0 5C 1A 06 02 01 FD", {"FE FE E0 5C 1A 06 02 01 FD malformed report"}},
      {"FE FE 00 5C 00 00 50 FD", {"FE FE 00 5C 00 00 50 FD broadcast malformed report"}},
      {"FE FE 00 5C 00 00 50 19 14 00 FD",
       {"FE FE 00 5C 00 00 50 19 14 00 FD broadcast frequency 14195000 Hz"}},
      {"00 12 34 FE FE E0 5C FB FD", {"junk 00 12 34", "FE FE E0 5C FB FD OK"}},
      {"00 FC 12", {"junk 00", "FC jam", "junk 12"}},
      {"FE FE E0 5C 03 FE FE E0 5C FB FD",
       {"FE FE E0 5C 03 discarded (cut off)", "FE FE E0 5C FB FD OK"}},
      {"FE FE E0 5C 03 FC", {"FE FE E0 5C 03 FC discarded (jam)"}},
      {"FE FE E0 5C FD", {"FE FE E0 5C FD discarded (not accepted)"}},
      {"FE FE F1 5C FB FD", {"FE FE F1 5C FB FD discarded (not accepted)"}},
  };
  // The input is printed on failure, so a bad case can be found in the table.
  for (const Case& c : cases) EXPECT_EQ(Described(c.Received), c.Lines) << c.Received;

  // One data byte more than any frame carries.
  std::string hex = "FE FE E0 5C 03";
  // The frame carries kFrameDataSize + 1 data bytes after the command, one more than any frame may
  // hold.
  for (int i = 0; i < radiolink::kFrameDataSize + 1; ++i) hex += " 11";
  // The closing FD is appended after the overlong data.
  const std::vector<std::string> lines = Described(hex + " FD");
  // The frame is dropped as a single too-long piece, and its FD, arriving after the drop, shows on
  // its own as junk.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with(" 11 discarded (too long)")) << lines[0];
  EXPECT_EQ(lines[1], "junk FD");
}

TEST(Trace, TimesEachLineFromTheOpen) {
  std::ostringstream out;
  radiolink::TTrace trace(out);
  // The third argument gives the open's result: with false, as on the second open below, the line
  // ends in "failed".
  trace.Open("COM1", 9600, true);
  trace.Sent(Hex("FE FE 5C E0 03 FD"));
  radiolink::TRxPiece ok;
  ok.Kind = radiolink::TRxPiece::TKind::Frame;
  ok.Raw = Hex("FE FE E0 5C FB FD");
  // Raw is what the line shows, and Frame is what gets judged: from 5C to E0 with kOk, read
  // against radio 5C, it gives "OK".
  ok.Frame = radiolink::MakeFrame(0xE0, 0x5C, radiolink::kOk);
  trace.Received(ok, 0x5C);
  trace.Close();
  trace.Open("/dev/ttyUSB0", 115200, false);

  // Each line must be "+N ms" followed by its text, and only the text is compared.
  const std::regex timed(R"(\+(\d+) ms (.*))");
  std::istringstream lines(out.str());
  std::vector<std::string> texts;
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, timed)) << line;
    // The lines are written right after each open, so each time counted from the latest open must
    // stay below a second.
    EXPECT_LT(std::stol(match[1]), 1000) << line;
    texts.push_back(match[2]);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"open COM1 @9600 Bd", "tx FE FE 5C E0 03 FD",
                                             "rx FE FE E0 5C FB FD OK", "close",
                                             "open /dev/ttyUSB0 @115200 Bd failed"}));
}

}  // namespace
