// The packets of Icom's LAN protocol (the remote control of the IC-705, IC-7610, IC-9700,
// IC-R8600, IC-785x and wfview's wfserver): their layouts as named offsets, and pure
// functions that build and read them. No socket, no clock.
//
// Every packet is one UDP datagram that begins with a 16-byte header. Integers are
// little-endian unless a name ends in Be (big-endian). Packets of type 0 are "tracked":
// they take consecutive sequence numbers and may be asked for again; an idle packet is a
// tracked packet with nothing after the header.
//
// Reading: ParsePacket never reads past the bytes it is given, and classifies a packet by
// the stream it came on, its type and its size. A packet it does not know, or one too short
// for what its size claims, comes back as TKind::Unknown with its header: the session
// counts it as traffic and skips it.
//
// The length field of the header is not trusted: the datagram's size is the packet's
// length. wfserver 1.60 sends its ping requests with a length field of 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace icomlan {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// ----- the common header

inline constexpr std::size_t kHeaderSize = 0x10;
inline constexpr std::size_t kOffLength = 0x00;      // u32: the packet's length
inline constexpr std::size_t kOffType = 0x04;        // u16: see kType*
inline constexpr std::size_t kOffSeq = 0x06;         // u16: sequence number
inline constexpr std::size_t kOffSenderId = 0x08;    // u32: the sender's own id
inline constexpr std::size_t kOffReceiverId = 0x0C;  // u32: the receiver's id (0: not known yet)

inline constexpr std::uint16_t kTypeTracked = 0x00;     // idle, or a tracked packet with a payload
inline constexpr std::uint16_t kTypeRetransmit = 0x01;  // "send these again"
inline constexpr std::uint16_t kTypeAreYouThere = 0x03;
inline constexpr std::uint16_t kTypeIAmHere = 0x04;
inline constexpr std::uint16_t kTypeDisconnect = 0x05;
inline constexpr std::uint16_t kTypeReady = 0x06;  // "are you ready", and the answer "I am ready"
inline constexpr std::uint16_t kTypePing = 0x07;

// ----- ping, 21 bytes

inline constexpr std::size_t kPingSize = 0x15;
inline constexpr std::size_t kPingOffReply = 0x10;  // u8: 0 request, 1 reply
inline constexpr std::size_t kPingOffTime = 0x11;   // u32: the pinger's time, echoed in the reply
inline constexpr std::uint8_t kPingRequest = 0;
inline constexpr std::uint8_t kPingReply = 1;

// ----- retransmit requests: the header's sequence names one packet; a longer packet
// carries a list of u16 sequence numbers after the header.

inline constexpr std::size_t kRetransmitOffList = 0x10;

// ----- the control stream's requests and answers share an inner header after the common one

inline constexpr std::size_t kOffPayloadSizeBe = 0x10;  // u32 BE: the packet's length - 10h
inline constexpr std::size_t kOffRequestReply = 0x14;   // u8: 1 in a request, 2 in an answer
inline constexpr std::size_t kOffRequestType = 0x15;    // u8: see kRequest*
inline constexpr std::size_t kOffInnerSeqBe = 0x16;     // u16 BE: the client's request count
inline constexpr std::size_t kOffTokenRequest = 0x1A;   // u16: the client's random tag
inline constexpr std::size_t kOffToken = 0x1C;          // u32: the token the radio gave
inline constexpr std::size_t kOffError = 0x30;          // u32, in answers: 0 fine

inline constexpr std::uint8_t kRequest = 0x01;
inline constexpr std::uint8_t kAnswer = 0x02;

// Request types of the token packet, and of the stream request.
inline constexpr std::uint8_t kTokenGiveBack = 0x01;
inline constexpr std::uint8_t kTokenConfirm = 0x02;
inline constexpr std::uint8_t kRequestStreams = 0x03;
inline constexpr std::uint8_t kTokenRenew = 0x05;

// Errors in answers.
inline constexpr std::uint32_t kErrorNone = 0;
inline constexpr std::uint32_t kErrorBadLogin = 0xFEFFFFFF;  // wrong user name or password
inline constexpr std::uint32_t kErrorRefused = 0xFFFFFFFF;   // token or stream refused

// Login, 128 bytes.
inline constexpr std::size_t kLoginSize = 0x80;
inline constexpr std::size_t kLoginOffUser = 0x40;      // 16 bytes, encoded (Credentials.h)
inline constexpr std::size_t kLoginOffPassword = 0x50;  // 16 bytes, encoded
inline constexpr std::size_t kLoginOffComputer = 0x60;  // 16 bytes, plain
inline constexpr std::size_t kNameFieldSize = 16;

// Login answer, 96 bytes: the token request, the token, the error, and at 40h the kind of
// connection ("FTTH" from a radio, "WFVIEW" from wfserver).
inline constexpr std::size_t kLoginAnswerSize = 0x60;
inline constexpr std::size_t kLoginAnswerOffConnection = 0x40;

// Token confirm, renew and give back, and their answers, 64 bytes.
inline constexpr std::size_t kTokenSize = 0x40;
inline constexpr std::size_t kTokenOffCapabilityBe = 0x24;  // u16 BE
inline constexpr std::uint16_t kTokenCapability = 0x0798;

// Capabilities: a 42h-byte head and a 66h-byte record for each radio.
inline constexpr std::size_t kCapsHeadSize = 0x42;
inline constexpr std::size_t kCapsOffCountBe = 0x40;  // u16 BE: the number of records
inline constexpr std::size_t kRadioRecordSize = 0x66;
inline constexpr std::size_t kRecordOffGuid = 0x00;        // 16 bytes: GUID, or MAC address
inline constexpr std::size_t kRecordOffName = 0x10;        // 32 bytes: "IC-705"
inline constexpr std::size_t kRecordOffCivAddress = 0x52;  // u8
inline constexpr std::size_t kRecordOffBaudBe = 0x5A;      // u32 BE
inline constexpr std::size_t kGuidSize = 16;
inline constexpr std::size_t kRadioNameSize = 32;

// Connection info, 90h bytes. The radio sends it to tell who holds it; the client sends it
// (request type 03h) to ask for the streams.
inline constexpr std::size_t kConnInfoSize = 0x90;
inline constexpr std::size_t kConnOffGuid = 0x20;       // 16 bytes, from the capabilities
inline constexpr std::size_t kConnOffRadioName = 0x40;  // 32 bytes
// In the radio's: whether a client holds the radio, that client's computer name and IPv4
// address (observed on wfserver 1.60).
inline constexpr std::size_t kConnOffBusy = 0x60;           // u8
inline constexpr std::size_t kConnOffBusyComputer = 0x64;   // 16 bytes, plain
inline constexpr std::size_t kConnOffBusyAddressBe = 0x84;  // u32 BE
// In the client's request.
inline constexpr std::size_t kConnOffUser = 0x60;         // 16 bytes, encoded
inline constexpr std::size_t kConnOffRxEnable = 0x70;     // u8
inline constexpr std::size_t kConnOffTxEnable = 0x71;     // u8
inline constexpr std::size_t kConnOffRxCodec = 0x72;      // u8
inline constexpr std::size_t kConnOffTxCodec = 0x73;      // u8
inline constexpr std::size_t kConnOffRxRateBe = 0x74;     // u32 BE, Hz
inline constexpr std::size_t kConnOffTxRateBe = 0x78;     // u32 BE, Hz
inline constexpr std::size_t kConnOffCivPortBe = 0x7C;    // u32 BE: the client's CI-V UDP port
inline constexpr std::size_t kConnOffAudioPortBe = 0x80;  // u32 BE: the client's audio port
inline constexpr std::size_t kConnOffTxBufferBe = 0x84;   // u32 BE, ms
inline constexpr std::size_t kConnOffConvert = 0x88;      // u8

// Status, 80 bytes: the radio's answer to the stream request.
inline constexpr std::size_t kStatusSize = 0x50;
inline constexpr std::size_t kStatusOffDisconnected = 0x40;  // u8: 1 = the radio is off line
inline constexpr std::size_t kStatusOffCivPortBe = 0x42;     // u16 BE: the radio's CI-V port
inline constexpr std::size_t kStatusOffAudioPortBe = 0x46;   // u16 BE

// ----- the CI-V stream

inline constexpr std::size_t kCivOffMarker = 0x10;    // u8: C0h open/close, C1h data
inline constexpr std::size_t kCivOffLength = 0x11;    // u16: the bytes after the CI-V header
inline constexpr std::size_t kCivOffCivSeqBe = 0x13;  // u16 BE: the sender's CI-V packet count
inline constexpr std::size_t kCivHeaderSize = 0x15;   // the frame follows
inline constexpr std::size_t kCivOpenSize = 0x16;
inline constexpr std::size_t kCivOpenOffMagic = 0x15;  // u8: 04h open, 00h close
inline constexpr std::uint8_t kCivMarkerOpenClose = 0xC0;
inline constexpr std::uint8_t kCivMarkerData = 0xC1;
inline constexpr std::uint8_t kCivOpen = 0x04;
inline constexpr std::uint8_t kCivClose = 0x00;

// The most CI-V bytes this side puts in one packet (a CI-V frame is at most 263 bytes).
inline constexpr std::size_t kMaxCivChunk = 0x200;

// ----- what a packet is

enum class TStreamKind : std::uint8_t { Control, Civ };

struct THeader {
  std::uint16_t Type = kTypeTracked;
  std::uint16_t Seq = 0;
  std::uint32_t SenderId = 0;
  std::uint32_t ReceiverId = 0;
  bool operator==(const THeader&) const = default;
};

using TGuid = std::array<std::uint8_t, kGuidSize>;

struct TRadioRecord {
  TGuid Guid{};
  std::string Name;  // up to its first NUL
  std::uint8_t CivAddress = 0;
  std::uint32_t BaudRate = 0;
  bool operator==(const TRadioRecord&) const = default;
};

// The fields of the control stream's requests and answers (login answer, token packets,
// status) that the session reads.
struct TInner {
  std::uint8_t RequestReply = 0;
  std::uint8_t RequestType = 0;
  std::uint16_t InnerSeq = 0;
  std::uint16_t TokenRequest = 0;
  std::uint32_t Token = 0;
  std::uint32_t Error = 0;  // at 30h, in the packets that have one
  bool operator==(const TInner&) const = default;
};

struct TPacket {
  enum class TKind : std::uint8_t {
    Unknown,
    Idle,
    Retransmit,  // Seqs
    AreYouThere,
    IAmHere,
    Ready,  // "are you ready" or "I am ready"
    Disconnect,
    Ping,          // PingReply, PingTime
    Login,         // Inner (the client's; read by test peers)
    LoginAnswer,   // Inner, Text (the connection kind)
    Token,         // Inner: a token request or its answer
    Capabilities,  // Radios
    ConnInfo,      // Guid, Text (radio name), Busy, BusyComputer; CivPort in a request
    Status,        // Inner (Error), Disconnected, CivPort, AudioPort
    CivOpenClose,  // Open, CivSeq
    CivData,       // Civ, CivSeq
  };

  TKind Kind = TKind::Unknown;
  THeader Header;
  std::size_t Size = 0;  // of the datagram

  std::vector<std::uint16_t> Seqs;
  bool PingReply = false;
  std::uint32_t PingTime = 0;
  TInner Inner;
  std::string Text;
  std::vector<TRadioRecord> Radios;
  TGuid Guid{};
  bool Busy = false;
  std::string BusyComputer;
  bool Disconnected = false;
  std::uint16_t CivPort = 0;
  std::uint16_t AudioPort = 0;
  bool Open = false;
  std::uint16_t CivSeq = 0;
  Bytes Civ;
};

// Reads one datagram that came on `stream`. None when it is shorter than the header.
std::optional<TPacket> ParsePacket(ByteView datagram, TStreamKind stream);

// "ping", "login answer", "CI-V data": a packet kind for traces and messages.
std::string_view KindName(TPacket::TKind kind);

// ----- building. Each builder writes the header as given, with the length filled in.

// A packet of the header alone: idle, "are you there", "I am here", "are you ready",
// "I am ready", disconnect, and the retransmit request for one packet (its sequence in the
// header).
Bytes BuildControl(const THeader& header);
// A retransmit request for several packets: the list after the header.
Bytes BuildRetransmitList(const THeader& header, std::span<const std::uint16_t> seqs);
Bytes BuildPing(const THeader& header, bool reply, std::uint32_t time);

struct TLoginFields {
  std::uint16_t InnerSeq = 0;
  std::uint16_t TokenRequest = 0;
  Bytes User;            // encoded, at most 16 bytes (Credentials.h)
  Bytes Password;        // encoded, at most 16 bytes
  std::string Computer;  // plain; cut to 16 bytes
};
Bytes BuildLogin(const THeader& header, const TLoginFields& fields);

// Token confirm, renew and give back (request type in `inner`), and their answers.
Bytes BuildToken(const THeader& header, const TInner& inner);

struct TStreamRequest {
  TInner Inner;  // request type kRequestStreams
  TGuid Guid{};
  std::string RadioName;  // cut to 32 bytes
  Bytes User;             // encoded, at most 16 bytes
  bool RxEnable = false;
  bool TxEnable = false;
  std::uint8_t RxCodec = 0;
  std::uint8_t TxCodec = 0;
  std::uint32_t RxRate = 0;
  std::uint32_t TxRate = 0;
  std::uint32_t CivPort = 0;
  std::uint32_t AudioPort = 0;
  std::uint32_t TxBufferMs = 0;
  bool Convert = false;
};
Bytes BuildStreamRequest(const THeader& header, const TStreamRequest& request);

Bytes BuildCivOpenClose(const THeader& header, bool open, std::uint16_t civ_seq);
// `frame` is at most kMaxCivChunk bytes.
Bytes BuildCivData(const THeader& header, std::uint16_t civ_seq, ByteView frame);

// ----- the radio's side, for peers in tests

Bytes BuildLoginAnswer(const THeader& header, const TInner& inner, std::string_view connection);
Bytes BuildCapabilities(const THeader& header, const TInner& inner,
                        std::span<const TRadioRecord> radios);
struct TConnInfoFields {
  TInner Inner;
  TGuid Guid{};
  std::string RadioName;
  bool Busy = false;
  std::string BusyComputer;
};
Bytes BuildConnInfo(const THeader& header, const TConnInfoFields& fields);
Bytes BuildStatus(const THeader& header, const TInner& inner, bool disconnected,
                  std::uint16_t civ_port, std::uint16_t audio_port);

}  // namespace icomlan
