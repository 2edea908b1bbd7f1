/*
 * Unit tests for the command-line argument parsers. Each test feeds whole arguments such as "-c:3"
 * and compares what comes back with the expected value, where a refused argument usually gives -1.
 * The table helpers ExpectAll and ExpectFrequencies loop over cases and tag each failure with its
 * argument text. Quietly wraps the parsers that take an error stream and also checks that they
 * write nothing. A fixture builds a temporary directory holding a file and a folder so that
 * ValueAfterColon's existence check can be exercised, and removes it afterwards.
 */
#include "frontend/params.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One argument and the value its parser must return for it.
struct Case {
  std::string Text;
  std::int32_t Expected;
};

// EXPECT rather than ASSERT, so every case runs even after one fails, and each failure names its
// argument.
void ExpectAll(const std::vector<Case>& cases,
               const std::function<std::int32_t(const std::string&)>& parse) {
  for (const auto& c : cases) EXPECT_EQ(parse(c.Text), c.Expected) << "argument " << c.Text;
}

// The parsers that search, which report a failing engine on a stream: with fixed, valid
// patterns they write nothing.
template <std::int32_t (*Parse)(const std::string&, std::ostream&)>
std::int32_t Quietly(const std::string& text) {
  // Whatever the parser reports lands here; checking it is empty after the call makes a reported
  // search failure fail the test even when the value happens to match.
  std::ostringstream errors;
  const std::int32_t value = Parse(text, errors);
  EXPECT_EQ(errors.str(), "");
  return value;
}

// The value is the run of digits at the very end of the whole argument. So "-c:1:2" gives 2,
// "-i:-5" gives 5 because the minus is not a digit, and "-c:12a" gives -1 because the argument
// ends in a letter. 2147483648 is past the int32 maximum and is refused. The 250-zero case is
// 3+250+1 = 254 characters long, inside the 256 limit.
TEST(ParseIntParam, TrailingDigitsOfTheWholeArgument) {
  ExpectAll({{"-c:3", 3},
             {"-b:19200", 19200},
             {"-c:007", 7},
             {"-c:1:2", 2},
             {"-c3", 3},
             {"-c:", -1},
             {"-c:12a", -1},
             {"-c:x", -1},
             {"-b:2147483647", 2147483647},
             {"-b:2147483648", -1},
             {"-i:-5", 5},
             {"-c:" + std::string(250, '0') + "3", 3},
             // the longest text searched is 256 characters; beyond, nothing matches
             {"-c:" + std::string(100000, '0') + "3", -1}},
            Quietly<params::ParseIntParam>);
}

// Hz is 64 bits because the expected values run past 2147483647.
struct FreqCase {
  std::string Text;
  std::int64_t Hz;  // -1: "Frequency invalid!"
};

// Each argument goes straight to ParseFreqParam; no error stream is involved here.
void ExpectFrequencies(const std::vector<FreqCase>& cases) {
  for (const FreqCase& c : cases) EXPECT_EQ(params::ParseFreqParam(c.Text), c.Hz) << c.Text;
}

// A plain number in kHz gives what it always gave; what is not a plain number is refused,
// where once the last digits of it counted.
TEST(ParseFreqParam, KilohertzAsTyped) {
  // Worked examples: "-f:1835.234" is 1835 kHz plus .234 kHz, giving 1835234 Hz, and "-f:7.05"
  // gives 7050. Length limit: "-f:" plus 248 zeros plus "14195" is 3+248+5 = 256 characters and is
  // kept, while one more zero makes 257 and is refused. With a point, 3+244+9 = 256 is likewise
  // the edge.
  ExpectFrequencies({
      // kept: digits, a point and up to three decimals of a kHz
      {"-f:14195", 14195000},
      {"-f:1835.234", 1835234},
      {"-f:145525.1", 145525100},
      {"-f:7.05", 7050},
      {"-f:14195.", 14195000},
      {"-F:0", 0},
      {"-f:007", 7000},
      {"-f14195", 14195000},  // without the colon, as always
      {"-freq:14195", 14195000},
      {"-f:2147483.647", 2147483647},
      // past 32 bits: the bands above 2 GHz
      {"-f:2147483.648", 2147483648},
      {"-f:2304100", 2304100000},
      {"-f:10368100", 10368100000},
      {"-f:999999999.999", 999999999999},
      // refused, where the last digits once counted
      {"-f:14,074", -1},   // a decimal comma: once 74 kHz
      {"-f:1.2.345", -1},  // two points: once 2.345 kHz
      {"-f:-5", -1},       // a sign: once 5 kHz
      {"-f:+14195", -1},
      {"-f:1e3", -1},  // an exponent: once 3 kHz
      {"-f:14195.1234", -1},
      {"-f:$3A", -1},  // a hex prefix
      {"-f:0x3A", -1},
      {"-f: 14195", -1},  // blanks
      {"-f:14195 ", -1},
      {"-f:14 195", -1},
      {"-f:x:14195", -1},
      {"-fx14195", -1},
      {"-f:", -1},
      {"-f", -1},
      {"-f:abc", -1},
      {"-f:.5", -1},
      {"-f:1.x", -1},
      {"-f:1.5x5", -1},
      {"-f:1000000000", -1},  // more than twelve digits of Hz
      {"-f:99999999999", -1},
      {"-f:" + std::string(100000, '1') + ".5", -1},
      // The longest argument taken is 256 characters, with or without a point.
      {"-f:" + std::string(248, '0') + "14195", 14195000},
      {"-f:" + std::string(249, '0') + "14195", -1},
      {"-f:" + std::string(244, '0') + "14195.123", 14195123},
      {"-f:" + std::string(245, '0') + "14195.123", -1},
  });
}

// A value ending in a letter was never a frequency: such a value is a number and a unit.
TEST(ParseFreqParam, ANumberWithAUnit) {
  // Worked: "-f:1.2965G" scales to 1296500000 Hz. "-f:14.0740001M" would need a tenth of a hertz,
  // so it is refused. "999.999999999G" is the twelve-digit maximum of 999999999999 Hz, and "1000G"
  // would need thirteen digits. The padded case is 3+240+8 = 251 characters.
  ExpectFrequencies({
      {"-f:14.074M", 14074000},
      {"-f:14.074mhz", 14074000},
      {"-f:14074000Hz", 14074000},
      {"-f:14074000HZ", 14074000},
      {"-f:14074k", 14074000},
      {"-f:14074.5kHz", 14074500},
      {"-f:145.5MHz", 145500000},
      {"-f:1.2965G", 1296500000},
      {"-f:2.147483647GHz", 2147483647},
      {"-f:14.M", 14000000},
      {"-f:0Hz", 0},
      {"-f14M", 14000000},
      // past 32 bits, up to twelve digits of Hz
      {"-f:2.147483648G", 2147483648},
      {"-f:3G", 3000000000},
      {"-f:10.3681G", 10368100000},
      {"-f:10368.1M", 10368100000},
      {"-f:10.368100001GHz", 10368100001},
      {"-f:999.999999999G", 999999999999},
      {"-f:1000G", -1},
      {"-f:999999999999Hz", 999999999999},
      {"-f:1000000000000Hz", -1},
      {"-f:" + std::string(240, '0') + "10368.1M", 10368100000},
      // 1 Hz resolution
      {"-f:14.0740001M", -1},
      {"-f:14074.0005k", -1},
      {"-f:1.5Hz", -1},
      {"-f:14.Hz", -1},
      // the whole value: a number and one of the units
      {"-f:14.074 M", -1},
      {"-f:.5M", -1},
      {"-f:M", -1},
      {"-f:14.074MHzz", -1},
      {"-f:14.074x", -1},
      {"-f:1.2.3M", -1},
      {"-f:14,074M", -1},
      {"-f:-14M", -1},
      {"-f:1e1M", -1},
      {"-f:x14M", -1},
  });
}

// The first letter after "-m:" picks an index, with case ignored: L0, U1, A2, C3, R4, F5, W6, so
// "lsb" counts as 'l'. A missing colon, a blank or an unknown letter gives -1.
TEST(ParseModeParam, OneLetterAfterTheColon) {
  ExpectAll({{"-m:L", 0},
             {"-m:lsb", 0},
             {"-m:U", 1},
             {"-m:usb", 1},
             {"-m:A", 2},
             {"-m:c", 3},
             {"-m:R", 4},
             {"-m:f", 5},
             {"-m:W", 6},
             {"-mU", -1},
             {"-m:X", -1},
             {"-m:", -1},
             {"-m: U", -1},
             {"-m:x:U", -1}},
            params::ParseModeParam);
}

TEST(ParseModeChoice, NamesAndHexCodesBeforeTheLetter) {
  // ByFirstLetter defaults to false, so only the fallback cases spell it out.
  struct ModeCase {
    std::string Text;
    std::int32_t Code;
    bool Data;
    bool ByFirstLetter = false;
  };
  // Data is set only for the "-D" names and the PKT names. The fallback maps the first letter onto
  // the same codes as ParseModeParam, so "CWR" is 'C', giving 0x03, and "FT8" is 'F', giving 0x05.
  // A single letter such as "U" is not longer than a letter, so ByFirstLetter stays false. "DVX"
  // fails because D is not a mode letter.
  const std::vector<ModeCase> cases = {
      // names, whole, ASCII case ignored
      {"-m:CW-R", 0x07, false},
      {"-m:rtty-r", 0x08, false},
      {"-m:DV", 0x17, false},
      {"-m:WFM", 0x06, false},
      {"-m:LSB-D", 0x00, true},
      {"-m:usb-d", 0x01, true},
      {"-M:Am-D", 0x02, true},
      {"-m:FM-D", 0x05, true},
      // Hamlib's names of the data modes
      {"-m:PKTUSB", 0x01, true},
      {"-m:pktlsb", 0x00, true},
      {"-m:PktAm", 0x02, true},
      {"-m:PKTFM", 0x05, true},
      // anything else is read by its first letter, as before; a longer value says so
      {"-m:USB-DX", 0x01, false, true},
      {"-m:CW-R ", 0x03, false, true},
      {"-m:CWR", 0x03, false, true},
      {"-m:RTTYR", 0x04, false, true},
      {"-m:FT8", 0x05, false, true},
      {"-m:U", 0x01, false, false},
      {"-m:DVX", -1, false},
      {"-m:PKTRTTY", -1, false},
      {"-m:x:USB-D", -1, false},
      {"-mUSB-D", -1, false},
      // any code in two hex digits, but not the framing bytes FCh-FFh
      {"-m:$12", 0x12, false},
      {"-m:$00", 0x00, false},
      {"-m:$fb", 0xFB, false},
      {"-m:$FC", -1, false},
      {"-m:$FF", -1, false},
      {"-m:$1", -1, false},
      {"-m:$123", -1, false},
      {"-m:$G1", -1, false},
      {"-m:$", -1, false},
  };
  // All three fields are checked for each case, since a right Code with a wrong Data flag is still
  // a failure.
  for (const ModeCase& c : cases) {
    const params::TModeChoice mode = params::ParseModeChoice(c.Text);
    EXPECT_EQ(mode.Code, c.Code) << c.Text;
    EXPECT_EQ(mode.Data, c.Data) << c.Text;
    EXPECT_EQ(mode.ByFirstLetter, c.ByFirstLetter) << c.Text;
  }
}

// Only the exact, whole value "none" gives kNoFilter; otherwise the trailing digits decide, so
// "none2" gives 2. "-inone" lacks the colon and ends in no digit, so it gives -1.
TEST(ParseFilterParam, NoneOrTheTrailingNumber) {
  ExpectAll({{"-i:none", params::kNoFilter},
             {"-I:NONE", params::kNoFilter},
             {"-i:2", 2},
             {"-inone", -1},
             {"-i:none ", -1},
             {"-i:none2", 2},
             {"-i:nine", -1},
             {"-i:", -1}},
            Quietly<params::ParseFilterParam>);
}

// Same shape as the filter parser: the whole value "auto" gives kAuto, and otherwise the trailing
// digits count, so "auto9600" gives 9600.
TEST(ParseBaudrateParam, AutoOrTheTrailingNumber) {
  ExpectAll({{"-b:auto", params::kAuto},
             {"-B:AUTO", params::kAuto},
             {"-b:19200", 19200},
             {"-bauto", -1},
             {"-b:auto9600", 9600},
             {"-b:automatic", -1},
             {"-b:", -1}},
            Quietly<params::ParseBaudrateParam>);
}

// This parser refuses with 255, not -1. Accepted hex addresses lie in $01..$DF, so $00 and $E0
// fail. Leading zeros are allowed ("$0000005C" gives 92), but "$4" fails. Model names map to their
// addresses, for example ic-756pro to 92 (0x5C) and IC-735 to 4, with case ignored.
TEST(ParseAddrParam, HexAddressOrModelName) {
  ExpectAll({{"-r:auto", params::kAuto},
             {"-R:Auto", params::kAuto},
             {"-rauto", 255},
             {"-r:auto:", 255},
             {"-r:$5C", 92},
             {"-r:$04", 4},
             {"-r:$01", 1},
             {"-r:$4", 255},
             {"-r:$00", 255},
             {"-r:$DF", 223},
             {"-r:$df", 223},
             {"-r:$E0", 255},
             {"-r:$5G", 255},
             {"-r:$FFFFFFFF", 255},
             {"-r:$0000005C", 92},
             {"-r:ic-756pro", 92},
             {"-r:IC-735", 4},
             {"-r:Unknown", 255},
             {"-r:IC-9999", 255},
             {"-r:", 255},
             {"-r$5C", 255},  // no colon: the whole argument is the name
             {"-r:IC-756Pro:x", 255}},
            params::ParseAddrParam);
}

TEST(ParseRigParam, ANamedModelComesWithItsRow) {
  // Each name is looked up without regard to case, and the row returned carries the name in its
  // stored spelling.
  const std::vector<std::pair<std::string, std::string_view>> named = {
      {"-r:IC-7300", "IC-7300"}, {"-r:ic-7200", "IC-7200"}, {"-r:IC-756PRO", "IC-756Pro"}};
  for (const auto& [text, name] : named) {
    const params::TRigChoice rig = params::ParseRigParam(text);
    ASSERT_NE(rig.Model, nullptr) << text;
    EXPECT_EQ(rig.Model->Name, name);
    EXPECT_EQ(rig.Address, rig.Model->Address);
  }
  // Hex addresses and unknown names come back with no Model, yet "$94" still carries its address,
  // 0x94.
  for (const std::string text : {"-r:$94", "-r:Unknown", "-r:IC-9999", "-r:"}) {
    EXPECT_EQ(params::ParseRigParam(text).Model, nullptr) << text;
  }
  EXPECT_EQ(params::ParseRigParam("-r:$94").Address, 0x94);
}

TEST(DevicePathMeant, ADeviceNamedWithoutItsFolder) {
  struct MeantCase {
    std::string Text;
    std::optional<std::string> Meant;
  };
  // Only a bare device name gets "/dev/" put in front. COM names with digits, plain numbers, full
  // paths, an empty value and a missing colon do not.
  const std::vector<MeantCase> cases = {
      {"-c:ttyUSB0", "/dev/ttyUSB0"}, {"-c:ttyACM", std::nullopt},       {"-c:x", std::nullopt},
      {"-c:COM3", std::nullopt},      {"-c:com12", std::nullopt},        {"-c:COMX1", "/dev/COMX1"},
      {"-c:3", std::nullopt},         {"-c:/dev/ttyUSB0", std::nullopt}, {"-c:", std::nullopt},
      {"-cttyUSB0", std::nullopt},
  };
  for (const MeantCase& c : cases) {
    // When kDevicePaths is false, every case expects nullopt.
    EXPECT_EQ(params::DevicePathMeant(c.Text), params::kDevicePaths ? c.Meant : std::nullopt)
        << c.Text;
  }
}

TEST(SplitAt, CutsAtTheFirstDelimiter) {
  struct SplitCase {
    std::string Text, Delimiter, Head, Rest;
  };
  // head takes the text before the first delimiter and text keeps what follows it. With no
  // delimiter, all of the text goes to head and text ends up empty.
  const std::vector<SplitCase> cases = {
      {"14195.000", ".", "14195", "000"}, {"1.2.3", ".", "1", "2.3"},
      {"14195", ".", "14195", ""},        {".5", ".", "", "5"},
      {"a::b", "::", "a", "b"},
  };
  for (const auto& c : cases) {
    std::string text = c.Text;
    // Starting head at "stale" shows that it is overwritten even when the head is empty, as in
    // ".5".
    std::string head = "stale";
    params::SplitAt(text, c.Delimiter, head);
    EXPECT_EQ(head, c.Head) << c.Text;
    EXPECT_EQ(text, c.Rest) << c.Text;
  }
}

class ValueAfterColonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Adding the random seed and the test name keeps parallel runs and tests from sharing a
    // directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("civset-params-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_ / "folder");
    // Writing one character makes cmds.txt exist as a regular file; the temporary stream closes at
    // the end of the statement.
    std::ofstream(dir_ / "cmds.txt") << "x";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

// With true, only an existing regular file is kept; a folder or a missing file gives "". With
// false, everything after the first colon is returned, and with no colon the whole argument is
// returned.
TEST_F(ValueAfterColonTest, KeepsOnlyExistingFilesWhenAsked) {
  EXPECT_EQ(params::ValueAfterColon("-d:" + Path("cmds.txt"), true), Path("cmds.txt"));
  EXPECT_EQ(params::ValueAfterColon("-d:" + Path("missing.txt"), true), "");
  EXPECT_EQ(params::ValueAfterColon("-d:" + Path("folder"), true), "");
  EXPECT_EQ(params::ValueAfterColon("-d:" + Path("missing.txt"), false), Path("missing.txt"));
  EXPECT_EQ(params::ValueAfterColon("-d:a:b", false), "a:b");
  EXPECT_EQ(params::ValueAfterColon("-dnotes", false), "-dnotes");
  EXPECT_EQ(params::ValueAfterColon("-d:", true), "");
}

// A malformed pattern such as "(" comes back as Failed with error text and no Match rather than
// throwing. A good pattern matches without regard to case, so "b+c$" finds "BBC".
TEST(SearchIgnoringCase, ReportsAMalformedPatternInsteadOfThrowing) {
  const auto failed = params::SearchIgnoringCase("(", "abc");
  EXPECT_TRUE(failed.Failed);
  EXPECT_FALSE(failed.ErrorText.empty());
  EXPECT_FALSE(failed.Match);

  const auto found = params::SearchIgnoringCase("b+c$", "aBBC");
  EXPECT_FALSE(found.Failed);
  EXPECT_EQ(found.Match, "BBC");
}

}  // namespace
