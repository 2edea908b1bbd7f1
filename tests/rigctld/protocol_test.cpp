// rigctld's protocol without a server: the reply reader, values, mode tokens and the
// passband that selects a filter.
#include "rigctld/Protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "radiolink/Codec.h"
#include "tests/kit/case_name.h"

namespace rigctld {
namespace {

using testkit::CaseName;
using testkit::PrintTo;
using Shape = TExpect::TShape;

// Feeds the text in two pieces split at `cut`, so cut 0 leaves the first piece empty and cut ==
// size leaves the second empty. The replies from both feeds go into one vector, so a test compares
// the whole sequence however the bytes arrived.
std::vector<TReply> Read(TExpect expect, const std::string& text, std::size_t cut) {
  TReplyReader reader;
  reader.Expect(expect);
  std::vector<TReply> replies;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  reader.Feed(std::span(bytes, cut), replies);
  reader.Feed(std::span(bytes + cut, text.size() - cut), replies);
  return replies;
}

// Builds an expected answer with Kind left default-constructed, unlike Stray below. Malformed
// defaults to false, so only rows that expect a malformed answer pass it.
TReply Answer(int code, bool has_code, std::vector<std::string> values,
              std::vector<std::string> lines, bool malformed = false) {
  TReply reply;
  reply.Code = code;
  reply.HasCode = has_code;
  reply.Values = std::move(values);
  reply.Lines = std::move(lines);
  reply.Malformed = malformed;
  return reply;
}

// An expected reply of kind Stray that carries only the line, with code, values and flags left at
// their defaults.
TReply Stray(const std::string& line) {
  TReply reply;
  reply.Kind = TReply::TKind::Stray;
  reply.Lines = {line};
  return reply;
}

// One row: the shape handed to Expect before any bytes, the bytes, and every reply they must yield
// in order.
struct ReaderCase {
  const char* name;
  TExpect expect;
  std::string input;
  std::vector<TReply> replies;
};

class ReplyReader : public testing::TestWithParam<ReaderCase> {};

// Whatever pieces the bytes come in.
TEST_P(ReplyReader, ReadsTheAnswerAsItComes) {
  const ReaderCase& c = GetParam();
  // Tries every split, both empty ends included, so "RPRT 0\n" (7 bytes) runs 8 times and each run
  // must give the same replies.
  for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
    EXPECT_EQ(Read(c.expect, c.input, cut), c.replies) << "cut at " << cut;
  }
}

// The rows fix several rules. A read answered with "RPRT 0" keeps the code but is Malformed, since
// a value was due. A mode list keeps its trailing space in the value and records both its lines.
// Text where a status was due becomes a malformed answer without a code, with the whole line as
// its value. A second line after a complete answer comes out Stray. Bytes without a final newline
// yield no reply at all.
const ReaderCase kReaderCases[] = {
    {"SetAccepted", {Shape::Status}, "RPRT 0\n", {Answer(kOk, true, {}, {"RPRT 0"})}},
    {"SetRejectedByTheRadio",
     {Shape::Status},
     "RPRT -9\n",
     {Answer(kRejected, true, {}, {"RPRT -9"})}},
    {"Frequency",
     {Shape::Values, 1},
     "14074000\n",
     {Answer(kOk, false, {"14074000"}, {"14074000"})}},
    {"ModeAndPassband",
     {Shape::Values, 2},
     "PKTUSB\r\n2400\r\n",
     {Answer(kOk, false, {"PKTUSB", "2400"}, {"PKTUSB", "2400"})}},
    {"ReadThatFailed", {Shape::Values, 2}, "RPRT -5\n", {Answer(kTimedOut, true, {}, {"RPRT -5"})}},
    {"ReadAnsweredWithSuccessOnly",
     {Shape::Values, 1},
     "RPRT 0\n",
     {Answer(kOk, true, {}, {"RPRT 0"}, true)}},
    {"ModeList",
     {Shape::List},
     "AM CW USB LSB \nRPRT 0\n",
     {Answer(kOk, true, {"AM CW USB LSB "}, {"AM CW USB LSB ", "RPRT 0"})}},
    // rigctld in VFO mode, given a command without the VFO, out of step.
    {"TextWhereAStatusWasDue",
     {Shape::Status},
     "set_freq: currVFO 7074000?RPRT 0\n",
     {Answer(kOk, false, {"set_freq: currVFO 7074000?RPRT 0"}, {"set_freq: currVFO 7074000?RPRT 0"},
             true)}},
    {"LinesAfterTheAnswerAreStray",
     {Shape::Status},
     "RPRT 0\nRPRT 0\n",
     {Answer(kOk, true, {}, {"RPRT 0"}), Stray("RPRT 0")}},
    {"HalfALineIsNoAnswer", {Shape::Status}, "RPRT", {}},
};

INSTANTIATE_TEST_SUITE_P(Rigctld, ReplyReader, testing::ValuesIn(kReaderCases), CaseName());

// A line longer than kMaxLineBytes still yields exactly one reply. Its value is cut to
// kMaxLineBytes and Truncated is set.
TEST(RigctldReplyReader, CutsLongLinesAndForgetsOnRequest) {
  TReplyReader reader;
  reader.Expect({Shape::Values, 1});
  const std::string long_line = std::string(kMaxLineBytes + 100, '7') + "\n";
  std::vector<TReply> replies;
  reader.Feed(std::span(reinterpret_cast<const std::uint8_t*>(long_line.data()), long_line.size()),
              replies);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].Truncated);
  EXPECT_EQ(replies[0].Values[0].size(), kMaxLineBytes);

  replies.clear();
  // Forget, called after Expect, drops that expectation. The status line fed next therefore
  // matches nothing and comes out Stray rather than as an answer.
  reader.Expect({Shape::Status});
  reader.Forget();
  const std::string late = "RPRT 0\n";
  reader.Feed(std::span(reinterpret_cast<const std::uint8_t*>(late.data()), late.size()), replies);
  EXPECT_EQ(replies, std::vector<TReply>{Stray("RPRT 0")});
}

// ParseFrequency takes an optional fractional part and rounds it: 7000000.5 gives 7000001.
// 1000000000000 is accepted, so the result is wider than 32 bits. It rejects empty input, a sign,
// an exponent, inner spaces, a dot without digits on one side and a 17-digit number.
TEST(RigctldValues, FrequenciesIntegersAndReports) {
  EXPECT_EQ(ParseFrequency("14074000"), 14074000);
  EXPECT_EQ(ParseFrequency("7000000.000000"), 7000000);
  EXPECT_EQ(ParseFrequency("7000000.5"), 7000001);
  EXPECT_EQ(ParseFrequency("1000000000000"), 1000000000000);
  for (const char* wrong :
       {"", "-7000", "7e6", "7 000", "7.", ".5", "RPRT 0", "99999999999999999"}) {
    EXPECT_EQ(ParseFrequency(wrong), std::nullopt) << wrong;
  }
  EXPECT_EQ(ParseInteger("2400"), 2400);
  EXPECT_EQ(ParseInteger("-1"), -1);
  // 2147483648 is one past the largest 32-bit int, so ParseInteger rejects it, while a leading
  // minus is accepted.
  EXPECT_EQ(ParseInteger("2147483648"), std::nullopt);
  EXPECT_EQ(ParseInteger("24x"), std::nullopt);
  EXPECT_EQ(ParseReport("RPRT -11"), -11);
  EXPECT_EQ(ParseReport("RPRT"), std::nullopt);
  // ParseReport needs a number after "RPRT" and rejects a trailing space.
  EXPECT_EQ(ParseReport("RPRT 0 "), std::nullopt);
}

TEST(RigctldModes, TokensForEveryModeAndBack) {
  struct TokenCase {
    std::uint8_t mode;
    bool data;
    const char* token;
  };
  const TokenCase cases[] = {
      {radiolink::kModeLsb, false, "LSB"},     {radiolink::kModeUsb, false, "USB"},
      {radiolink::kModeAm, false, "AM"},       {radiolink::kModeCw, false, "CW"},
      {radiolink::kModeRtty, false, "RTTY"},   {radiolink::kModeFm, false, "FM"},
      {radiolink::kModeWfm, false, "WFM"},     {radiolink::kModeCwR, false, "CWR"},
      {radiolink::kModeRttyR, false, "RTTYR"}, {radiolink::kModeLsb, true, "PKTLSB"},
      {radiolink::kModeUsb, true, "PKTUSB"},   {radiolink::kModeAm, true, "PKTAM"},
      {radiolink::kModeFm, true, "PKTFM"},     {radiolink::kModeDv, false, "D-STAR"},
  };
  // Each mode and data pair must give its token, and the token must map back to the same pair.
  for (const TokenCase& c : cases) {
    const auto token = TokenFor(c.mode, c.data);
    ASSERT_TRUE(token) << c.token;
    EXPECT_EQ(token->Token, c.token);
    const auto back = ModeOfToken(c.token);
    ASSERT_TRUE(back) << c.token;
    EXPECT_EQ(back->Mode, c.mode);
    EXPECT_EQ(back->Data, c.data);
  }
  // TokenFor gives nothing for a pair without a token and for a mode code outside the table.
  EXPECT_EQ(TokenFor(radiolink::kModeCw, true), std::nullopt);  // no CW data mode
  EXPECT_EQ(TokenFor(0x12, false), std::nullopt);               // a $hh mode
  // What "m" writes for the data modes of AM and FM.
  EXPECT_EQ(ModeOfToken("FM-D")->Token, "PKTFM");
  // ModeOfToken takes the "-D" spellings and reports the PKT token; an unknown token such as C4FM
  // gives nothing.
  EXPECT_EQ(ModeOfToken("AM-D")->Token, "PKTAM");
  EXPECT_EQ(ModeOfToken("C4FM"), std::nullopt);
}

// Offers are whole tokens of the space-separated list. "US" and "PKT" fail although they begin
// listed tokens, and "" fails too. PKTFM is offered because the list has FM-D.
TEST(RigctldModes, ModeListsAsRigctldWritesThem) {
  const std::string ic7300 = "AM CW USB LSB RTTY FM CWR RTTYR PKTLSB PKTUSB FM-D AM-D ";
  for (const char* offered : {"USB", "PKTUSB", "PKTFM", "PKTAM", "FM-D", "RTTYR"}) {
    EXPECT_TRUE(ModeListOffers(ic7300, offered)) << offered;
  }
  for (const char* not_offered : {"WFM", "D-STAR", "US", "", "PKT"}) {
    EXPECT_FALSE(ModeListOffers(ic7300, not_offered)) << not_offered;
  }
  // A hyphenated token is found as the last entry before the trailing space.
  EXPECT_TRUE(ModeListOffers("AM CW USB LSB RTTY FM CWR RTTYR D-STAR ", "D-STAR"));
}

// The "Bandwidths:" section of "\dump_caps" as rigctld 4.5.4 writes it (IC-7300, abridged).
const std::vector<std::string> kIc7300Caps = {
    "Filters:",
    "\t2.4000 kHz:   \tUSB LSB PKTLSB PKTUSB ",
    "Bandwidths:",
    "\tAM\tNormal: 6.0000 kHz,\tNarrow: 3.0000 kHz,\tWide: 9.0000 kHz",
    "\tCW\tNormal: 500.0 Hz,\tNarrow: 250.0 Hz,\tWide: 1.2000 kHz",
    "\tUSB\tNormal: 2.4000 kHz,\tNarrow: 1.8000 kHz,\tWide: 3.0000 kHz",
    "\tFM-D\tNormal: 10.0000 kHz,\tNarrow: 7.0000 kHz,\tWide: 15.0000 kHz",
    "Spectrum scopes: 0=\"Main\"",
    "\tLSB\tNormal: 1.0 Hz,\tNarrow: 0.0 Hz,\tWide: 0.0 Hz",
};

// Only the tab-indented lines after "Bandwidths:" are read. Hz and kHz values come out in Hz, in
// the order Normal, Narrow, Wide. The FM-D row is keyed as PKTFM. The Filters line before the
// section and the LSB line after "Spectrum scopes" are left out, so the map has AM, CW, USB and
// PKTFM.
TEST(RigctldPassbands, BandwidthsFromTheCapabilities) {
  const auto bandwidths = ParseBandwidths(kIc7300Caps);
  ASSERT_EQ(bandwidths.size(), 4u);  // the section ends at the first line without a tab
  EXPECT_EQ(bandwidths.at("USB"), (TBandwidths{2400, 1800, 3000}));
  EXPECT_EQ(bandwidths.at("CW"), (TBandwidths{500, 250, 1200}));
  EXPECT_EQ(bandwidths.at("PKTFM"), (TBandwidths{10000, 7000, 15000}));
}

// The rule in Protocol.h: 2 the normal passband, 3 narrower, 1 wider, none 0.
TEST(RigctldPassbands, FilterToPassband) {
  const TBandwidths ic7300_usb{2400, 1800, 3000};
  // Zero Narrow or Wide bandwidths mark filters the capabilities do not list.
  const TBandwidths ic756pro_usb{2400, 0, 0};
  const TBandwidths ic756pro_am{8000, 2400, 0};
  struct FilterCase {
    TBandwidths bandwidths;
    std::optional<std::uint8_t> filter;
    std::optional<std::int32_t> passband;
  };
  // A listed bandwidth is used as it is. A zero one is derived from Normal: filter 1 doubles it
  // (2400 gives 4800, AM 8000 gives 16000) and filter 3 halves it (2400 gives 1200). No filter
  // gives 0 even with empty bandwidths. Filter 2 with a Normal of 0, or a filter number of 4,
  // gives nothing.
  const FilterCase cases[] = {
      {ic7300_usb, 1, 3000},
      {ic7300_usb, 2, 2400},
      {ic7300_usb, 3, 1800},
      {ic756pro_usb, 1, 4800},
      {ic756pro_usb, 2, 2400},
      {ic756pro_usb, 3, 1200},
      {ic756pro_am, 3, 2400},
      {ic756pro_am, 1, 16000},
      {ic7300_usb, std::nullopt, 0},
      {TBandwidths{}, 2, std::nullopt},
      {TBandwidths{}, std::nullopt, 0},
      {ic7300_usb, 4, std::nullopt},
  };
  for (const FilterCase& c : cases) {
    // The message shows the Normal passband and the filter, with 0 standing for none.
    EXPECT_EQ(PassbandForFilter(c.filter, c.bandwidths), c.passband)
        << c.bandwidths.Normal << " filter " << (c.filter ? int{*c.filter} : 0);
  }
}

}  // namespace
}  // namespace rigctld
