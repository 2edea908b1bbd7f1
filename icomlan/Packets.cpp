/*
 * Turns Icom LAN datagrams into TPacket values and builds the datagrams that both ends send. Every
 * field read or write goes through the bounded little- and big-endian helpers at the top, so a bad
 * offset yields 0 or no write instead of touching memory past the buffer. ParsePacket reads the
 * common header, then picks a kind from the header type, the datagram's exact size and the stream:
 * control payloads by size, CI-V payloads by their own small header. Builders start from a zeroed
 * buffer holding the header (Packet), add the inner header for control requests and answers
 * (InnerPacket), then fill fixed-width fields, so any bytes left unwritten stay zero.
 */
#include "icomlan/Packets.h"

#include <algorithm>

namespace icomlan {
namespace {

// ----- field access. A read outside the packet gives 0 and a write outside it does nothing,
// so that a wrong offset can never reach past the buffer; the callers check sizes first.

std::uint32_t GetLe(ByteView p, std::size_t at, std::size_t width) {
  // Written as width > size - at rather than at + width > size so a huge offset cannot wrap
  // around; the first test keeps the subtraction from going below zero. Example: size 16, at 14,
  // width 4 gives 4 > 2, so the read returns 0.
  if (at > p.size() || width > p.size() - at) return 0;
  std::uint32_t value = 0;
  // Walks from the last byte down, so the byte at `at` ends up lowest: bytes 01 02 read as 0x0201.
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | p[at + i];
  return value;
}

std::uint32_t GetBe(ByteView p, std::size_t at, std::size_t width) {
  if (at > p.size() || width > p.size() - at) return 0;
  std::uint32_t value = 0;
  // Most significant byte first: bytes 01 02 read as 0x0102.
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | p[at + i];
  return value;
}

std::uint16_t Get16(ByteView p, std::size_t at) {
  return static_cast<std::uint16_t>(GetLe(p, at, 2));
}
std::uint32_t Get32(ByteView p, std::size_t at) {
  return GetLe(p, at, 4);
}
std::uint16_t Get16Be(ByteView p, std::size_t at) {
  return static_cast<std::uint16_t>(GetBe(p, at, 2));
}
std::uint32_t Get32Be(ByteView p, std::size_t at) {
  return GetBe(p, at, 4);
}
std::uint8_t Get8(ByteView p, std::size_t at) {
  return at < p.size() ? p[at] : 0;
}

// The text in a fixed field, up to its first NUL.
std::string GetText(ByteView p, std::size_t at, std::size_t width) {
  std::string text;
  // Stops at the first NUL, at the field's width or at the packet's end, whichever comes first; a
  // field with no NUL yields all `width` characters.
  for (std::size_t i = 0; i < width && at + i < p.size() && p[at + i] != 0; ++i) {
    text.push_back(static_cast<char>(p[at + i]));
  }
  return text;
}

void PutLe(Bytes& p, std::size_t at, std::size_t width, std::uint32_t value) {
  if (at > p.size() || width > p.size() - at) return;
  // Byte i takes bits 8i to 8i+7, so writing 0x0201 with width 2 stores 01 02.
  for (std::size_t i = 0; i < width; ++i) p[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutBe(Bytes& p, std::size_t at, std::size_t width, std::uint32_t value) {
  if (at > p.size() || width > p.size() - at) return;
  for (std::size_t i = 0; i < width; ++i) {
    // The first byte takes the highest bits, so writing 0x0102 with width 2 stores 01 02.
    p[at + i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
  }
}

void Put8(Bytes& p, std::size_t at, std::uint8_t value) {
  if (at < p.size()) p[at] = value;
}

// Copies at most `width` bytes of `field` into the packet; the rest of the field stays 0.
void PutField(Bytes& p, std::size_t at, std::size_t width, ByteView field) {
  // A field shorter than its slot leaves the rest at the zeros Packet put there; a longer one is
  // cut to `width`. If even the cut length does not fit inside the packet, nothing is written.
  const std::size_t n = std::min(width, field.size());
  if (at > p.size() || n > p.size() - at) return;
  std::copy_n(field.begin(), n, p.begin() + static_cast<std::ptrdiff_t>(at));
}

void PutText(Bytes& p, std::size_t at, std::size_t width, std::string_view text) {
  PutField(p, at, width, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A zeroed packet of `size` bytes with its header.
Bytes Packet(std::size_t size, const THeader& header) {
  Bytes p(size, 0);
  // The length field counts the whole datagram, header included.
  PutLe(p, kOffLength, 4, static_cast<std::uint32_t>(size));
  PutLe(p, kOffType, 2, header.Type);
  PutLe(p, kOffSeq, 2, header.Seq);
  PutLe(p, kOffSenderId, 4, header.SenderId);
  PutLe(p, kOffReceiverId, 4, header.ReceiverId);
  return p;
}

// A control-stream request or answer: the header, then the inner header.
Bytes InnerPacket(std::size_t size, const THeader& header, const TInner& inner) {
  Bytes p = Packet(size, header);
  // The inner payload size is big-endian and counts only the bytes after the common header.
  PutBe(p, kOffPayloadSizeBe, 4, static_cast<std::uint32_t>(size - kHeaderSize));
  Put8(p, kOffRequestReply, inner.RequestReply);
  Put8(p, kOffRequestType, inner.RequestType);
  PutBe(p, kOffInnerSeqBe, 2, inner.InnerSeq);
  PutLe(p, kOffTokenRequest, 2, inner.TokenRequest);
  PutLe(p, kOffToken, 4, inner.Token);
  return p;
}

TInner GetInner(ByteView p, bool has_error) {
  TInner inner;
  inner.RequestReply = Get8(p, kOffRequestReply);
  inner.RequestType = Get8(p, kOffRequestType);
  inner.InnerSeq = Get16Be(p, kOffInnerSeqBe);
  inner.TokenRequest = Get16(p, kOffTokenRequest);
  inner.Token = Get32(p, kOffToken);
  // Only the kinds that carry an error field read it; Login, ConnInfo and Capabilities pass false
  // and keep TInner's default Error.
  if (has_error) inner.Error = Get32(p, kOffError);
  return inner;
}

TGuid GetGuid(ByteView p, std::size_t at) {
  TGuid guid{};
  // Reads byte by byte through Get8, so a record too short for the GUID gives zeros instead of
  // reading past the buffer.
  for (std::size_t i = 0; i < guid.size(); ++i) guid[i] = Get8(p, at + i);
  return guid;
}

using TKind = TPacket::TKind;

// The number of radio records a capabilities packet of this size holds, when its count
// field agrees with its size.
std::optional<std::size_t> CapabilityRecords(ByteView p) {
  if (p.size() < kCapsHeadSize) return std::nullopt;
  const std::size_t count = Get16Be(p, kCapsOffCountBe);
  // The size must match exactly: the head plus `count` records. A count of 0, a size one byte off,
  // or a size too small for the head all give nothing, so ParseCapabilities only sees a layout
  // that fits.
  if (count == 0 || p.size() != kCapsHeadSize + count * kRadioRecordSize) return std::nullopt;
  return count;
}

void ParseCapabilities(ByteView p, std::size_t count, TPacket& packet) {
  packet.Kind = TKind::Capabilities;
  packet.Inner = GetInner(p, false);
  for (std::size_t i = 0; i < count; ++i) {
    // Stays in bounds because CapabilityRecords has checked that the size holds every record.
    const ByteView record = p.subspan(kCapsHeadSize + i * kRadioRecordSize, kRadioRecordSize);
    TRadioRecord radio;
    radio.Guid = GetGuid(record, kRecordOffGuid);
    radio.Name = GetText(record, kRecordOffName, kRadioNameSize);
    radio.CivAddress = Get8(record, kRecordOffCivAddress);
    radio.BaudRate = Get32Be(record, kRecordOffBaudBe);
    packet.Radios.push_back(std::move(radio));
  }
}

// A tracked packet with a payload on the control stream.
void ParseControlPayload(ByteView p, TPacket& packet) {
  // Control payloads are told apart by their exact size alone. Any other size falls to the
  // capabilities check, and if that fails the kind stays as the packet started.
  switch (p.size()) {
    case kLoginSize:
      packet.Kind = TKind::Login;
      packet.Inner = GetInner(p, false);
      packet.Text = GetText(p, kLoginOffComputer, kNameFieldSize);
      return;
    case kLoginAnswerSize:
      packet.Kind = TKind::LoginAnswer;
      packet.Inner = GetInner(p, true);
      packet.Text = GetText(p, kLoginAnswerOffConnection, kNameFieldSize);
      return;
    case kTokenSize:
      packet.Kind = TKind::Token;
      packet.Inner = GetInner(p, true);
      return;
    case kStatusSize:
      packet.Kind = TKind::Status;
      packet.Inner = GetInner(p, true);
      packet.Disconnected = Get8(p, kStatusOffDisconnected) == 1;
      packet.CivPort = Get16Be(p, kStatusOffCivPortBe);
      packet.AudioPort = Get16Be(p, kStatusOffAudioPortBe);
      return;
    case kConnInfoSize:
      packet.Kind = TKind::ConnInfo;
      packet.Inner = GetInner(p, false);
      packet.Guid = GetGuid(p, kConnOffGuid);
      packet.Text = GetText(p, kConnOffRadioName, kRadioNameSize);
      packet.Busy = Get8(p, kConnOffBusy) != 0;
      packet.BusyComputer = GetText(p, kConnOffBusyComputer, kNameFieldSize);
      // Only a request carries the CI-V port here; an answer leaves CivPort as it was. The field
      // is 32 bits wide on the wire and is cut to 16.
      if (packet.Inner.RequestReply == kRequest) {
        packet.CivPort = static_cast<std::uint16_t>(Get32Be(p, kConnOffCivPortBe));
      }
      return;
    default:
      if (const auto count = CapabilityRecords(p)) ParseCapabilities(p, *count, packet);
      return;
  }
}

// A tracked packet with a payload on the CI-V stream.
void ParseCivPayload(ByteView p, TPacket& packet) {
  // A payload shorter than the CI-V header keeps the kind the packet started with.
  if (p.size() < kCivHeaderSize) return;
  const std::uint8_t marker = Get8(p, kCivOffMarker);
  const std::size_t length = Get16(p, kCivOffLength);
  packet.CivSeq = Get16Be(p, kCivOffCivSeqBe);
  // Open/close is tried first and needs both its marker and its exact size; any other packet with
  // a matching length field counts as data.
  if (marker == kCivMarkerOpenClose && p.size() == kCivOpenSize) {
    packet.Kind = TKind::CivOpenClose;
    packet.Open = Get8(p, kCivOpenOffMagic) == kCivOpen;
    return;
  }
  // A packet carries CI-V bytes when its data length and the header make up its size.
  if (length + kCivHeaderSize == p.size()) {
    packet.Kind = TKind::CivData;
    packet.Civ.assign(p.begin() + kCivHeaderSize, p.end());
  }
}

}  // namespace

std::optional<TPacket> ParsePacket(ByteView p, TStreamKind stream) {
  if (p.size() < kHeaderSize) return std::nullopt;
  TPacket packet;
  packet.Size = p.size();
  packet.Header = {Get16(p, kOffType), Get16(p, kOffSeq), Get32(p, kOffSenderId),
                   Get32(p, kOffReceiverId)};
  // Apart from tracked and retransmit packets, each type gets a kind only when it is header-only,
  // except ping, which needs exactly kPingSize bytes.
  const bool bare = p.size() == kHeaderSize;
  switch (packet.Header.Type) {
    case kTypeTracked:
      if (bare) {
        packet.Kind = TKind::Idle;
      } else if (stream == TStreamKind::Control) {
        ParseControlPayload(p, packet);
      } else {
        ParseCivPayload(p, packet);
      }
      break;
    case kTypeRetransmit:
      packet.Kind = TKind::Retransmit;
      if (bare) {
        // A header-only retransmit asks for the single packet named by its own Seq.
        packet.Seqs.push_back(packet.Header.Seq);
      } else {
        // Reads two-byte little-endian entries while a whole entry fits; an odd trailing byte is
        // ignored.
        for (std::size_t at = kRetransmitOffList; at + 2 <= p.size(); at += 2) {
          packet.Seqs.push_back(Get16(p, at));
        }
        // A list too short to hold one sequence asks for nothing: not a packet we know.
        if (packet.Seqs.empty()) packet.Kind = TKind::Unknown;
      }
      break;
    case kTypeAreYouThere:
      if (bare) packet.Kind = TKind::AreYouThere;
      break;
    case kTypeIAmHere:
      if (bare) packet.Kind = TKind::IAmHere;
      break;
    case kTypeDisconnect:
      if (bare) packet.Kind = TKind::Disconnect;
      break;
    case kTypeReady:
      if (bare) packet.Kind = TKind::Ready;
      break;
    case kTypePing:
      if (p.size() == kPingSize) {
        packet.Kind = TKind::Ping;
        packet.PingReply = Get8(p, kPingOffReply) == kPingReply;
        packet.PingTime = Get32(p, kPingOffTime);
      }
      break;
    default:
      break;
  }
  // Any datagram at least kHeaderSize long gives a packet with Size and Header set, even when its
  // kind is not recognized; only a shorter one gives none.
  return packet;
}

std::string_view KindName(TPacket::TKind kind) {
  switch (kind) {
    case TKind::Unknown:
      return "unknown";
    case TKind::Idle:
      return "idle";
    case TKind::Retransmit:
      return "retransmit request";
    case TKind::AreYouThere:
      return "are you there";
    case TKind::IAmHere:
      return "I am here";
    case TKind::Ready:
      return "ready";
    case TKind::Disconnect:
      return "disconnect";
    case TKind::Ping:
      return "ping";
    case TKind::Login:
      return "login";
    case TKind::LoginAnswer:
      return "login answer";
    case TKind::Token:
      return "token";
    case TKind::Capabilities:
      return "capabilities";
    case TKind::ConnInfo:
      return "connection info";
    case TKind::Status:
      return "status";
    case TKind::CivOpenClose:
      return "CI-V open/close";
    case TKind::CivData:
      return "CI-V data";
  }
  // Reached only for a value outside the enumerators listed above.
  return "unknown";
}

// A header-only packet, the form ParsePacket reads as idle, are-you-there, I-am-here, ready or
// disconnect, depending on the type.
Bytes BuildControl(const THeader& header) {
  return Packet(kHeaderSize, header);
}

Bytes BuildRetransmitList(const THeader& header, std::span<const std::uint16_t> seqs) {
  Bytes p = Packet(kRetransmitOffList + 2 * seqs.size(), header);
  // Each sequence number is written little-endian, two bytes apart, the way ParsePacket reads the
  // list back.
  for (std::size_t i = 0; i < seqs.size(); ++i) PutLe(p, kRetransmitOffList + 2 * i, 2, seqs[i]);
  return p;
}

Bytes BuildPing(const THeader& header, bool reply, std::uint32_t time) {
  Bytes p = Packet(kPingSize, header);
  Put8(p, kPingOffReply, reply ? kPingReply : kPingRequest);
  PutLe(p, kPingOffTime, 4, time);
  return p;
}

Bytes BuildLogin(const THeader& header, const TLoginFields& fields) {
  TInner inner;
  inner.RequestReply = kRequest;
  inner.InnerSeq = fields.InnerSeq;
  inner.TokenRequest = fields.TokenRequest;
  Bytes p = InnerPacket(kLoginSize, header, inner);
  // User and Password go in as bytes and Computer as text; each is cut to kNameFieldSize.
  PutField(p, kLoginOffUser, kNameFieldSize, fields.User);
  PutField(p, kLoginOffPassword, kNameFieldSize, fields.Password);
  PutText(p, kLoginOffComputer, kNameFieldSize, fields.Computer);
  return p;
}

Bytes BuildToken(const THeader& header, const TInner& inner) {
  Bytes p = InnerPacket(kTokenSize, header, inner);
  // The capability constant is big-endian and the error field is little-endian, matching the
  // readers GetInner and ParseControlPayload use.
  PutBe(p, kTokenOffCapabilityBe, 2, kTokenCapability);
  PutLe(p, kOffError, 4, inner.Error);
  return p;
}

Bytes BuildStreamRequest(const THeader& header, const TStreamRequest& r) {
  Bytes p = InnerPacket(kConnInfoSize, header, r.Inner);
  PutField(p, kConnOffGuid, kGuidSize, r.Guid);
  PutText(p, kConnOffRadioName, kRadioNameSize, r.RadioName);
  PutField(p, kConnOffUser, kNameFieldSize, r.User);
  Put8(p, kConnOffRxEnable, r.RxEnable ? 1 : 0);
  Put8(p, kConnOffTxEnable, r.TxEnable ? 1 : 0);
  Put8(p, kConnOffRxCodec, r.RxCodec);
  Put8(p, kConnOffTxCodec, r.TxCodec);
  PutBe(p, kConnOffRxRateBe, 4, r.RxRate);
  PutBe(p, kConnOffTxRateBe, 4, r.TxRate);
  // Written as a 32-bit big-endian value; ParseControlPayload reads it back only from a request
  // and cuts it to 16 bits.
  PutBe(p, kConnOffCivPortBe, 4, r.CivPort);
  PutBe(p, kConnOffAudioPortBe, 4, r.AudioPort);
  PutBe(p, kConnOffTxBufferBe, 4, r.TxBufferMs);
  Put8(p, kConnOffConvert, r.Convert ? 1 : 0);
  return p;
}

Bytes BuildCivOpenClose(const THeader& header, bool open, std::uint16_t civ_seq) {
  Bytes p = Packet(kCivOpenSize, header);
  Put8(p, kCivOffMarker, kCivMarkerOpenClose);
  // The length counts the bytes after the CI-V header, just as a data packet's does.
  PutLe(p, kCivOffLength, 2, kCivOpenSize - kCivHeaderSize);
  PutBe(p, kCivOffCivSeqBe, 2, civ_seq);
  Put8(p, kCivOpenOffMagic, open ? kCivOpen : kCivClose);
  return p;
}

Bytes BuildCivData(const THeader& header, std::uint16_t civ_seq, ByteView frame) {
  // Only the first kMaxCivChunk bytes of the frame go into this packet; anything beyond that is
  // not part of it.
  const ByteView data = frame.first(std::min(frame.size(), kMaxCivChunk));
  Bytes p = Packet(kCivHeaderSize + data.size(), header);
  Put8(p, kCivOffMarker, kCivMarkerData);
  // Setting the length to the data size makes ParseCivPayload's test, length plus header equal to
  // the packet size, hold for this packet.
  PutLe(p, kCivOffLength, 2, static_cast<std::uint32_t>(data.size()));
  PutBe(p, kCivOffCivSeqBe, 2, civ_seq);
  PutField(p, kCivHeaderSize, data.size(), data);
  return p;
}

Bytes BuildLoginAnswer(const THeader& header, const TInner& inner, std::string_view connection) {
  Bytes p = InnerPacket(kLoginAnswerSize, header, inner);
  PutLe(p, kOffError, 4, inner.Error);
  PutText(p, kLoginAnswerOffConnection, kNameFieldSize, connection);
  return p;
}

Bytes BuildCapabilities(const THeader& header, const TInner& inner,
                        std::span<const TRadioRecord> radios) {
  // The size follows from the radio count. With no radios the count field is 0, and
  // CapabilityRecords does not take that packet as capabilities.
  Bytes p = InnerPacket(kCapsHeadSize + radios.size() * kRadioRecordSize, header, inner);
  PutBe(p, kCapsOffCountBe, 2, static_cast<std::uint32_t>(radios.size()));
  for (std::size_t i = 0; i < radios.size(); ++i) {
    const std::size_t at = kCapsHeadSize + i * kRadioRecordSize;
    PutField(p, at + kRecordOffGuid, kGuidSize, radios[i].Guid);
    PutText(p, at + kRecordOffName, kRadioNameSize, radios[i].Name);
    Put8(p, at + kRecordOffCivAddress, radios[i].CivAddress);
    PutBe(p, at + kRecordOffBaudBe, 4, radios[i].BaudRate);
  }
  return p;
}

Bytes BuildConnInfo(const THeader& header, const TConnInfoFields& fields) {
  Bytes p = InnerPacket(kConnInfoSize, header, fields.Inner);
  PutField(p, kConnOffGuid, kGuidSize, fields.Guid);
  PutText(p, kConnOffRadioName, kRadioNameSize, fields.RadioName);
  // Written as 1 or 0; the parser treats any nonzero byte as busy.
  Put8(p, kConnOffBusy, fields.Busy ? 1 : 0);
  PutText(p, kConnOffBusyComputer, kNameFieldSize, fields.BusyComputer);
  return p;
}

Bytes BuildStatus(const THeader& header, const TInner& inner, bool disconnected,
                  std::uint16_t civ_port, std::uint16_t audio_port) {
  Bytes p = InnerPacket(kStatusSize, header, inner);
  PutLe(p, kOffError, 4, inner.Error);
  // Written as 1 or 0; the parser treats only exactly 1 as disconnected.
  Put8(p, kStatusOffDisconnected, disconnected ? 1 : 0);
  PutBe(p, kStatusOffCivPortBe, 2, civ_port);
  PutBe(p, kStatusOffAudioPortBe, 2, audio_port);
  return p;
}

}  // namespace icomlan
