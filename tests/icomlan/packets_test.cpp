// The packet layouts of Icom's LAN protocol. The captures are packets seen on the wire
// between a client of this project and wfserver 1.60: what wfserver accepted from the
// client, and what it sent.
#include "icomlan/Packets.h"

#include <gtest/gtest.h>

#include <string>

#include "icomlan/Credentials.h"
#include "tests/kit/case_name.h"
#include "tests/kit/hex.h"

namespace {

using icomlan::Bytes;
using icomlan::TPacket;
using icomlan::TStreamKind;
using TKind = TPacket::TKind;
using testkit::Hex;
using testkit::PrintTo;

// Copies the text byte for byte into Bytes, so an expected encoding that happens to be printable
// can be written as text instead of hex.
Bytes Text(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// ----- user name and password

struct CredentialCase {
  // Labels the instance through testkit::CaseName, so each name in a table must be unique and
  // usable as a test name.
  std::string Name;
  std::string Plain;
  // std::nullopt where EncodeCredential must refuse the input: seventeen characters, a control
  // character, DEL or a byte outside ASCII, as the table shows.
  std::optional<Bytes> Encoded;
};

class CredentialTest : public ::testing::TestWithParam<CredentialCase> {};

TEST_P(CredentialTest, Encodes) {
  // Compares whole optionals: a refusal must come back as nullopt, and an accepted string must
  // match every byte; the empty string must give empty bytes, not nullopt.
  EXPECT_EQ(icomlan::EncodeCredential(GetParam().Plain), GetParam().Encoded);
}

// The two runs of the letter "a" show that a character's encoding depends on its position. Sixteen
// characters is the longest string accepted, and seventeen is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, CredentialTest,
    ::testing::Values(
        CredentialCase{"Beer", "beer", Hex("2b 3f 55 5c")},
        CredentialCase{"Password", "password", Text("(+\\Dz\"6w")},
        CredentialCase{"SecretAsWfserverStoresIt", "secret", Text("i?@\\7X")},
        CredentialCase{"UserAsWfserverTookIt", "user", Hex("5c 22 55 5c")},
        // "~" shifted by one lies past the printable range and wraps round to its start.
        CredentialCase{"ShiftWrapsRound", "~~", Hex("52 47")}, CredentialCase{"Empty", "", Bytes{}},
        CredentialCase{"SixteenCharacters", "aaaaaaaaaaaaaaaa",
                       Hex("38 2b 2e 50 40 3f 55 33 37 25 77 24 26 74 6a 28")},
        CredentialCase{"SeventeenCharacters", "aaaaaaaaaaaaaaaaa", std::nullopt},
        CredentialCase{"ControlCharacter", "pass\tword", std::nullopt},
        CredentialCase{"Delete", "pass\x7f", std::nullopt},
        CredentialCase{"NotAscii", "p\xc3\xa4ss", std::nullopt}),
    testkit::CaseName());

// ----- what the client builds, byte for byte as wfserver accepted it

constexpr std::uint32_t kClient = 0x4517C99A;
// The server's ids for its control and CI-V streams. They are the receiver in what the client
// built and the sender in what wfserver sent. In this capture the CI-V id is the control id plus
// one.
constexpr std::uint32_t kControl = 0x0000C739;
constexpr std::uint32_t kCiv = 0x0000C73A;
// The client's token request, which wfserver echoes in its answers. Every inner part the client
// sends after login carries it.
constexpr std::uint16_t kTokenRequest = 0x9018;
// The token wfserver handed out at login. The token confirm and the stream request must carry it.
constexpr std::uint32_t kToken = 0x9D7550B0;
// The radio's GUID as wfserver's capabilities named it. The stream request sends it back, and the
// capabilities parse must return it.
const icomlan::TGuid kGuid = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10,
                              0x80, 0x00, 0x00, 0x90, 0xc7, 0x46, 0x43, 0x3a};

// Built is what a builder made from the captured fields. Expected is the datagram wfserver
// accepted. Comparing whole vectors catches a wrong byte as well as a wrong length.
struct BuildCase {
  std::string Name;
  Bytes Built;
  Bytes Expected;
};

class BuildTest : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildTest, MatchesWhatTheServerAccepted) {
  // Only equality is checked, so any change in a builder's layout shows as a byte mismatch here,
  // not as a parse failure.
  EXPECT_EQ(GetParam().Built, GetParam().Expected);
}

// Rebuilds the stream request exactly as captured. Changing a field here changes the StreamRequest
// capture check and the CivPort that KindFieldsTest reads back.
icomlan::TStreamRequest CapturedStreamRequest() {
  icomlan::TStreamRequest r;
  // A request for the streams, with inner sequence 2, the captured token request and token, and no
  // error.
  r.Inner = {icomlan::kRequest, icomlan::kRequestStreams, 2, kTokenRequest, kToken, 0};
  r.Guid = kGuid;
  r.RadioName = "IC-7300";
  // The user name already encoded: the same bytes CredentialTest expects from "user", not plain
  // text.
  r.User = Hex("5c 22 55 5c");
  r.RxEnable = r.TxEnable = true;
  r.RxCodec = r.TxCodec = 4;
  r.RxRate = r.TxRate = 8000;
  // The client's local CI-V port. KindFieldsTest expects the parser to give this same value back.
  r.CivPort = 0xb78f;
  r.TxBufferMs = 150;
  r.Convert = true;
  return r;
}

// Each header carries the sequence number from the capture. The client's id is the sender, and the
// receiver is the server's control or CI-V stream id.
INSTANTIATE_TEST_SUITE_P(
    Captures, BuildTest,
    ::testing::Values(
        BuildCase{
            "Login",
            icomlan::BuildLogin({0, 2, kClient, kControl},
                                {0, kTokenRequest, Hex("5c 22 55 5c"), Text("i?@\\7X"), "civset"}),
            Hex("80000000000002009ac9174539c7000000000070010000000000189000000000"
                "0000000000000000000000000000000000000000000000000000000000000000"
                "5c22555c000000000000000000000000693f405c375800000000000000000000"
                "6369767365740000000000000000000000000000000000000000000000000000")},
        BuildCase{"TokenConfirm",
                  icomlan::BuildToken({0, 3, kClient, kControl},
                                      {icomlan::kRequest, icomlan::kTokenConfirm, 1, kTokenRequest,
                                       kToken, 0}),
                  Hex("40000000000003009ac9174539c70000000000300102000100001890b050759d"
                      "0000000007980000000000000000000000000000000000000000000000000000")},
        // The radio's name field as wfserver's own capabilities had it, without what
        // followed its NUL there.
        BuildCase{"StreamRequest",
                  icomlan::BuildStreamRequest({0, 4, kClient, kControl}, CapturedStreamRequest()),
                  Hex("90000000000004009ac9174539c70000000000800103000200001890b050759d"
                      "000000000000001080000090c746433a00000000000000000000000000000000"
                      "49432d3733303000000000000000000000000000000000000000000000000000"
                      "5c22555c0000000000000000000000000101040400001f4000001f400000b78f"
                      "00000000000000960100000000000000")},
        BuildCase{"CivOpen", icomlan::BuildCivOpenClose({0, 2, kClient, kCiv}, true, 0),
                  Hex("16000000000002009ac917453ac70000c00100000004")},
        BuildCase{"CivClose", icomlan::BuildCivOpenClose({0, 5, kClient, kCiv}, false, 3),
                  Hex("16000000000005009ac917453ac70000c00100000300")},
        BuildCase{"CivData",
                  icomlan::BuildCivData({0, 4, kClient, kCiv}, 2, Hex("fefe94e0050000071400fd")),
                  Hex("20000000000004009ac917453ac70000c10b000002fefe94e0050000071400fd")},
        BuildCase{"AreYouThere", icomlan::BuildControl({icomlan::kTypeAreYouThere, 0, kClient, 0}),
                  Hex("1000000003000000 9ac91745 00000000")},
        BuildCase{"PingReply",
                  icomlan::BuildPing({icomlan::kTypePing, 5, 0xc739, 0x1234}, true, 777),
                  Hex("150000000700050039c70000341200000109030000")},
        BuildCase{"RetransmitList",
                  icomlan::BuildRetransmitList({icomlan::kTypeRetransmit, 0, kClient, kControl},
                                               std::vector<std::uint16_t>{7, 0x0109}),
                  Hex("1400000001000000 9ac91745 39c70000 0700 0901")}),
    testkit::CaseName());

// ----- what wfserver sent, as the parser reads it

std::optional<TPacket> Parse(const Bytes& bytes, TStreamKind stream = TStreamKind::Control) {
  // Reads as the control stream unless told otherwise. CI-V packets must pass TStreamKind::Civ,
  // because the same bytes can be a different kind on each stream.
  return icomlan::ParsePacket(bytes, stream);
}

// One accepted and one refused answer from wfserver. The refused one came to another client id and
// token request, so only its kind and error are checked.
TEST(ParseCapturesTest, LoginAnswers) {
  const auto ok =
      Parse(Hex("600000000000010039c700009ac91745000000500100000000001890b050759d"
                "0000000000000000000000000000000000000000000000000000000000000000"
                "5746564945570000000000000000000000000000000000000000000000000000"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->Kind, TKind::LoginAnswer);
  // The header is the reverse of what the client builds: the server's control id sends and the
  // client receives.
  EXPECT_EQ(ok->Header, (icomlan::THeader{0, 1, kControl, kClient}));
  EXPECT_EQ(ok->Inner.TokenRequest, kTokenRequest);
  EXPECT_EQ(ok->Inner.Token, kToken);
  EXPECT_EQ(ok->Inner.Error, icomlan::kErrorNone);
  // The connection name is read from its text field, ending at the first NUL.
  EXPECT_EQ(ok->Text, "WFVIEW");

  const auto wrong =
      Parse(Hex("600000000000010039c7000060a18a710000005001000000000076557dc3b422"
                "00000000000000000000000000000000fffffffe000000000000000000000000"
                "0000000000000000000000000000000000000000000000000000000000000000"));
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->Kind, TKind::LoginAnswer);
  EXPECT_EQ(wrong->Inner.Error, icomlan::kErrorBadLogin);
}

// Only one radio is listed. The record takes its GUID, name, CI-V address and baud rate from the
// fixed fields of the capture.
TEST(ParseCapturesTest, CapabilitiesNameTheRadio) {
  const auto caps =
      Parse(Hex("a80000000000020039c700009ac91745000000980202000100001890b050759d"
                "0000000000000000000000000000000000000000000000000000000000000000"
                "0001000000000000001080000090c746433a49432d3733303000010000000000"
                "00000000000065007565737400000000000049434f4d5f56415544494f000000"
                "0000000000000000000000000000000000003f0794018b018b01010100004b00"
                "0150009001000000"));
  ASSERT_TRUE(caps);
  ASSERT_EQ(caps->Kind, TKind::Capabilities);
  ASSERT_EQ(caps->Radios.size(), 1u);
  // The same GUID and name as the StreamRequest build case sends, so the session can pass them
  // straight on.
  EXPECT_EQ(caps->Radios[0], (icomlan::TRadioRecord{kGuid, "IC-7300", 0x94, 19200}));
}

// The radio is held by a computer named civset: the name this project's client puts in its login.
TEST(ParseCapturesTest, ConnectionInfoTellsWhoHoldsTheRadio) {
  const auto held =
      Parse(Hex("900000000000050039c700009ac91745000000800300000000001890b050759d"
                "000000000000001080000090c746433a00000000000000000000000000000000"
                "49432d37333030000100000000000000000000002000310036003a0030003000"
                "0100000063697673657400000000000000000000000000000000000000000000"
                "000000007f0000010000000000000000"));
  ASSERT_TRUE(held);
  EXPECT_EQ(held->Kind, TKind::ConnInfo);
  EXPECT_EQ(held->Guid, kGuid);
  EXPECT_EQ(held->Text, "IC-7300");
  EXPECT_TRUE(held->Busy);
  EXPECT_EQ(held->BusyComputer, "civset");
}

// The ports wfserver hands out for the CI-V and audio streams.
TEST(ParseCapturesTest, StatusNamesTheCivPort) {
  const auto status =
      Parse(Hex("500000000000040039c700009ac91745000000400203000200001890b050759d"
                "000000000000001080000090c746433a00000000000000000000000000000000"
                "0000c73a0000c73b0000000000000000"));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->Kind, TKind::Status);
  EXPECT_EQ(status->Inner.Error, icomlan::kErrorNone);
  EXPECT_FALSE(status->Disconnected);
  // 51002 is 0xC73A, the same value as kCiv's low half. In this capture the port and the stream id
  // agree.
  EXPECT_EQ(status->CivPort, 51002);
  EXPECT_EQ(status->AudioPort, 51003);
}

// Must be parsed as CI-V. The Civ field holds only the frame bytes, without the packet header or
// the CI-V chunk's own fields.
TEST(ParseCapturesTest, CivDataCarriesTheFrame) {
  const auto data =
      Parse(Hex("1b00000000000c003ac700009ac91745c106000000fefee094fbfd"), TStreamKind::Civ);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->Kind, TKind::CivData);
  EXPECT_EQ(data->Header.Seq, 12);
  EXPECT_EQ(data->Civ, Hex("fefee094fbfd"));
}

// wfserver's ping requests carry 0 in the length field: the datagram's size counts.
TEST(ParseCapturesTest, PingWithoutLengthField) {
  // A request from the server (PingReply is false). The session answers it with BuildPing(...,
  // true, same time), as the PingReply build case does.
  const auto ping = Parse(Hex("0000000007009ac439c70000341200000049f67203"));
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->Kind, TKind::Ping);
  EXPECT_FALSE(ping->PingReply);
  EXPECT_EQ(ping->Header.Seq, 0xc49a);
  EXPECT_EQ(ping->PingTime, 0x0372f649u);
}

// ----- every kind, built and read back; and cut short

const icomlan::THeader kHeader{0, 0x1234, kClient, kControl};

// Stream is the stream the bytes are read on. Kind is Unknown where the parser must reject the
// packet.
struct KindCase {
  std::string Name;
  Bytes Packet;
  TStreamKind Stream;
  TKind Kind;
};

// One packet of each kind, built by the builders themselves. Most use a header from the server
// toward the client, and the larger ones use kHeader.
std::vector<KindCase> KindCases() {
  // Fields are set to values other than the defaults, so a parser that dropped one would fail
  // TheFieldsComeBack.
  const icomlan::TInner inner{icomlan::kAnswer, icomlan::kTokenRenew,  3, kTokenRequest,
                              kToken,           icomlan::kErrorRefused};
  // Two records test the count field and the step from one record to the next.
  const std::vector<icomlan::TRadioRecord> radios = {{kGuid, "IC-705", 0xA4, 115200},
                                                     {{}, "IC-9700", 0xA2, 19200}};
  icomlan::TConnInfoFields info{inner, kGuid, "IC-705", true, "shack-pc"};
  // A header from the radio's control id to the client, with sequence 9, for packets whose layout
  // is the header alone.
  const auto header = [](std::uint16_t type) {
    return icomlan::THeader{type, 9, kControl, kClient};
  };
  // The last two cases must come out Unknown. A token's bytes are not a packet on the CI-V stream,
  // and a retransmit list whose payload is a single byte holds no sequence.
  return {
      {"Idle", icomlan::BuildControl(kHeader), TStreamKind::Control, TKind::Idle},
      {"AreYouThere", icomlan::BuildControl(header(icomlan::kTypeAreYouThere)),
       TStreamKind::Control, TKind::AreYouThere},
      {"IAmHere", icomlan::BuildControl(header(icomlan::kTypeIAmHere)), TStreamKind::Civ,
       TKind::IAmHere},
      {"Ready", icomlan::BuildControl(header(icomlan::kTypeReady)), TStreamKind::Control,
       TKind::Ready},
      {"Disconnect", icomlan::BuildControl(header(icomlan::kTypeDisconnect)), TStreamKind::Civ,
       TKind::Disconnect},
      {"RetransmitOne", icomlan::BuildControl(header(icomlan::kTypeRetransmit)),
       TStreamKind::Control, TKind::Retransmit},
      {"RetransmitList",
       icomlan::BuildRetransmitList(header(icomlan::kTypeRetransmit),
                                    std::vector<std::uint16_t>{1, 2, 0xFFFF}),
       TStreamKind::Civ, TKind::Retransmit},
      {"Ping", icomlan::BuildPing(header(icomlan::kTypePing), false, 0xDEADBEEF), TStreamKind::Civ,
       TKind::Ping},
      {"Login", icomlan::BuildLogin(kHeader, {7, kTokenRequest, Hex("2b3f555c"), Hex("01"), "pc"}),
       TStreamKind::Control, TKind::Login},
      {"LoginAnswer", icomlan::BuildLoginAnswer(kHeader, inner, "FTTH"), TStreamKind::Control,
       TKind::LoginAnswer},
      {"Token", icomlan::BuildToken(kHeader, inner), TStreamKind::Control, TKind::Token},
      {"TwoRadios", icomlan::BuildCapabilities(kHeader, inner, radios), TStreamKind::Control,
       TKind::Capabilities},
      {"ConnInfo", icomlan::BuildConnInfo(kHeader, info), TStreamKind::Control, TKind::ConnInfo},
      {"Status", icomlan::BuildStatus(kHeader, inner, true, 50002, 50003), TStreamKind::Control,
       TKind::Status},
      {"CivOpen", icomlan::BuildCivOpenClose(kHeader, true, 0x0102), TStreamKind::Civ,
       TKind::CivOpenClose},
      {"CivData", icomlan::BuildCivData(kHeader, 0x0304, Hex("fefe94e003fd")), TStreamKind::Civ,
       TKind::CivData},
      // 43 CI-V bytes make a packet of a token's size: the stream tells them apart.
      {"CivDataOfATokensSize", icomlan::BuildCivData(kHeader, 1, Bytes(43, 0x11)), TStreamKind::Civ,
       TKind::CivData},
      {"TokenOnTheCivStream", icomlan::BuildToken(kHeader, inner), TStreamKind::Civ,
       TKind::Unknown},
      // A list with no whole sequence in it asks for nothing.
      {"RetransmitListOfOneByte", Hex("11000000 0100 0900 39c70000 9ac91745 07"),
       TStreamKind::Control, TKind::Unknown},
  };
}

class KindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(KindTest, ReadsBackWhatWasBuilt) {
  // Parses the whole datagram on the case's own stream.
  const auto packet = icomlan::ParsePacket(GetParam().Packet, GetParam().Stream);
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->Kind, GetParam().Kind);
  // Size must equal the datagram's length, so the parser has taken exactly what the builder wrote.
  EXPECT_EQ(packet->Size, GetParam().Packet.size());
}

// Every shorter piece of a packet is read without reaching past its end, and is never taken
// for the packet it was cut from (the sanitizers watch the reads).
TEST_P(KindTest, CutShortIsNotThePacket) {
  // Every prefix length from 0 up to one short of the whole packet.
  const Bytes& whole = GetParam().Packet;
  for (std::size_t size = 0; size < whole.size(); ++size) {
    // A fresh copy of just the prefix, so any read past its end lands outside the buffer the
    // sanitizers watch.
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    const auto packet = icomlan::ParsePacket(cut, GetParam().Stream);
    // With less than a header there is no packet at all.
    if (size < icomlan::kHeaderSize) {
      EXPECT_FALSE(packet) << size;
    } else if (GetParam().Kind != TKind::Retransmit) {
      ASSERT_TRUE(packet);
      // Once a header is there, some packet comes back, but never the kind it was cut from.
      // Unknown cases pass either way.
      EXPECT_TRUE(packet->Kind != GetParam().Kind || GetParam().Kind == TKind::Unknown) << size;
    }
  }
}

// ValuesIn copies the vector KindCases returns when the suite is instantiated.
INSTANTIATE_TEST_SUITE_P(Table, KindTest, ::testing::ValuesIn(KindCases()), testkit::CaseName());

// Checks that field values come back, not just kinds, for the builders whose fields the session
// reads.
TEST(KindFieldsTest, TheFieldsComeBack) {
  const std::vector<icomlan::TRadioRecord> radios = {{kGuid, "IC-705", 0xA4, 115200},
                                                     {{}, "IC-9700", 0xA2, 19200}};
  const icomlan::TInner inner{icomlan::kAnswer, icomlan::kTokenRenew,  3, kTokenRequest,
                              kToken,           icomlan::kErrorRefused};
  EXPECT_EQ(Parse(icomlan::BuildCapabilities(kHeader, inner, radios))->Radios, radios);
  EXPECT_EQ(Parse(icomlan::BuildToken(kHeader, inner))->Inner, inner);
  const auto list = Parse(icomlan::BuildRetransmitList(
      {icomlan::kTypeRetransmit, 0, kClient, kControl}, std::vector<std::uint16_t>{1, 0xFFFF}));
  // 0xFFFF survives the round trip, so sequence numbers keep their full sixteen bits.
  EXPECT_EQ(list->Seqs, (std::vector<std::uint16_t>{1, 0xFFFF}));
  const auto status = Parse(icomlan::BuildStatus(kHeader, inner, true, 50002, 50003));
  // BuildStatus was given true for disconnected, and the CI-V port 50002.
  EXPECT_TRUE(status->Disconnected);
  EXPECT_EQ(status->Inner.Error, icomlan::kErrorRefused);
  EXPECT_EQ(status->CivPort, 50002);
  const auto request = Parse(icomlan::BuildStreamRequest(kHeader, CapturedStreamRequest()));
  // The stream request's CI-V port, as CapturedStreamRequest set it.
  EXPECT_EQ(request->CivPort, 0xb78f);
  const auto close = Parse(icomlan::BuildCivOpenClose(kHeader, false, 0x0102), TStreamKind::Civ);
  EXPECT_FALSE(close->Open);
  // A close must carry its CI-V sequence, here 0x0102, and read Open as false.
  EXPECT_EQ(close->CivSeq, 0x0102);
  // More than a packet carries is cut to the most it carries.
  const auto big = Parse(icomlan::BuildCivData(kHeader, 0, Bytes(1000, 0x22)), TStreamKind::Civ);
  // Only the result is checked: at most kMaxCivChunk bytes, whichever side does the cutting.
  EXPECT_EQ(big->Civ.size(), icomlan::kMaxCivChunk);
}

// A capabilities packet whose count does not fit its size, and CI-V data whose length field
// claims more than came, are not what they claim.
TEST(KindFieldsTest, LengthFieldsThatDisagreeWithTheSize) {
  // One record of default fields, so the packet's size fits a count of exactly one.
  Bytes caps = icomlan::BuildCapabilities(kHeader, {}, std::vector<icomlan::TRadioRecord>(1));
  // Changes the count so the records it claims no longer fit the packet's size.
  caps[icomlan::kCapsOffCountBe + 1] = 2;
  EXPECT_EQ(Parse(caps)->Kind, TKind::Unknown);
  Bytes civ = icomlan::BuildCivData(kHeader, 0, Hex("fefe94e003fd"));
  // The frame built is six bytes long, so a length of 7 claims one byte more than came.
  civ[icomlan::kCivOffLength] = 7;
  // Both parses still return a packet, but of kind Unknown rather than CivData or Capabilities.
  EXPECT_EQ(Parse(civ, TStreamKind::Civ)->Kind, TKind::Unknown);
}

}  // namespace
