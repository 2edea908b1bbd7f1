// The session as a state machine, against a radio of the test's own in memory and a clock
// of the test's own: the way in, the CI-V line, the way out from every phase, the failures
// with their bounds, and retransmission both ways. wfserver, the real server, judges the
// protocol in wfserver_test.cpp; this radio shows what wfserver cannot be made to do.
#include "icomlan/Session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "radiolink/Codec.h"
#include "tests/icomlan/fake_radio.h"
#include "tests/kit/case_name.h"
#include "tests/kit/hex.h"

namespace {

using namespace std::chrono_literals;
using icomlan::Bytes;
using icomlan::Duration;
using icomlan::TDatagram;
using icomlan::TOutcome;
using icomlan::TPacket;
using icomlan::TSession;
using icomlan::TStreamKind;
using TKind = TPacket::TKind;
using TPhase = TSession::TPhase;
using testkit::Hex;
using testkit::PrintTo;

using testkit::FakeRadio;
using testkit::kClientId;
using testkit::kRadioAddr;
using testkit::kToken;
constexpr std::uint16_t kTokenRequest = 0xBEEF;
constexpr std::uint16_t kCivLocalPort = 40123;

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

icomlan::TSessionSettings Settings() {
  icomlan::TSessionSettings settings;
  settings.User = "user";
  settings.Password = "secret";
  settings.ClientId = kClientId;
  settings.TokenRequest = kTokenRequest;
  settings.CivLocalPort = kCivLocalPort;
  return settings;
}

// A session and the radio, with a clock that moves only when told: from one deadline of the
// session to the next, each followed by the exchange of every datagram due.
struct Harness {
  explicit Harness(icomlan::TSessionSettings settings = Settings())
      : session(std::move(settings)) {}

  void Start() {
    session.Start(now);
    Exchange();
  }
  // Hands every datagram due to the other side, and the CI-V bytes received to
  // civ_received unless told to leave them in the session.
  void Exchange(bool take_civ = true) {
    for (std::vector<TDatagram> out; !(out = session.TakeOutgoing()).empty();) {
      for (const TDatagram& datagram : out) {
        for (const TDatagram& reply : radio.Handle(datagram)) {
          session.Receive(reply.Stream, reply.Data, now);
        }
      }
    }
    if (!take_civ) return;
    const Bytes civ = session.TakeCivReceived();
    civ_received.insert(civ_received.end(), civ.begin(), civ.end());
  }
  // Sends the session a datagram of the radio's own.
  void FromRadio(TStreamKind stream, const Bytes& datagram) {
    session.Receive(stream, datagram, now);
    Exchange();
  }
  // Runs the clock on until `done()` holds or `limit` has passed; tells whether it holds.
  bool RunUntil(const std::function<bool()>& done, Duration limit) {
    const icomlan::TimePoint end = now + limit;
    while (!done()) {
      const auto next = session.NextDeadline();
      if (!next || *next > end) {
        now = end;
        return done();
      }
      now = std::max(now, *next);
      session.Tick(now);
      Exchange();
      // A deadline that stays due would have the caller spin.
      const auto after = session.NextDeadline();
      EXPECT_TRUE(!after || *after > now) << "a deadline due again at once";
      if (after && *after <= now) return false;
    }
    return true;
  }
  void Advance(Duration d) {
    RunUntil([] { return false; }, d);
  }
  bool Open(Duration limit = 5s) {
    Start();
    return RunUntil([this] { return session.IsOpen(); }, limit);
  }
  void End() {
    session.End(now);
    Exchange();
  }
  bool Finish(Duration limit = 2s) {
    return RunUntil([this] { return session.Finished(); }, limit);
  }

  TSession session;
  FakeRadio radio;
  icomlan::TimePoint now = icomlan::TimePoint{} + 1h;
  Bytes civ_received;
};

const Bytes kSetFrequency =
    radiolink::EncodeFrame(kRadioAddr, radiolink::kControllerAddr, radiolink::kCmdSetFreq,
                           radiolink::EncodeBcdFreq(14074000));
const Bytes kOkFrame =
    radiolink::EncodeFrame(radiolink::kControllerAddr, kRadioAddr, radiolink::kOk, {});
const Bytes kCheckFrame =
    radiolink::EncodeFrame(kRadioAddr, radiolink::kControllerAddr, radiolink::kCmdReadFreq, {});

// ----- the way in and out

TEST(SessionTest, OpensOnceTheStreamCarriesFramesAndEndsCleanly) {
  Harness h;
  const icomlan::TimePoint start = h.now;
  ASSERT_TRUE(h.Open());
  // The radio swallowed the first check: the second, a resend period later, got through.
  EXPECT_EQ(h.now - start, icomlan::TSessionTimes{}.CheckResend);
  EXPECT_EQ(h.radio.CivHeard, kCheckFrame);
  EXPECT_TRUE(h.civ_received.empty()) << "the check's answer is the session's own";
  EXPECT_EQ(h.session.CivPort(), 50002);
  EXPECT_EQ(h.session.Connection(), "FTTH");
  EXPECT_EQ(h.session.Radio()->CivAddress, kRadioAddr);

  // The login and the stream request as the radio read them.
  const auto logins = h.radio.GotOf(TStreamKind::Control, TKind::Login);
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].Inner.TokenRequest, kTokenRequest);
  EXPECT_EQ(logins[0].Text, "civset");
  const auto requests = h.radio.GotOf(TStreamKind::Control, TKind::ConnInfo);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Inner.RequestType, icomlan::kRequestStreams);
  EXPECT_EQ(requests[0].Inner.Token, kToken);
  EXPECT_EQ(requests[0].CivPort, kCivLocalPort);
  EXPECT_EQ(requests[0].Text, "IC-705");

  // The line: bytes out, the answer in, a purge.
  ASSERT_TRUE(h.session.WriteCiv(kSetFrequency, h.now));
  h.Exchange();
  EXPECT_EQ(h.radio.CivHeard, Hex("FEFEA4E003FD") + kSetFrequency);
  EXPECT_EQ(h.civ_received, kOkFrame);
  h.session.WriteCiv(kSetFrequency, h.now);
  h.Exchange(false);
  h.session.PurgeCiv();
  EXPECT_TRUE(h.session.TakeCivReceived().empty());

  h.End();
  ASSERT_TRUE(h.Finish(1ms));
  EXPECT_EQ(h.session.Outcome(), TOutcome::Ended);
  EXPECT_TRUE(h.session.Detail().empty());
  const auto closes = h.radio.GotOf(TStreamKind::Civ, TKind::CivOpenClose);
  ASSERT_EQ(closes.size(), 2u);
  EXPECT_TRUE(closes[0].Open);
  EXPECT_FALSE(closes[1].Open);
  EXPECT_EQ(h.radio.Tokens(icomlan::kTokenGiveBack).size(), 1u);
  EXPECT_EQ(h.radio.GotOf(TStreamKind::Control, TKind::Disconnect).size(), 1u);
  EXPECT_EQ(h.radio.GotOf(TStreamKind::Civ, TKind::Disconnect).size(), 1u);
  EXPECT_FALSE(h.session.WriteCiv(kSetFrequency, h.now));
  EXPECT_FALSE(h.session.NextDeadline());
}

// A radio that answers none of the checks is taken as up after the last: the stream has
// carried frames by then, and the link's own waits tell of a silent radio.
TEST(SessionTest, ASilentRadioBehindTheStreamIsTakenAsUpAfterTheChecks) {
  Harness h;
  h.radio.AnswerCiv = false;
  const icomlan::TimePoint start = h.now;
  ASSERT_TRUE(h.Open());
  const icomlan::TSessionTimes times;
  EXPECT_EQ(h.now - start, times.CheckResend * times.CheckTries);
  EXPECT_EQ(h.radio.CivHeard.size(), kCheckFrame.size() * (times.CheckTries - 1));
}

// A user name or password the protocol cannot carry ends the session before a packet.
TEST(SessionTest, CredentialsTheProtocolCannotCarrySendNothing) {
  icomlan::TSessionSettings settings = Settings();
  settings.Password = "a password that is far too long";
  Harness h(settings);
  h.Start();
  EXPECT_TRUE(h.session.Finished());
  EXPECT_EQ(h.session.Outcome(), TOutcome::BadCredentials);
  EXPECT_TRUE(h.radio.Got[0].empty());
}

// ----- failures: each its own outcome, within its bound, and a clean way out

struct FailureCase {
  std::string Name;
  std::function<void(FakeRadio&)> Arrange;
  TOutcome Outcome;
  Duration Within;          // from the start
  bool TokenBack;           // the token was given back
  bool Disconnect;          // the control stream got its disconnect
  std::string Detail = {};  // a part of the detail
};

class FailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureTest, EndsWithItsOwnOutcome) {
  const FailureCase& c = GetParam();
  Harness h;
  c.Arrange(h.radio);
  const icomlan::TimePoint start = h.now;
  h.Start();
  ASSERT_TRUE(h.Finish(10s));
  EXPECT_EQ(h.session.Outcome(), c.Outcome) << h.session.Detail();
  EXPECT_LE(h.now - start, c.Within);
  EXPECT_EQ(h.radio.Tokens(icomlan::kTokenGiveBack).size(), c.TokenBack ? 1u : 0u);
  EXPECT_EQ(h.radio.GotOf(TStreamKind::Control, TKind::Disconnect).size(), c.Disconnect ? 1u : 0u);
  EXPECT_NE(h.session.Detail().find(c.Detail), std::string::npos) << h.session.Detail();
  EXPECT_FALSE(h.session.IsOpen());
}

const Duration kHelloBound = icomlan::TSessionTimes{}.HelloLimit;
const Duration kCivHelloBound = icomlan::TSessionTimes{}.CivHelloLimit;
const Duration kStepBound = icomlan::TSessionTimes{}.StepLimit;

INSTANTIATE_TEST_SUITE_P(
    Table, FailureTest,
    ::testing::Values(
        FailureCase{"WrongPassword", [](FakeRadio& r) { r.LoginError = icomlan::kErrorBadLogin; },
                    TOutcome::BadLogin, 0s, false, true, "user name or password"},
        FailureCase{"OtherLoginError", [](FakeRadio& r) { r.LoginError = 0x12345678; },
                    TOutcome::LoginRefused, 0s, false, true, "12345678"},
        FailureCase{"NoAnswerToTheHello", [](FakeRadio& r) { r.AnswerHello = false; },
                    TOutcome::NoAnswer, kHelloBound, false, false, "hello"},
        FailureCase{"NoAnswerToTheCivHello", [](FakeRadio& r) { r.AnswerCivHello = false; },
                    TOutcome::CivNoAnswer, kCivHelloBound, true, true, "CI-V stream"},
        FailureCase{"TokenRefused", [](FakeRadio& r) { r.ConfirmAnswer = icomlan::kErrorRefused; },
                    TOutcome::TokenRefused, 0s, false, true},
        FailureCase{"NoCapabilities", [](FakeRadio& r) { r.SendCapabilities = false; },
                    TOutcome::NoAnswer, kStepBound, true, true, "capabilities"},
        FailureCase{"NoStatus", [](FakeRadio& r) { r.AnswerStreamRequest = false; },
                    TOutcome::NoAnswer, kStepBound, true, true, "stream request"},
        FailureCase{"HeldByAnotherUser",
                    [](FakeRadio& r) {
                      r.StatusError = icomlan::kErrorRefused;
                      r.HeldBy = "shack-pc";
                    },
                    TOutcome::RadioBusy, 0s, true, true, "shack-pc"},
        FailureCase{"RadioOffline", [](FakeRadio& r) { r.StatusDisconnected = true; },
                    TOutcome::RadioOffline, 0s, true, true},
        // No answer to the give-back: the disconnect follows its wait.
        FailureCase{"GiveBackUnanswered",
                    [](FakeRadio& r) {
                      r.StatusError = icomlan::kErrorRefused;
                      r.AnswerGiveBack = false;
                    },
                    TOutcome::RadioBusy, icomlan::TSessionTimes{}.GiveBackWait, true, true,
                    "refused"}),
    testkit::CaseName());

TEST(SessionTest, ARadioThatEndsOrFallsSilentIsAStoppedPeer) {
  {
    Harness h;
    ASSERT_TRUE(h.Open());
    h.FromRadio(TStreamKind::Civ,
                icomlan::BuildControl(h.radio.Header(TStreamKind::Civ, icomlan::kTypeDisconnect)));
    ASSERT_TRUE(h.Finish());
    EXPECT_EQ(h.session.Outcome(), TOutcome::PeerStopped);
    EXPECT_EQ(h.radio.Tokens(icomlan::kTokenGiveBack).size(), 1u);
  }
  {
    Harness h;
    ASSERT_TRUE(h.Open());
    // The last the session hears of either stream is now.
    for (const TStreamKind stream : {TStreamKind::Control, TStreamKind::Civ}) {
      h.FromRadio(stream, icomlan::BuildControl(h.radio.Tracked(stream)));
    }
    h.radio.Mute = true;
    const icomlan::TimePoint silent = h.now;
    ASSERT_TRUE(h.Finish(10s));
    EXPECT_EQ(h.session.Outcome(), TOutcome::PeerStopped);
    EXPECT_EQ(h.now - silent,
              icomlan::TSessionTimes{}.Silence + icomlan::TSessionTimes{}.GiveBackWait);
    EXPECT_EQ(h.radio.Tokens(icomlan::kTokenGiveBack).size(), 1u) << "given back all the same";
  }
}

TEST(SessionTest, TheTokenIsRenewedAndARefusalEndsTheSession) {
  Harness h;
  ASSERT_TRUE(h.Open());
  const Duration renew = icomlan::TSessionTimes{}.TokenRenew;
  h.Advance(renew);
  EXPECT_EQ(h.radio.Tokens(icomlan::kTokenRenew).size(), 1u);
  EXPECT_TRUE(h.session.IsOpen());
  h.radio.RenewError = icomlan::kErrorRefused;
  h.Advance(renew);
  EXPECT_TRUE(h.session.Finished());
  EXPECT_EQ(h.session.Outcome(), TOutcome::TokenRefused);
}

// ----- the way out from every phase

struct EndCase {
  std::string Name;
  std::function<void(FakeRadio&)> StopAt;  // the radio stops answering there
  TPhase Phase;
  bool CivClose;
  bool TokenBack;
  bool CivDisconnect;
};

class EndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndTest, EndsCleanlyFromThere) {
  const EndCase& c = GetParam();
  Harness h;
  c.StopAt(h.radio);
  h.Start();
  h.Advance(500ms);
  ASSERT_EQ(h.session.Phase(), c.Phase);
  h.End();
  ASSERT_TRUE(h.Finish(icomlan::TSessionTimes{}.GiveBackWait));
  EXPECT_EQ(h.session.Outcome(), TOutcome::Ended);
  const auto closes = h.radio.GotOf(TStreamKind::Civ, TKind::CivOpenClose);
  EXPECT_EQ(!closes.empty() && !closes.back().Open, c.CivClose);
  EXPECT_EQ(h.radio.Tokens(icomlan::kTokenGiveBack).size(), c.TokenBack ? 1u : 0u);
  EXPECT_EQ(h.radio.GotOf(TStreamKind::Civ, TKind::Disconnect).size(), c.CivDisconnect ? 1u : 0u);
  // The control stream says goodbye once the radio has said who it is.
  EXPECT_EQ(h.radio.GotOf(TStreamKind::Control, TKind::Disconnect).size(),
            c.Phase == TPhase::ControlHello ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Phases, EndTest,
    ::testing::Values(EndCase{"Hello", [](FakeRadio& r) { r.AnswerHello = false; },
                              TPhase::ControlHello, false, false, false},
                      EndCase{"Login", [](FakeRadio& r) { r.AnswerLogin = false; }, TPhase::Login,
                              false, false, false},
                      EndCase{"Capabilities", [](FakeRadio& r) { r.SendCapabilities = false; },
                              TPhase::Capabilities, false, true, false},
                      EndCase{"StreamRequest", [](FakeRadio& r) { r.AnswerStreamRequest = false; },
                              TPhase::StreamRequest, false, true, false},
                      EndCase{"CivHello", [](FakeRadio& r) { r.AnswerCivHello = false; },
                              TPhase::CivHello, false, true, false},
                      EndCase{"CivCheck", [](FakeRadio& r) { r.AnswerCiv = false; },
                              TPhase::CivCheck, true, true, true},
                      EndCase{"Open", [](FakeRadio&) {}, TPhase::Open, true, true, true}),
    testkit::CaseName());

// ----- the streams' own traffic

TEST(SessionTest, AnswersPingsAndSendsIdlePacketsAndPings) {
  Harness h;
  ASSERT_TRUE(h.Open());
  h.FromRadio(TStreamKind::Civ,
              icomlan::BuildPing(h.radio.Header(TStreamKind::Civ, icomlan::kTypePing, 0x4242),
                                 false, 0x01020304));
  const auto replies = h.radio.GotOf(TStreamKind::Civ, TKind::Ping);
  ASSERT_FALSE(replies.empty());
  EXPECT_TRUE(replies.back().PingReply);
  EXPECT_EQ(replies.back().Header.Seq, 0x4242);
  EXPECT_EQ(replies.back().PingTime, 0x01020304u);
  EXPECT_EQ(replies.back().Header.ReceiverId, FakeRadio::kIds[1]);

  for (const TStreamKind stream : {TStreamKind::Control, TStreamKind::Civ}) {
    h.radio.Got[FakeRadio::Index(stream)].clear();
  }
  h.Advance(1s);
  for (const TStreamKind stream : {TStreamKind::Control, TStreamKind::Civ}) {
    const auto idle = h.radio.GotOf(stream, TKind::Idle);
    EXPECT_EQ(idle.size(), 10u);
    // Tracked: consecutive sequence numbers.
    for (std::size_t i = 1; i < idle.size(); ++i) {
      EXPECT_EQ(idle[i].Header.Seq, static_cast<std::uint16_t>(idle[i - 1].Header.Seq + 1));
    }
    const auto pings = h.radio.GotOf(stream, TKind::Ping);
    EXPECT_EQ(pings.size(), 2u);
  }
}

TEST(SessionTest, ResendsWhatTheRadioAsksFor) {
  Harness h;
  ASSERT_TRUE(h.Open());
  h.session.WriteCiv(kSetFrequency, h.now);
  h.Exchange();
  const TPacket sent = h.radio.GotOf(TStreamKind::Civ, TKind::CivData).back();
  h.radio.Got[1].clear();
  h.FromRadio(TStreamKind::Civ, icomlan::BuildControl(h.radio.Header(
                                    TStreamKind::Civ, icomlan::kTypeRetransmit, sent.Header.Seq)));
  ASSERT_EQ(h.radio.Got[1].size(), 1u);
  EXPECT_EQ(h.radio.Got[1][0].Kind, TKind::CivData);
  EXPECT_EQ(h.radio.Got[1][0].Header.Seq, sent.Header.Seq);
  EXPECT_EQ(h.radio.Got[1][0].Civ, kSetFrequency);

  // One never sent (or long gone): an idle packet in its place. And a list.
  h.radio.Got[1].clear();
  h.FromRadio(TStreamKind::Civ, icomlan::BuildRetransmitList(
                                    h.radio.Header(TStreamKind::Civ, icomlan::kTypeRetransmit),
                                    std::vector<std::uint16_t>{sent.Header.Seq, 0x7777}));
  ASSERT_EQ(h.radio.Got[1].size(), 2u);
  EXPECT_EQ(h.radio.Got[1][0].Civ, kSetFrequency);
  EXPECT_EQ(h.radio.Got[1][1].Kind, TKind::Idle);
  EXPECT_EQ(h.radio.Got[1][1].Header.Seq, 0x7777);
}

TEST(SessionTest, AsksForWhatIsMissingAndTakesEachPacketOnce) {
  Harness h;
  ASSERT_TRUE(h.Open());
  constexpr auto V = TStreamKind::Civ;
  const auto data = [&](std::uint16_t seq, std::uint8_t cmd) {
    return icomlan::BuildCivData(
        h.radio.Header(V, icomlan::kTypeTracked, seq), 0,
        radiolink::EncodeFrame(radiolink::kControllerAddr, kRadioAddr, cmd, {}));
  };
  const std::uint16_t next = h.radio.seq_[1];
  h.radio.Got[1].clear();
  // next + 1 and next + 2 lost: next + 3 comes, and the session asks for both.
  h.FromRadio(V, data(next + 3, radiolink::kOk));
  auto asks = h.radio.GotOf(V, TKind::Retransmit);
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].Seqs, (std::vector<std::uint16_t>{static_cast<std::uint16_t>(next),
                                                      static_cast<std::uint16_t>(next + 1),
                                                      static_cast<std::uint16_t>(next + 2)}));
  // Two of them come; the last is asked for alone, again, until the asks run out.
  h.FromRadio(V, data(next, radiolink::kOk));
  h.FromRadio(V, data(next + 1, radiolink::kNg));
  h.Advance(2s);
  asks = h.radio.GotOf(V, TKind::Retransmit);
  ASSERT_EQ(asks.size(), static_cast<std::size_t>(icomlan::TStream::kAsksPerMissing));
  EXPECT_EQ(asks.back().Seqs, (std::vector<std::uint16_t>{static_cast<std::uint16_t>(next + 2)}));
  // A copy of one already taken is dropped.
  h.FromRadio(V, data(next + 1, radiolink::kNg));
  const Bytes ok = kOkFrame;
  const Bytes ng =
      radiolink::EncodeFrame(radiolink::kControllerAddr, kRadioAddr, radiolink::kNg, {});
  EXPECT_EQ(h.civ_received, ok + ok + ng);
  EXPECT_TRUE(h.session.IsOpen());
}

// Tracked packets that come before the hello has ended are not counted: a gap among them
// would have the session ask for packets the radio never sent, on a deadline already past
// when the hello ends.
TEST(SessionTest, CountsTrackedPacketsOnlyOnceTheHelloHasEnded) {
  Harness h;
  h.session.Start(h.now);
  h.session.TakeOutgoing();  // the first "are you there" is lost
  constexpr auto C = TStreamKind::Control;
  h.session.Receive(C, icomlan::BuildControl(h.radio.Header(C, icomlan::kTypeTracked, 5)), h.now);
  h.session.Receive(C, icomlan::BuildControl(h.radio.Header(C, icomlan::kTypeTracked, 8)), h.now);
  h.now += 1s;
  h.session.Tick(h.now);  // "are you there" again, and the radio answers it at once
  h.Exchange();
  const auto next = h.session.NextDeadline();
  ASSERT_TRUE(next);
  EXPECT_GE(*next, h.now);
  ASSERT_TRUE(h.RunUntil([&h] { return h.session.IsOpen(); }, 5s));
  EXPECT_TRUE(h.radio.GotOf(C, TKind::Retransmit).empty());
}

// A packet from another sender than the radio that answered the hello is not the session's.
TEST(SessionTest, IgnoresPacketsOfOtherSenders) {
  Harness h;
  ASSERT_TRUE(h.Open());
  h.FromRadio(TStreamKind::Control,
              icomlan::BuildControl({icomlan::kTypeDisconnect, 0, 0x999, kClientId}));
  h.FromRadio(TStreamKind::Civ,
              icomlan::BuildCivData({icomlan::kTypeTracked, 100, 0x999, kClientId}, 0, kOkFrame));
  EXPECT_TRUE(h.session.IsOpen());
  EXPECT_TRUE(h.civ_received.empty());
}

}  // namespace
