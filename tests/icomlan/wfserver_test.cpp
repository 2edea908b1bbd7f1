// The session against the real server: wfserver (Debian's package wfview) in front of
// civsim as an IC-7300 on a pseudo-terminal, on free ports of 127.0.0.1.
#include "tests/kit/wfserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "icomlan/Session.h"
#include "radiolink/Codec.h"
#include "tests/icomlan/udp_session.h"
#include "tests/kit/civsim.h"

namespace {

using namespace std::chrono_literals;
using icomlan::TOutcome;
using testkit::Within;

constexpr std::uint8_t kIc7300 = 0x94;

icomlan::TSessionSettings Settings(const std::string& password) {
  std::random_device random;
  icomlan::TSessionSettings settings;
  settings.User = "user";
  settings.Password = password;
  settings.ClientId = random() | 1;
  settings.TokenRequest = static_cast<std::uint16_t>(random());
  return settings;
}

// The frames of CI-V bytes, split after each FDh.
std::vector<radiolink::Bytes> Frames(const radiolink::Bytes& bytes) {
  std::vector<radiolink::Bytes> frames(1);
  for (const std::uint8_t b : bytes) {
    frames.back().push_back(b);
    if (b == radiolink::kEndOfMessage) frames.emplace_back();
  }
  if (frames.back().empty()) frames.pop_back();
  return frames;
}

bool Holds(const radiolink::Bytes& bytes, const radiolink::Bytes& frame) {
  return std::search(bytes.begin(), bytes.end(), frame.begin(), frame.end()) != bytes.end();
}

class WfserverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testkit::HaveWfserver()) {
      GTEST_SKIP() << "wfserver is not installed (Debian 12: apt-get install wfview); "
                      "the session was not tried against a real server";
    }
    civsim_ = testkit::StartCivsim({"--model", "IC-7300", "--baud", "19200", "--trace"});
    server_ = std::make_unique<testkit::RunningWfserver>(
        testkit::WfserverSettings{.RadioLine = civsim_.line_path});
  }

  // A session with the right password, run until its line is open or it has ended. It
  // takes the place of `current` only once its sockets are bound, so that the system cannot
  // give it the ports of the one before: wfserver 1.60 sometimes leaves the CI-V hello of a
  // client unanswered whose port is that of the client that just left. A session that
  // wfserver logs in but does not answer on its CI-V stream is followed by one more, as
  // TOutcome::CivNoAnswer asks of the caller.
  testkit::UdpSession& Open(std::unique_ptr<testkit::UdpSession>& current) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto next = std::make_unique<testkit::UdpSession>(server_->ControlPort(), Settings("secret"));
      current = std::move(next);
      current->RunUntil([&] { return current->Session().IsOpen(); }, Within(10s));
      if (current->Session().Outcome() != TOutcome::CivNoAnswer) break;
      RecordProperty("civ_stream_unanswered", attempt + 1);
    }
    return *current;
  }

  std::string Logs(const testkit::UdpSession& session) const {
    return "session:\n" + session.Log() + "wfserver:\n" + server_->Log();
  }

  testkit::RunningCivsim civsim_;
  std::unique_ptr<testkit::RunningWfserver> server_;
};

// Two sessions in a row: each logs in, opens the CI-V stream, sets the frequency (civsim
// shows it, and its OK comes back), and ends cleanly: the server sees the token given back
// and the disconnect, and the next session gets in. The link sees only the answers to its
// own frames: the frame that checked the stream, and its answer, stay in the session.
TEST_F(WfserverTest, SetsTheFrequencyAndEndsCleanlyTwiceInARow) {
  const int frequencies[] = {14074000, 7074000};
  std::unique_ptr<testkit::UdpSession> current;
  for (const int hz : frequencies) {
    SCOPED_TRACE(hz);
    testkit::UdpSession& s = Open(current);
    ASSERT_TRUE(s.Session().IsOpen()) << Logs(s);
    EXPECT_EQ(s.Session().Connection(), "WFVIEW");
    ASSERT_TRUE(s.Session().Radio());
    EXPECT_EQ(s.Session().Radio()->Name, "IC-7300");
    EXPECT_EQ(s.Session().Radio()->CivAddress, kIc7300);

    const radiolink::Bytes set = radiolink::EncodeFrame(
        kIc7300, radiolink::kControllerAddr, radiolink::kCmdSetFreq, radiolink::EncodeBcdFreq(hz));
    ASSERT_TRUE(s.Session().WriteCiv(set, testkit::Clock::now()));
    const radiolink::Bytes ok =
        radiolink::EncodeFrame(radiolink::kControllerAddr, kIc7300, radiolink::kOk, {});
    EXPECT_TRUE(s.RunUntil([&] { return Holds(s.CivReceived(), ok); }, Within(3s))) << Logs(s);
    EXPECT_TRUE(
        civsim_.process->WaitForLine("frequency " + std::to_string(hz) + " Hz", Within(3s)));
    // Before the OK, at most a late answer to the check (a frequency report).
    for (const radiolink::Bytes& frame : Frames(s.CivReceived())) {
      EXPECT_TRUE(frame == ok || (frame.size() > 4 && frame[4] == radiolink::kCmdReadFreq))
          << Logs(s);
    }

    // Held a while, as a run that reads back takes its time: once its last client has gone,
    // wfserver then closes its audio and answers no one for a few seconds.
    s.RunUntil([] { return false; }, Within(2s));
    EXPECT_TRUE(s.Session().IsOpen()) << Logs(s);

    EXPECT_TRUE(s.EndAndFinish(Within(3s))) << Logs(s);
    EXPECT_EQ(s.Session().Outcome(), TOutcome::Ended) << s.Session().Detail();
  }
  EXPECT_TRUE(server_->WaitForLog("Received token disconnect request", Within(3s)));
  EXPECT_TRUE(server_->WaitForLog("Current Number of clients connected:  0", Within(3s)))
      << server_->Log();
}

// A wrong password is the radio's refusal, told apart from the other failures, within the
// bound; nothing of the session stays behind, and the right password gets in afterwards.
TEST_F(WfserverTest, AWrongPasswordIsRefusedInBoundedTime) {
  testkit::UdpSession wrong(server_->ControlPort(), Settings("not-secret"));
  const auto start = testkit::Clock::now();
  wrong.RunUntil([] { return false; }, Within(5s));
  EXPECT_TRUE(wrong.Session().Finished());
  EXPECT_LT(testkit::Clock::now() - start, 2s);
  EXPECT_EQ(wrong.Session().Outcome(), TOutcome::BadLogin) << Logs(wrong);

  std::unique_ptr<testkit::UdpSession> right;
  EXPECT_TRUE(Open(right).Session().IsOpen()) << Logs(*right);
  EXPECT_TRUE(right->EndAndFinish(Within(3s)));
}

}  // namespace
