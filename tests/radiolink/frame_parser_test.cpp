// The frame parser fed bytes directly: which pieces a line falls into, on both sides.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "radiolink/FrameParser.h"
#include "tests/kit/case_name.h"
#include "tests/kit/hex.h"

namespace {

using radiolink::Bytes;
using radiolink::TDiscard;
using radiolink::TRxPiece;
using radiolink::TRxState;
using testkit::Hex;
using testkit::PrintTo;  // found for the cases declared here
using Kind = TRxPiece::TKind;

// One expected piece of a table case, holding the same three fields Describe prints for each
// TRxPiece; Reason is None for frames and junk.
struct Piece {
  Kind PieceKind;
  TDiscard Reason;
  Bytes Raw;
};

// Shorthands that keep the table rows short: only dropped pieces carry a discard reason.
Piece Frame(const Bytes& raw) {
  return {Kind::Frame, TDiscard::None, raw};
}
Piece Junk(const Bytes& raw) {
  return {Kind::Junk, TDiscard::None, raw};
}
Piece Dropped(TDiscard reason, const Bytes& raw) {
  return {Kind::Discarded, reason, raw};
}

// Joins the parts in order, so a case line can be built from named frames such as kOk.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
// The default filler 11h is none of FEh, FCh and FDh, the bytes the cases show the parser acting
// on, so a run of it is only ever data or junk.
Bytes Repeat(std::size_t n, std::uint8_t b = 0x11) {
  return Bytes(n, b);
}
// Takes the first n bytes; n must not exceed the size of bytes.
Bytes FirstBytes(const Bytes& bytes, std::size_t n) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

// Flattens a piece to one string so a failed comparison shows the whole piece list. kKinds is
// indexed by TKind's numeric value, so its order must follow that enum's order.
std::string Describe(Kind kind, TDiscard reason, const Bytes& raw) {
  static const char* const kKinds[] = {"frame", "dropped", "junk"};
  return std::string(kKinds[static_cast<int>(kind)]) + "/" +
         std::to_string(static_cast<int>(reason)) + ": " + radiolink::HexBytes(raw);
}

struct ParserCase {
  std::string Name;
  // Feeding in several chunks checks that a frame split across feeds comes out the same as one fed
  // whole.
  std::vector<Bytes> Chunks;  // fed one after another; junk is flushed after the last
  std::vector<Piece> Pieces;
  // The state left after the last chunk and the flush; a case ends outside Idle while an FEh or a
  // frame is still open.
  TRxState End = TRxState::Idle;
  // How many FCh jam codes the parser counted, whether they fell inside a frame or among junk.
  std::uint64_t Jams = 0;
  radiolink::TFrameRules Rules = radiolink::kControllerRules;
};

class ParserTable : public testing::TestWithParam<ParserCase> {};

TEST_P(ParserTable, SplitsTheLineIntoPieces) {
  const ParserCase& c = GetParam();
  radiolink::TFrameParser parser(c.Rules);
  std::vector<TRxPiece> pieces;
  Bytes input;
  for (const Bytes& chunk : c.Chunks) {
    parser.Feed(chunk, pieces);
    input.insert(input.end(), chunk.begin(), chunk.end());
  }
  // Junk is held until something ends it, so trailing junk only becomes a piece here; without the
  // flush the byte accounting below would come up short.
  parser.FlushJunk(pieces);

  std::vector<std::string> got;
  std::vector<std::string> expected;
  for (const TRxPiece& piece : pieces) got.push_back(Describe(piece.Kind, piece.Reason, piece.Raw));
  for (const Piece& piece : c.Pieces) {
    expected.push_back(Describe(piece.PieceKind, piece.Reason, piece.Raw));
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(parser.State(), c.End);
  // The frame in progress and InFrame must agree in every end state.
  EXPECT_EQ(parser.FrameInProgress() != nullptr, parser.InFrame());
  EXPECT_EQ(parser.Jams(), c.Jams);

  // Only when the parser ends Idle must the pieces join back into the input exactly; otherwise
  // some bytes, such as an open frame or a lone FEh, are still held inside the parser.
  Bytes accounted;
  for (const TRxPiece& piece : pieces) {
    accounted.insert(accounted.end(), piece.Raw.begin(), piece.Raw.end());
    // A frame's fields say what its bytes say.
    if (piece.Kind == Kind::Frame) {
      // Re-encoding a parsed frame must give back its raw bytes, so no field was misread.
      EXPECT_EQ(radiolink::EncodeFrame(piece.Frame), piece.Raw);
    }
  }
  if (c.End == TRxState::Idle) {
    EXPECT_EQ(accounted, input) << "every byte in one piece";
  }
}

// A short frame to E0h from 5Ch with command FBh and no data; most cases end with it to show the
// parser recovers after what came before.
const Bytes kOk = Hex("FE FE E0 5C FB FD");
// Command 03h with five BCD bytes, least significant pair first: 00 50 19 14 00 reads as 14195000
// Hz.
const Bytes kReport = Hex("FE FE E0 5C 03 00 50 19 14 00 FD");
// The same kind of frame sent the other way, to 5Ch from E0h with command 05h. Under the
// controller rules E0h as a from-address is refused, so this frame is dropped as BadFromAddress.
const Bytes kOwnFrame = Hex("FE FE 5C E0 05 00 50 19 14 00 FD");
// The head of the long frames. The longest kept frame is this head, 257 data bytes and FDh, 263
// bytes in all. At the 258th data byte the frame is dropped with 263 bytes: in the 300-byte frame
// (5 + 294 + 1) that leaves 36 data bytes and FDh, 37 bytes of junk. Without the FDh, 295 data
// bytes leave 37 bytes of junk before kOk's FEh. A refused frame of 300 data bytes is cut at the
// same length, leaving 42 bytes and FDh.
const Bytes kLongHead = Hex("FE FE E0 5C 03");
// A report of 294 data bytes: 300 bytes with its FDh.
const Bytes k300ByteFrame = Cat({kLongHead, Repeat(294), Hex("FD")});

// In JamInData the first FCh ends the open frame and counts, and the two after it are junk that
// still count, so Jams is 3. EndedBeforeTheCommand shows that an FDh coming before any command
// byte drops the frame as EndedEarly.
INSTANTIATE_TEST_SUITE_P(
    Parser, ParserTable,
    testing::Values(
        ParserCase{"OneFrame", {kOk}, {Frame(kOk)}},
        ParserCase{"TwoFramesInOneFeed", {Cat({kReport, kOk})}, {Frame(kReport), Frame(kOk)}},
        ParserCase{"SplitAcrossFeeds",
                   {Hex("FE"), Hex("FE E0 5C 03 00"), Hex("50 19 14 00 FD")},
                   {Frame(kReport)}},
        ParserCase{"JunkBeforeAFrame",
                   {Cat({Hex("00 13 FD E0"), kOk})},
                   {Junk(Hex("00 13 FD E0")), Frame(kOk)}},
        ParserCase{"LoneFeIsJunk", {Cat({Hex("FE 12"), kOk})}, {Junk(Hex("FE 12")), Frame(kOk)}},
        ParserCase{"LoneFeWaitsForTheNext", {Hex("11 FE")}, {Junk(Hex("11"))}, TRxState::Preamble},
        // Extra preamble bytes: the frame keeps the last two.
        ParserCase{"ThreeFe", {Hex("FE FE FE E0 5C FB FD")}, {Junk(Hex("FE")), Frame(kOk)}},
        ParserCase{"FourFe", {Hex("FE FE FE FE E0 5C FB FD")}, {Junk(Hex("FE FE")), Frame(kOk)}},
        ParserCase{"PartialFrameStaysOpen", {Hex("FE FE E0 5C FB")}, {}, TRxState::Data},
        // An FEh after the to-address ends the frame and begins the next.
        ParserCase{"CutInFromAddress",
                   {Cat({Hex("FE FE E0"), kOk})},
                   {Dropped(TDiscard::CutOff, Hex("FE FE E0")), Frame(kOk)}},
        ParserCase{"CutInCommand",
                   {Cat({Hex("FE FE E0 5C"), kOk})},
                   {Dropped(TDiscard::CutOff, Hex("FE FE E0 5C")), Frame(kOk)}},
        ParserCase{"CutInData",
                   {Cat({Hex("FE FE E0 5C 03 00 50"), kOk})},
                   {Dropped(TDiscard::CutOff, Hex("FE FE E0 5C 03 00 50")), Frame(kOk)}},
        // The jam code, in each state.
        ParserCase{
            "JamInIdle", {Cat({Hex("FC"), kOk})}, {Junk(Hex("FC")), Frame(kOk)}, TRxState::Idle, 1},
        ParserCase{"JamInPreamble",
                   {Cat({Hex("FE FC"), kOk})},
                   {Junk(Hex("FE FC")), Frame(kOk)},
                   TRxState::Idle,
                   1},
        ParserCase{"JamInToAddress",
                   {Cat({Hex("FE FE FC"), kOk})},
                   {Dropped(TDiscard::Jam, Hex("FE FE FC")), Frame(kOk)},
                   TRxState::Idle,
                   1},
        ParserCase{"JamInFromAddress",
                   {Cat({Hex("FE FE E0 FC"), kOk})},
                   {Dropped(TDiscard::Jam, Hex("FE FE E0 FC")), Frame(kOk)},
                   TRxState::Idle,
                   1},
        ParserCase{"JamInCommand",
                   {Cat({Hex("FE FE E0 5C FC"), kOk})},
                   {Dropped(TDiscard::Jam, Hex("FE FE E0 5C FC")), Frame(kOk)},
                   TRxState::Idle,
                   1},
        ParserCase{
            "JamInData",
            {Cat({Hex("FE FE E0 5C 03 00 FC FC FC"), kOk})},
            {Dropped(TDiscard::Jam, Hex("FE FE E0 5C 03 00 FC")), Junk(Hex("FC FC")), Frame(kOk)},
            TRxState::Idle,
            3},
        ParserCase{"JamInARefusedFrame",
                   {Cat({Hex("FE FE E0 E0 05 FC"), kOk})},
                   {Dropped(TDiscard::BadFromAddress, Hex("FE FE E0 E0 05 FC")), Frame(kOk)},
                   TRxState::Idle,
                   1},
        // 257 data bytes fill the record; one more drops the frame whole, the rest of it up
        // to its FDh is junk.
        ParserCase{"FullRecord",
                   {Cat({kLongHead, Repeat(257), Hex("FD")})},
                   {Frame(Cat({kLongHead, Repeat(257), Hex("FD")}))}},
        ParserCase{
            "FrameOf300BytesThenOk",
            {Cat({k300ByteFrame, kOk})},
            {Dropped(TDiscard::TooLong, FirstBytes(k300ByteFrame, radiolink::kMaxFrameBytes)),
             Junk(Cat({Repeat(36), Hex("FD")})), Frame(kOk)}},
        ParserCase{"FrameOf300BytesWithoutEndThenOk",
                   {Cat({kLongHead, Repeat(295), kOk})},
                   {Dropped(TDiscard::TooLong, Cat({kLongHead, Repeat(258)})), Junk(Repeat(37)),
                    Frame(kOk)}},
        ParserCase{"JamAfterTooLong",
                   {Cat({kLongHead, Repeat(260), Hex("FC"), kOk})},
                   {Dropped(TDiscard::TooLong, Cat({kLongHead, Repeat(258)})),
                    Junk(Hex("11 11 FC")), Frame(kOk)},
                   TRxState::Idle,
                   1},
        ParserCase{"TooLongStillOnTheLine",
                   {Cat({kLongHead, Repeat(260)})},
                   {Dropped(TDiscard::TooLong, Cat({kLongHead, Repeat(258)})), Junk(Hex("11 11"))},
                   TRxState::Skip},
        // The acceptance rules: a refused frame is dropped whole, up to its FDh.
        ParserCase{"OwnFrameEchoedToTheController",
                   {Cat({kOwnFrame, kOk})},
                   {Dropped(TDiscard::BadFromAddress, kOwnFrame), Frame(kOk)}},
        ParserCase{"OwnFrameReachesARadio",
                   {kOwnFrame},
                   {Frame(kOwnFrame)},
                   TRxState::Idle,
                   0,
                   radiolink::kRadioRules},
        ParserCase{"ToAddressAboveEFh",
                   {Cat({Hex("FE FE F0 5C FB FD"), kOk})},
                   {Dropped(TDiscard::BadToAddress, Hex("FE FE F0 5C FB FD")), Frame(kOk)}},
        ParserCase{"CommandBeyond1FhForTheController",
                   {Hex("FE FE E0 5C 25 00 FD")},
                   {Dropped(TDiscard::BadCommand, Hex("FE FE E0 5C 25 00 FD"))}},
        ParserCase{"CommandBeyond1FhForARadio",
                   {Hex("FE FE 5C E0 25 00 FD")},
                   {Frame(Hex("FE FE 5C E0 25 00 FD"))},
                   TRxState::Idle,
                   0,
                   radiolink::kRadioRules},
        ParserCase{"RefusedFrameLongerThanAnyFrame",
                   {Cat({Hex("FE FE E0 E0 03"), Repeat(300), Hex("FD")})},
                   {Dropped(TDiscard::BadFromAddress, Cat({Hex("FE FE E0 E0 03"), Repeat(258)})),
                    Junk(Cat({Repeat(42), Hex("FD")}))}},
        ParserCase{"EndedBeforeTheCommand",
                   {Hex("FE FE FD FE FE 5C FD FE FE 5C E0 FD")},
                   {Dropped(TDiscard::EndedEarly, Hex("FE FE FD")),
                    Dropped(TDiscard::EndedEarly, Hex("FE FE 5C FD")),
                    Dropped(TDiscard::EndedEarly, Hex("FE FE 5C E0 FD"))},
                   TRxState::Idle,
                   0,
                   radiolink::kRadioRules}),
    testkit::CaseName());

// The three-FEh preamble gives up its first FEh as junk, so the frame is the second piece.
TEST(Parser, FramesCarryTheirFields) {
  radiolink::TFrameParser parser(radiolink::kControllerRules);
  std::vector<TRxPiece> pieces;
  parser.Feed(Hex("FE FE FE E0 5C 04 01 02 FD"), pieces);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[1].Frame, radiolink::MakeFrame(0xE0, 0x5C, 0x04, Hex("01 02")));
  // A dropped frame keeps what was read of it: the echo of our own frame names its sender.
  pieces.clear();
  // The parser was left Idle by the last feed, so this frame is read from its start.
  parser.Feed(kOwnFrame, pieces);
  ASSERT_EQ(pieces.size(), 1u);
  // A dropped piece keeps the fields read before it was refused, so the sender of an echoed frame
  // can still be told.
  EXPECT_EQ(pieces[0].Frame.ToAddr, 0x5C);
  EXPECT_EQ(pieces[0].Frame.FromAddr, radiolink::kControllerAddr);
}

// DropFrameInProgress turns a frame that has begun but not ended into a Stale piece and sends the
// parser back to Idle.
TEST(Parser, DropsAStalledFrameOnRequest) {
  radiolink::TFrameParser parser(radiolink::kControllerRules);
  std::vector<TRxPiece> pieces;
  parser.Feed(Hex("FE FE E0 5C 03 00"), pieces);
  ASSERT_TRUE(parser.InFrame());
  parser.DropFrameInProgress(pieces);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].Reason, TDiscard::Stale);
  EXPECT_EQ(pieces[0].Raw, Hex("FE FE E0 5C 03 00"));
  EXPECT_EQ(parser.State(), TRxState::Idle);
  // Nothing else to drop: a lone FEh between frames stays, it may begin the next one.
  pieces.clear();
  parser.Feed(Hex("FE"), pieces);
  // A lone FEh is not yet a frame, so there is nothing to drop; it stays and becomes the first
  // preamble byte of the frame that follows, with no junk piece for it.
  parser.DropFrameInProgress(pieces);
  parser.Feed(Hex("FE E0 5C FB FD"), pieces);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].Raw, kOk);
}

}  // namespace
