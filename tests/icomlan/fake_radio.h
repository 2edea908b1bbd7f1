// A radio in memory that speaks Icom's LAN protocol as wfserver does, unless a test tells
// it otherwise: for the session's tests (in memory) and the fault peer (on real sockets).
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "icomlan/Packets.h"
#include "icomlan/Session.h"
#include "radiolink/Codec.h"

namespace testkit {

inline constexpr std::uint32_t kClientId = 0x12345678;
inline constexpr std::uint8_t kRadioAddr = 0xA4;  // an IC-705
inline constexpr std::uint32_t kToken = 0xCAFEF00D;

namespace fake_radio_names {
using icomlan::Bytes;
using icomlan::TDatagram;
using icomlan::TPacket;
using icomlan::TStreamKind;
using TKind = TPacket::TKind;
}  // namespace fake_radio_names
using namespace fake_radio_names;

struct FakeRadio {
  // What it does.
  bool AnswerHello = true;
  bool AnswerLogin = true;
  bool AnswerCivHello = true;
  std::uint32_t LoginError = icomlan::kErrorNone;
  bool SendCapabilities = true;
  std::optional<std::uint32_t> ConfirmAnswer;  // wfserver sends none
  std::uint32_t RenewError = icomlan::kErrorNone;
  bool AnswerStreamRequest = true;
  std::uint32_t StatusError = icomlan::kErrorNone;
  bool StatusDisconnected = false;
  std::string HeldBy;          // a computer that holds the radio, in the connection info
  int CivFramesSwallowed = 1;  // wfserver drops the first CI-V frame
  bool AnswerCiv = true;
  bool AnswerGiveBack = true;
  bool Mute = false;  // sends nothing at all
  // The client's id in what it sends: fixed, or learnt from each packet (a client over
  // real sockets picks its own at random).
  std::uint32_t ClientId = kClientId;
  bool LearnClient = false;
  std::uint16_t CivPort = 50002;  // the CI-V port its status names

  // What it saw.
  std::vector<TPacket> Got[2];
  Bytes CivHeard;  // the CI-V bytes that reached the radio itself

  std::uint16_t seq_[2] = {1, 1};
  static constexpr std::uint32_t kIds[2] = {0xC739, 0xC73A};

  static int Index(TStreamKind stream) { return stream == TStreamKind::Control ? 0 : 1; }
  icomlan::THeader Header(TStreamKind stream, std::uint16_t type, std::uint16_t seq = 0) const {
    return {type, seq, kIds[Index(stream)], ClientId};
  }
  icomlan::THeader Tracked(TStreamKind stream) {
    return Header(stream, icomlan::kTypeTracked, seq_[Index(stream)]++);
  }
  std::vector<TPacket> GotOf(TStreamKind stream, TKind kind) const {
    std::vector<TPacket> found;
    std::copy_if(Got[Index(stream)].begin(), Got[Index(stream)].end(), std::back_inserter(found),
                 [kind](const TPacket& p) { return p.Kind == kind; });
    return found;
  }
  std::vector<TPacket> Tokens(std::uint8_t type) const {
    std::vector<TPacket> found;
    for (const TPacket& p : GotOf(TStreamKind::Control, TKind::Token)) {
      if (p.Inner.RequestType == type) found.push_back(p);
    }
    return found;
  }

  std::vector<TDatagram> Handle(const TDatagram& datagram) {
    const auto packet = icomlan::ParsePacket(datagram.Data, datagram.Stream);
    if (!packet) return {};
    if (LearnClient && packet->Header.SenderId != 0) ClientId = packet->Header.SenderId;
    Got[Index(datagram.Stream)].push_back(*packet);
    if (Mute) return {};
    return datagram.Stream == TStreamKind::Control ? OnControl(*packet) : OnCiv(*packet);
  }

  std::vector<TDatagram> OnControl(const TPacket& p) {
    constexpr auto C = TStreamKind::Control;
    const icomlan::TInner answer{
        icomlan::kAnswer, p.Inner.RequestType, p.Inner.InnerSeq, p.Inner.TokenRequest, kToken, 0};
    switch (p.Kind) {
      case TKind::AreYouThere:
        if (AnswerHello) return {{C, icomlan::BuildControl(Header(C, icomlan::kTypeIAmHere))}};
        return {};
      case TKind::Ready:
        return {{C, icomlan::BuildControl(Header(C, icomlan::kTypeReady, 1))}};
      case TKind::Ping:
        return {
            {C, icomlan::BuildPing(Header(C, icomlan::kTypePing, p.Header.Seq), true, p.PingTime)}};
      case TKind::Login: {
        if (!AnswerLogin) return {};
        icomlan::TInner inner = answer;
        inner.Error = LoginError;
        return {{C, icomlan::BuildLoginAnswer(Tracked(C), inner, "FTTH")}};
      }
      case TKind::Token:
        return OnToken(p, answer);
      case TKind::ConnInfo: {
        if (!AnswerStreamRequest) return {};
        icomlan::TInner inner = answer;
        inner.Error = StatusError;
        return {{C, icomlan::BuildStatus(Tracked(C), inner, StatusDisconnected, CivPort, 50003)}};
      }
      default:
        return {};
    }
  }

  std::vector<TDatagram> OnToken(const TPacket& p, icomlan::TInner answer) {
    constexpr auto C = TStreamKind::Control;
    std::vector<TDatagram> out;
    switch (p.Inner.RequestType) {
      case icomlan::kTokenConfirm: {
        if (ConfirmAnswer) {
          answer.Error = *ConfirmAnswer;
          out.push_back({C, icomlan::BuildToken(Tracked(C), answer)});
        }
        if (!SendCapabilities) break;
        const icomlan::TRadioRecord radio{{1, 2, 3}, "IC-705", kRadioAddr, 115200};
        out.push_back({C, icomlan::BuildCapabilities(Tracked(C), answer, std::vector{radio})});
        out.push_back({C, icomlan::BuildConnInfo(Tracked(C), {answer, radio.Guid, radio.Name,
                                                              !HeldBy.empty(), HeldBy})});
        break;
      }
      case icomlan::kTokenRenew:
        answer.Error = RenewError;
        out.push_back({C, icomlan::BuildToken(Tracked(C), answer)});
        break;
      case icomlan::kTokenGiveBack:
        if (AnswerGiveBack) out.push_back({C, icomlan::BuildToken(Tracked(C), answer)});
        break;
      default:
        break;
    }
    return out;
  }

  std::vector<TDatagram> OnCiv(const TPacket& p) {
    constexpr auto V = TStreamKind::Civ;
    switch (p.Kind) {
      case TKind::AreYouThere:
        if (AnswerCivHello) return {{V, icomlan::BuildControl(Header(V, icomlan::kTypeIAmHere))}};
        return {};
      case TKind::Ready:
        return {{V, icomlan::BuildControl(Header(V, icomlan::kTypeReady, 1))}};
      case TKind::Ping:
        return {
            {V, icomlan::BuildPing(Header(V, icomlan::kTypePing, p.Header.Seq), true, p.PingTime)}};
      case TKind::CivData: {
        if (CivFramesSwallowed > 0) {
          --CivFramesSwallowed;
          return {};
        }
        CivHeard.insert(CivHeard.end(), p.Civ.begin(), p.Civ.end());
        if (!AnswerCiv) return {};
        const bool read = p.Civ.size() > 4 && p.Civ[4] == radiolink::kCmdReadFreq;
        const Bytes reply = read ? radiolink::EncodeFrame(radiolink::kControllerAddr, kRadioAddr,
                                                          radiolink::kCmdReadFreq,
                                                          radiolink::EncodeBcdFreq(7074000))
                                 : radiolink::EncodeFrame(radiolink::kControllerAddr, kRadioAddr,
                                                          radiolink::kOk, {});
        return {{V, icomlan::BuildCivData(Tracked(V), 0, reply)}};
      }
      default:
        return {};
    }
  }
};

}  // namespace testkit
