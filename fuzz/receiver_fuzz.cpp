// The reply receiver and the frame parser under it, fed arbitrary bytes cut into arbitrary
// receive events.
//
// Input: a series of receive events, each a length byte followed by that many bytes (the
// last event takes what is left). Between events, where the sender and the answer waits
// look at the receiver, its state must be consistent; at the end, whatever came before,
// valid replies from the radio must be understood at once. The parser, with either
// side's rules, accounts for every byte in exactly one piece.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>
#include <vector>

#include "fuzz/Require.h"
#include "radiolink/FrameParser.h"
#include "radiolink/SerIo.h"

namespace {

using fuzz::Require;
constexpr std::uint8_t kRadio = 0x5C;
// Twelve digits: the most a report (six bytes) carries.
constexpr std::int64_t kHighestDecoded = 999'999'999'999;

bool InsideFrame(radiolink::TRxState state) {
  return state != radiolink::TRxState::Idle && state != radiolink::TRxState::Preamble;
}

// The events of the input, in order.
std::vector<std::span<const std::uint8_t>> Events(std::span<const std::uint8_t> input) {
  std::vector<std::span<const std::uint8_t>> events;
  std::size_t at = 0;
  while (at < input.size()) {
    const std::size_t length = std::min<std::size_t>(input[at], input.size() - at - 1);
    events.push_back(input.subspan(at + 1, length));
    at += 1 + length;
  }
  return events;
}

struct Observed {
  bool ok = false;
  bool ng = false;
};

void CheckBetweenEvents(const radiolink::TSerIo& link, Observed& seen) {
  Require(InsideFrame(link.RxState()) == (link.RxFrame() != nullptr),
          "a frame is held exactly while the parser is inside one");
  if (const radiolink::TRigFrame* frame = link.RxFrame()) {
    Require(frame->DataLen >= 0 && frame->DataLen <= radiolink::kFrameDataSize,
            "the frame being received never holds more than 257 data bytes");
  }
  Require(link.RigFreq() >= 0 && link.RigFreq() <= kHighestDecoded,
          "a reported frequency lies in 0..999999999999 Hz");
  // Only the sender clears the answer flags.
  Require(!seen.ok || link.OkReceived(), "an OK once received stays received");
  Require(!seen.ng || link.NgReceived(), "an NG once received stays received");
  seen = {link.OkReceived(), link.NgReceived()};
}

void Feed(radiolink::TSerIo& link, std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) link.ConsumeRxByte(b);
}

// A frequency the replies report, taken from the input so that it varies.
// Ten digits, which the radio's five bytes carry, every one of them in use.
std::int64_t ReportedFrequency(std::span<const std::uint8_t> input) {
  constexpr std::uint64_t kTenDigits = 10'000'000'000;
  std::uint64_t hash = 14695981039346656037u;
  for (std::uint8_t b : input) hash = (hash ^ b) * 1099511628211u;
  return static_cast<std::int64_t>(hash % kTenDigits);
}

void CheckRepliesAfterAnyJunk(radiolink::TSerIo& link, std::int64_t hz) {
  // No frame end first: the preamble of a reply ends whatever came before.
  std::vector<std::uint8_t> replies;
  const auto bcd = radiolink::EncodeBcdFreq(hz, radiolink::kFreqBytes);
  const auto append_frame = [&](std::uint8_t cmd, std::span<const std::uint8_t> data) {
    const radiolink::Bytes frame =
        radiolink::EncodeFrame(radiolink::kControllerAddr, kRadio, cmd, data);
    replies.insert(replies.end(), frame.begin(), frame.end());
  };
  const std::uint8_t mode[] = {radiolink::kModeCw, radiolink::kFilterNarrow};
  append_frame(radiolink::kCmdReadFreq, bcd);
  append_frame(radiolink::kCmdReadMode, mode);
  append_frame(radiolink::kOk, {});
  append_frame(radiolink::kNg, {});
  Feed(link, replies);

  Require(link.RxState() == radiolink::TRxState::Idle && link.RxFrame() == nullptr,
          "after a reply the receiver is idle");
  Require(link.RigFreq() == hz, "a frequency report after any junk is understood");
  Require(link.RigMode() == radiolink::kModeCw && link.RigFilter() == radiolink::kFilterNarrow,
          "a mode report after any junk is understood");
  Require(link.OkReceived() && link.NgReceived(), "OK and NG after any junk are understood");
}

void CheckPieces(const std::vector<radiolink::TRxPiece>& pieces, radiolink::TFrameRules rules) {
  for (const radiolink::TRxPiece& piece : pieces) {
    if (piece.Kind == radiolink::TRxPiece::TKind::Junk) continue;
    Require(piece.Raw.size() <= static_cast<std::size_t>(radiolink::kMaxFrameBytes),
            "a frame or dropped frame is never longer than the longest frame");
    if (piece.Kind != radiolink::TRxPiece::TKind::Frame) continue;
    const radiolink::TRigFrame& frame = piece.Frame;
    Require(radiolink::EncodeFrame(frame) == piece.Raw, "a frame's fields say what its bytes say");
    Require(rules.AcceptsToAddr(frame.ToAddr) && rules.AcceptsFromAddr(frame.FromAddr) &&
                rules.AcceptsCmd(frame.Cmd),
            "a frame keeps to the rules");
  }
}

// Every byte ends up in exactly one piece, in order, once the parser has let go of what it
// holds (a byte that is not FEh ends a lone FEh).
void CheckAccounting(std::span<const std::uint8_t> input, radiolink::TFrameRules rules) {
  radiolink::TFrameParser parser(rules);
  std::vector<radiolink::TRxPiece> pieces;
  for (const auto event : Events(input)) {
    parser.Feed(event, pieces);
    parser.FlushJunk(pieces);
  }
  std::vector<std::uint8_t> fed;
  for (const auto event : Events(input)) fed.insert(fed.end(), event.begin(), event.end());
  parser.DropFrameInProgress(pieces);
  parser.Feed(std::uint8_t{0x00}, pieces);
  fed.push_back(0x00);
  parser.FlushJunk(pieces);
  CheckPieces(pieces, rules);
  std::vector<std::uint8_t> accounted;
  for (const radiolink::TRxPiece& piece : pieces) {
    accounted.insert(accounted.end(), piece.Raw.begin(), piece.Raw.end());
  }
  Require(accounted == fed, "every byte fed is in exactly one piece, in order");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  std::ostringstream receive_events;
  radiolink::TSerIo link(1, kRadio, 9600, receive_events);  // never opened: bytes are fed directly
  Observed seen;
  for (const auto event : Events(input)) {
    Feed(link, event);
    CheckBetweenEvents(link, seen);
  }
  CheckRepliesAfterAnyJunk(link, ReportedFrequency(input));
  CheckAccounting(input, radiolink::kControllerRules);
  CheckAccounting(input, radiolink::kRadioRules);
  return 0;
}
