// The lines across the network against real servers on 127.0.0.1: ser2net (raw TCP and
// RFC 2217) in front of civsim's pseudo-terminal, a refused connection, a server that
// accepts and never answers, and one that goes away in the middle of an exchange.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/Rfc2217Line.h"
#include "net/StreamLine.h"
#include "radiolink/Codec.h"
#include "radiolink/FrameParser.h"
#include "tests/kit/civsim.h"
#include "tests/kit/ports.h"
#include "tests/kit/servers.h"
#include "tests/kit/temp_dir.h"

namespace net {
namespace {

using namespace std::chrono_literals;
using radiolink::TLineStatus;
using testkit::RunningCivsim;
using testkit::TempDir;

constexpr std::uint8_t kIc7300 = 0x94;

// Collects what a line hands over and tells whether the radio has answered OK.
class RadioAnswers {
 public:
  explicit RadioAnswers(radiolink::TByteLine& line) {
    line.SetReceiver([this](std::span<const std::uint8_t> bytes) {
      parser_.Feed(bytes, pieces_);
      for (const radiolink::TRxPiece& piece : pieces_) {
        if (piece.Kind == radiolink::TRxPiece::TKind::Frame && piece.Frame.FromAddr == kIc7300 &&
            piece.Frame.Cmd == radiolink::kOk) {
          ok_ = true;
        }
      }
      pieces_.clear();
    });
  }
  bool Ok() const { return ok_; }
  void Forget() { ok_ = false; }

 private:
  radiolink::TFrameParser parser_{radiolink::kControllerRules};
  std::vector<radiolink::TRxPiece> pieces_;
  bool ok_ = false;
};

// Sends the set-frequency frame and waits up to `wait` for the radio's OK.
TLineStatus SetFrequency(radiolink::TByteLine& line, RadioAnswers& answers, std::int32_t hz,
                         std::chrono::milliseconds wait = 2s) {
  answers.Forget();
  line.Purge();
  const radiolink::Bytes frame = radiolink::EncodeFrame(
      radiolink::MakeSetFreqFrame(kIc7300, radiolink::TFreqForm::FiveBytes, hz));
  const TLineStatus written = line.Write(frame, Clock::now() + 1s);
  if (written != TLineStatus::Ok) return written;
  return line.Wait(Clock::now() + wait, [&] { return answers.Ok(); });
}

class Ser2netLines : public testing::Test {
 protected:
  // civsim as an IC-7300 listening at `radio_rate`, behind ser2net that opens its pty at
  // `port_rate`.
  void StartRadio(int radio_rate, int port_rate) {
    if (!testkit::FindProgram("ser2net")) GTEST_SKIP() << "ser2net is not installed";
    const std::string link = dir_.Path() + "/radio";
    civsim_ = testkit::StartCivsim(
        {"--model", "IC-7300", "--baud", std::to_string(radio_rate), "--link", link});
    std::string error;
    ser2net_ = testkit::StartSer2net(link, port_rate, dir_.Path(), ports_, error);
    ASSERT_TRUE(ser2net_) << error;
  }

  std::unique_ptr<radiolink::TByteLine> Line(bool rfc2217, std::int32_t rate) {
    const radiolink::TLineSettings settings{rate, true, true};
    if (rfc2217) {
      const THostPort address{"127.0.0.1", ports_.Rfc2217};
      return std::make_unique<TRfc2217Line>(service_, address,
                                            "rfc2217://" + FormatHostPort(address), settings);
    }
    const THostPort address{"localhost", ports_.Raw};
    return std::make_unique<TTcpLine>(service_, address, "tcp://" + FormatHostPort(address),
                                      settings);
  }

  // Waits for civsim to report the frequency.
  bool RadioReports(const std::string& line) {
    return civsim_->process->WaitForLine(line, testkit::Within(5s)).has_value();
  }

  platform::net::NetService service_;
  TempDir dir_;
  std::optional<RunningCivsim> civsim_;
  std::unique_ptr<testkit::LocalServer> ser2net_;
  testkit::Ser2netPorts ports_;
};

TEST_F(Ser2netLines, RawTcpCarriesAnExchange) {
  StartRadio(19200, 19200);
  const auto line = Line(false, 19200);
  RadioAnswers answers(*line);
  ASSERT_TRUE(line->Open()) << line->LastError().Text;
  EXPECT_EQ(SetFrequency(*line, answers, 14074000), TLineStatus::Ok);
  EXPECT_TRUE(RadioReports("frequency 14074000 Hz"));
  // The far end owns the rate: it serves for line times only.
  EXPECT_EQ(line->SetRate(38400), TLineStatus::Unsupported);
  EXPECT_EQ(line->Rate(), 19200);
  EXPECT_EQ(line->LineTimeOf(11), std::chrono::nanoseconds(5'729'166));  // 110 bits
}

TEST_F(Ser2netLines, Rfc2217CarriesAnExchangeAndWarnsOfUnacknowledgedControlLines) {
  StartRadio(19200, 9600);
  const auto line = Line(true, 19200);
  std::vector<std::string> notes;
  line->SetNotes([&](const std::string& note) { notes.push_back(note); });
  RadioAnswers answers(*line);
  ASSERT_TRUE(line->Open()) << line->LastError().Text;
  EXPECT_EQ(line->Rate(), 19200);
  EXPECT_EQ(SetFrequency(*line, answers, 7074000), TLineStatus::Ok);
  EXPECT_TRUE(RadioReports("frequency 7074000 Hz"));
  line->Close();
  // The purges' acknowledgements come as ser2net gets to them, before the settings' or
  // after; ser2net in front of a pseudo-terminal never acknowledges the control lines.
  EXPECT_EQ(std::erase(notes, "RFC 2217: purge 3"), 2u);  // the open's and the frame's
  const std::vector<std::string> expected = {
      "RFC 2217: baud rate 19200",
      "RFC 2217: data size 8",
      "RFC 2217: parity 1",
      "RFC 2217: stop size 1",
      "RFC 2217: no flow control",
      "RFC 2217: port control and BINARY both ways agreed",
      "Warning: RFC 2217: DTR on not acknowledged",
      "Warning: RFC 2217: RTS on not acknowledged",
  };
  EXPECT_EQ(notes, expected);
}

TEST_F(Ser2netLines, Rfc2217RateChangeMakesTheRadioUnderstand) {
  StartRadio(38400, 19200);
  const auto line = Line(true, 19200);
  RadioAnswers answers(*line);
  ASSERT_TRUE(line->Open()) << line->LastError().Text;
  // At 19200 Bd the radio hears garbage and answers nothing we understand.
  EXPECT_EQ(SetFrequency(*line, answers, 14074000, 500ms), TLineStatus::TimedOut);
  EXPECT_EQ(line->SetRate(38400), TLineStatus::Ok) << line->LastError().Text;
  EXPECT_EQ(line->Rate(), 38400);
  EXPECT_EQ(SetFrequency(*line, answers, 14195000), TLineStatus::Ok);
  EXPECT_TRUE(RadioReports("frequency 14195000 Hz"));
}

// The connection ends under an open line: Wait and Write report the line lost, with the
// system's reason.
void ExpectLost(radiolink::TByteLine& line) {
  EXPECT_EQ(line.Wait(Clock::now() + 5s, [] { return false; }), TLineStatus::Lost);
  const int code = line.LastError().Code;
  EXPECT_TRUE(code == platform::net::kGracefulDisconnect || code == platform::net::kConnectionReset)
      << code << " " << line.LastError().Text;
  const radiolink::Bytes frame =
      radiolink::EncodeFrame(radiolink::MakeReadFrame(kIc7300, radiolink::kCmdReadFreq));
  EXPECT_EQ(line.Write(frame, Clock::now() + 1s), TLineStatus::Lost);
}

TEST_F(Ser2netLines, ServerThatGoesAwayLosesTheLine) {
  StartRadio(19200, 19200);
  const auto line = Line(true, 19200);
  RadioAnswers answers(*line);
  ASSERT_TRUE(line->Open()) << line->LastError().Text;
  ASSERT_EQ(SetFrequency(*line, answers, 3573000), TLineStatus::Ok);
  ser2net_->Stop();
  ExpectLost(*line);
}

TEST_F(Ser2netLines, RadioThatGoesAwayLosesTheLine) {
  StartRadio(19200, 19200);
  const auto line = Line(false, 19200);
  RadioAnswers answers(*line);
  ASSERT_TRUE(line->Open()) << line->LastError().Text;
  ASSERT_EQ(SetFrequency(*line, answers, 3573000), TLineStatus::Ok);
  // Its pseudo-terminal closes; ser2net closes the connection.
  civsim_->process->Stop();
  ExpectLost(*line);
}

class ServersThatDoNotServe : public testing::Test {
 protected:
  platform::net::NetService service_;
  const radiolink::TLineSettings settings_{9600, true, true};
};

TEST_F(ServersThatDoNotServe, RefusedConnectionFailsAtOnceWithTheSystemsText) {
  const THostPort nobody{"127.0.0.1", testkit::FreeTcpPort()};
  TTcpLine raw(service_, nobody, "tcp://" + FormatHostPort(nobody), settings_);
  TRfc2217Line rfc2217(service_, nobody, "rfc2217://" + FormatHostPort(nobody), settings_);
  for (radiolink::TByteLine* line : std::vector<radiolink::TByteLine*>{&raw, &rfc2217}) {
    const auto start = Clock::now();
    EXPECT_FALSE(line->Open());
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_EQ(line->LastError().Code, platform::net::kConnectionRefused);
    EXPECT_EQ(line->LastError().Text,
              platform::net::NetErrorText(platform::net::kConnectionRefused));
    EXPECT_FALSE(line->IsOpen());
  }
}

// A listener that never accepts: the system takes the connection, nobody answers.
TEST_F(ServersThatDoNotServe, SilentServerTimesOut) {
  platform::net::NetError error;
  auto silent = platform::net::TcpListener::Listen(service_, "127.0.0.1", 0, 4, error);
  ASSERT_TRUE(silent) << error.Text;
  const THostPort address{"127.0.0.1", silent->Port()};

  TTcpLine raw(service_, address, "tcp://" + FormatHostPort(address), settings_);
  ASSERT_TRUE(raw.Open()) << raw.LastError().Text;
  const radiolink::Bytes frame =
      radiolink::EncodeFrame(radiolink::MakeReadFrame(kIc7300, radiolink::kCmdReadFreq));
  EXPECT_EQ(raw.Write(frame, Clock::now() + 1s), TLineStatus::Ok);
  EXPECT_EQ(raw.Wait(Clock::now() + 300ms, [] { return false; }), TLineStatus::TimedOut);

  TRfc2217Line rfc2217(service_, address, "rfc2217://" + FormatHostPort(address), settings_);
  const auto start = Clock::now();
  EXPECT_FALSE(rfc2217.Open());
  const auto took = Clock::now() - start;
  EXPECT_GE(took, kNegotiationWait);
  EXPECT_LT(took, kNegotiationWait + 2s);
  EXPECT_EQ(rfc2217.LastError().Code, platform::net::kTimedOut);
}

}  // namespace
}  // namespace net
