// Finding the radios on a port: the link probes civsim at each rate, as --scan, -r:auto and
// -b:auto do; and the probe's wait with the test as the radio on a pseudo-terminal.
#include "radiolink/Discovery.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "radiolink/RigModels.h"
#include "radiolink/SerialLine.h"
#include "tests/kit/case_name.h"
#include "tests/kit/civsim.h"
#include "tests/kit/pty_pair.h"

namespace {

using namespace testkit;

// The serial line of the device at `path`, for COM1.
std::unique_ptr<radiolink::TByteLine> PortAt(const std::string& path, std::int32_t rate) {
  auto line = std::make_unique<radiolink::TSerialLine>(1, rate);
  line->SetPortName(path);
  return line;
}

TEST(RadioName, NamesEveryModelAtTheAddress) {
  EXPECT_EQ(radiolink::RadioName(0x94), "IC-7300 ($94)");
  EXPECT_EQ(radiolink::RadioName(0x66), "IC-7400/IC-746Pro ($66)");
  EXPECT_EQ(radiolink::RadioName(0x8E), "IC-7850/IC-7851 ($8E)");
  EXPECT_EQ(radiolink::RadioName(0x5B), "radio ($5B)");
  EXPECT_EQ(radiolink::FirstRigModelAt(0x66)->Name, "IC-7400");
  EXPECT_EQ(radiolink::FirstRigModelAt(0x5B), nullptr);
}

TEST(Probes, AskEveryRadio) {
  EXPECT_EQ(radiolink::HexBytes(radiolink::EncodeFrame(radiolink::MakeTransceiverIdProbe())),
            "FE FE 00 E0 19 00 FD");
  EXPECT_EQ(radiolink::HexBytes(radiolink::EncodeFrame(radiolink::MakeFrequencyProbe())),
            "FE FE 00 E0 03 FD");
}

struct SearchCase {
  const char* name;
  std::vector<std::string> civsim;
  std::optional<std::uint8_t> wanted;
  std::vector<std::uint8_t> found;
  std::int32_t baudrate;  // where they were found; 0 for none
};

class Search : public testing::TestWithParam<SearchCase> {};

TEST_P(Search, FindsTheRadiosAndTheirRate) {
  const SearchCase& c = GetParam();
  auto civsim = StartCivsim(c.civsim);
  std::ostringstream receive_events;
  radiolink::TSerIo link(PortAt(civsim.line_path, radiolink::kScanRates.front()), 0,
                         receive_events);
  ASSERT_TRUE(link.Open());
  const radiolink::TRadiosFound found =
      radiolink::FindRadios(link, radiolink::kScanRates, c.wanted);
  EXPECT_EQ(found.Addresses, c.found);
  EXPECT_EQ(found.Baudrate, c.baudrate);
  EXPECT_FALSE(found.PortLost);
}

INSTANTIATE_TEST_SUITE_P(
    Civsim, Search,
    testing::Values(
        SearchCase{"Ic7300At38400", {"--model", "IC-7300", "--baud", "38400"}, {}, {0x94}, 38400},
        SearchCase{
            "Ic7610AtTheFirstRate", {"--model", "IC-7610", "--baud", "19200"}, {}, {0x98}, 19200},
        SearchCase{"Ic7100AtTheSlowestCommonRate",
                   {"--model", "IC-7100", "--baud", "1200"},
                   {},
                   {0x88},
                   1200},
        SearchCase{"Ic756ProAnswersTheIdWithNg",
                   {"--model", "IC-756Pro", "--baud", "4800"},
                   {},
                   {0x5C},
                   4800},
        SearchCase{"TwoRadios",
                   {"--model", "IC-7300", "--second-model", "IC-705", "--baud", "115200"},
                   {},
                   {0x94, 0xA4},
                   115200},
        SearchCase{"TheWantedOfTwoRadios",
                   {"--model", "IC-7300", "--second-model", "IC-705", "--baud", "57600"},
                   0xA4,
                   {0xA4},
                   57600},
        SearchCase{"TheWantedRadioIsNotThere", {"--model", "IC-7300"}, 0xA4, {}, 0},
        SearchCase{"SilentRadio", {"--silent"}, {}, {}, 0},
        SearchCase{
            "RadioAtARateNoComPortHas", {"--model", "IC-7300", "--baud", "230400"}, {}, {}, 0}),
    CaseName());

// The test plays the radio on a pseudo-terminal at 110 Bd, where an answer of 11 bytes
// takes 1 s: far longer than the time a radio has to begin it (40 ms and the first byte's
// line time, 131 ms at this rate, the longest a test's thread may take to begin it on a
// busy machine).
class ProbeWait : public testing::Test {
 protected:
  static constexpr int kBaud = 110;
  ProbeWait() : link_(PortAt(pty_.DevicePath(), kBaud), 0, receive_events_) {}
  void SetUp() override { ASSERT_TRUE(link_.Open()); }

  PtyPair pty_;
  std::ostringstream receive_events_;
  radiolink::TSerIo link_;
};

// The answer begins as soon as the radio has the probe and ends about 1 s later, long
// after the 131 ms a radio has to begin; handed over a few bytes at a time (a USB adapter)
// and byte by byte (a UART: its preamble alone outlasts the time to begin).
TEST_F(ProbeWait, LastsWhileAnAnswerIsArriving) {
  const std::string probe("\xFE\xFE\x00\xE0\x03\xFD", 6);
  const std::string answer("\xFE\xFE\xE0\x94\x03\x00\x50\x19\x14\x00\xFD", 11);
  for (const std::size_t burst : {4, 1}) {
    std::atomic<bool> stop{false};
    std::thread radio([&] {
      if (pty_.Receive(probe.size()) != probe) return;
      SendPaced(pty_, answer, kBaud, stop, burst);
    });
    const auto found = radiolink::Probe(link_, radiolink::MakeFrequencyProbe());
    stop = true;
    radio.join();
    EXPECT_EQ(found, std::vector<std::uint8_t>{0x94}) << burst << " bytes at a time";
  }
}

TEST_F(ProbeWait, TakesNothingFromOtherStationsOrJunk) {
  // Another controller's frame, an answer to it, the bus's echo of the probe and junk:
  // none of them is a radio answering us.
  const std::string line(
      "\x12\x34\xFE\xFE\x00\xE0\x19\x00\xFD"
      "\xFE\xFE\x94\xE1\x03\xFD\xFE\xFE\xE1\x94\xFA\xFD",
      21);
  std::thread radio([&] {
    if (pty_.Receive(7).size() == 7) pty_.Send(line);
  });
  const auto found = radiolink::Probe(link_, radiolink::MakeTransceiverIdProbe());
  radio.join();
  EXPECT_TRUE(found.empty());
}

// A line full of FEh: each byte may begin a frame, but none becomes an answer to the
// controller. At 110 Bd a probe may wait up to 11.7 s for answers in progress; none is.
TEST(ProbeWaitOnAFloodedLine, EndsAtItsUsualLength) {
  PtyPair pty;
  std::ostringstream receive_events;
  radiolink::TSerIo link(PortAt(pty.DevicePath(), 110), 0, receive_events);
  ASSERT_TRUE(link.Open());
  std::atomic<bool> stop{false};
  std::thread flood([&] { SendPaced(pty, std::string(100000, '\xFE'), 9600, stop); });

  const auto start = std::chrono::steady_clock::now();
  const auto found = radiolink::Probe(link, radiolink::MakeTransceiverIdProbe());
  const auto waited = std::chrono::steady_clock::now() - start;
  stop = true;
  flood.join();
  EXPECT_TRUE(found.empty());
  // Usually about 300 ms: 40 ms for a radio to begin and one byte's line time, and as long
  // as an answer's FEh FEh and to-address take for the preamble that began in them.
  EXPECT_LT(waited, std::chrono::seconds(3));
}

}  // namespace
