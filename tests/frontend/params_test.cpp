#include "frontend/params.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Case {
  std::string Text;
  std::int32_t Expected;
};

void ExpectAll(const std::vector<Case>& cases,
               const std::function<std::int32_t(const std::string&)>& parse) {
  for (const auto& c : cases) EXPECT_EQ(parse(c.Text), c.Expected) << "argument " << c.Text;
}

// The searching parsers, which report a failing engine on a stream: with fixed, valid
// patterns they write nothing.
std::int32_t ParseInt(const std::string& text) {
  std::ostringstream errors;
  const std::int32_t value = params::ParseIntParam(text, errors);
  EXPECT_EQ(errors.str(), "");
  return value;
}
std::int32_t ParseFreq(const std::string& text) {
  std::ostringstream errors;
  const std::int32_t value = params::ParseFreqParam(text, errors);
  EXPECT_EQ(errors.str(), "");
  return value;
}

TEST(ConvertNumber, DecimalAndDollarHex) {
  const std::vector<std::pair<std::string, std::optional<std::int32_t>>> cases = {
      {"0", 0},
      {"007", 7},
      {"2147483647", 2147483647},
      {"2147483648", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"12a", std::nullopt},
      {"-5", std::nullopt},
      {"$5C", 0x5C},
      {"$5c", 0x5C},
      {"$7FFFFFFF", 2147483647},
      {"$FFFFFFFF", -1},
      {"$80000000", -2147483647 - 1},
      {"$100000000", std::nullopt},
      {"$", std::nullopt},
      {"$5G", std::nullopt},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(params::ConvertNumber(text), expected) << text;
}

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
            ParseInt);
}

TEST(ParseFreqParam, KilohertzWithDecimalsToHertz) {
  ExpectAll({{"-f:14195", 14195000},
             {"-f:1835.234", 1835234},
             {"-f:145525.1", 145525100},
             {"-f:7.05", 7050},
             {"-f:14195.", 14195000},
             {"-f:1.2.345", 2345},
             {"-f:2147483.647", 2147483647},
             {"-F:0", 0},
             {"-f:-5", 5000},  // only the trailing number counts
             {"-f:2147484", -1},
             {"-f:2147483.648", -1},
             {"-f:99999999999", -1},
             {"-f:14195.1234", -1},
             {"-f:", -1},
             {"-f:abc", -1},
             {"-f:1.x", -1},
             {"-f:1.5x5", -1},
             {"-f:" + std::string(100000, '1') + ".5", -1},
             // The longest argument taken is 256 characters, with or without a point.
             {"-f:" + std::string(248, '0') + "14195", 14195000},
             {"-f:" + std::string(249, '0') + "14195", -1},
             {"-f:" + std::string(244, '0') + "14195.123", 14195123},
             {"-f:" + std::string(245, '0') + "14195.123", -1}},
            ParseFreq);
}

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

TEST(ParseAddrParam, HexAddressOrModelName) {
  ExpectAll({{"-r:$5C", 92},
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

TEST(SplitAt, CutsAtTheFirstDelimiter) {
  struct SplitCase {
    std::string Text, Delimiter, Head, Rest;
  };
  const std::vector<SplitCase> cases = {
      {"14195.000", ".", "14195", "000"}, {"1.2.3", ".", "1", "2.3"},
      {"14195", ".", "14195", ""},        {".5", ".", "", "5"},
      {"a::b", "::", "a", "b"},
  };
  for (const auto& c : cases) {
    std::string text = c.Text;
    std::string head = "stale";
    params::SplitAt(text, c.Delimiter, head);
    EXPECT_EQ(head, c.Head) << c.Text;
    EXPECT_EQ(text, c.Rest) << c.Text;
  }
}

class ValueAfterColonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("civset-params-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_ / "folder");
    std::ofstream(dir_ / "cmds.txt") << "x";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

TEST_F(ValueAfterColonTest, KeepsOnlyExistingFilesWhenAsked) {
  EXPECT_EQ(params::ValueAfterColon("-d:" + Path("cmds.txt"), true), Path("cmds.txt"));
  EXPECT_EQ(params::ValueAfterColon("-d:" + Path("missing.txt"), true), "");
  EXPECT_EQ(params::ValueAfterColon("-d:" + Path("folder"), true), "");
  EXPECT_EQ(params::ValueAfterColon("-d:" + Path("missing.txt"), false), Path("missing.txt"));
  EXPECT_EQ(params::ValueAfterColon("-d:a:b", false), "a:b");
  EXPECT_EQ(params::ValueAfterColon("-dnotes", false), "-dnotes");
  EXPECT_EQ(params::ValueAfterColon("-d:", true), "");
}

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
