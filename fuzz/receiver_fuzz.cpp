// The reply receiver fed arbitrary bytes, cut into arbitrary receive events.
//
// Input: a series of receive events, each a length byte followed by that many bytes (the
// last event takes what is left). Between events, where the sender and the answer waits
// look at the receiver, its state must be consistent; at the end, whatever came before,
// a frame end followed by valid replies from the radio must be understood.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/Require.h"
#include "radiolink/SerIo.h"

namespace {

using fuzz::Require;
constexpr std::uint8_t kRadio = 0x5C;
constexpr std::int32_t kHighestDecoded = 1'999'999'999;

bool InsideFrame(civ::TRxState state) {
  return state != civ::TRxState::Idle && state != civ::TRxState::Preamble;
}

struct Observed {
  bool ok = false;
  bool ng = false;
};

void CheckBetweenEvents(const civ::TSerIo& link, Observed& seen) {
  Require(InsideFrame(link.RxState()) == (link.RxFrame() != nullptr),
          "a frame is held exactly while the parser is inside one");
  if (const civ::TRigFrame* frame = link.RxFrame()) {
    Require(frame->DataLen >= 0 && frame->DataLen <= civ::kFrameDataSize,
            "the frame being received never holds more than 257 data bytes");
    Require(frame->Next == nullptr, "the frame being received is not linked into the queue");
  }
  Require(link.RigFreq() >= 0 && link.RigFreq() <= kHighestDecoded,
          "a reported frequency lies in 0..1999999999 Hz");
  // Only the sender clears the answer flags.
  Require(!seen.ok || link.OkReceived(), "an OK once received stays received");
  Require(!seen.ng || link.NgReceived(), "an NG once received stays received");
  seen = {link.OkReceived(), link.NgReceived()};
}

void Feed(civ::TSerIo& link, std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) link.ConsumeRxByte(b);
}

// A frequency the replies report, taken from the input so that it varies.
std::int32_t ReportedFrequency(std::span<const std::uint8_t> input) {
  std::uint32_t hash = 2166136261u;
  for (std::uint8_t b : input) hash = (hash ^ b) * 16777619u;
  return static_cast<std::int32_t>(hash % (kHighestDecoded + 1u));
}

void CheckRepliesAfterAnyJunk(civ::TSerIo& link, std::int32_t hz) {
  // FDh leaves every parser state for Idle: it ends a frame or resets the parser.
  std::vector<std::uint8_t> replies{civ::kEndOfMessage};
  const auto bcd = civ::EncodeBcdFreq(hz);
  const std::uint8_t head[] = {civ::kPreamble, civ::kPreamble, civ::kControllerAddr, kRadio};
  const auto append_frame = [&](std::uint8_t cmd, std::span<const std::uint8_t> data) {
    replies.insert(replies.end(), std::begin(head), std::end(head));
    replies.push_back(cmd);
    replies.insert(replies.end(), data.begin(), data.end());
    replies.push_back(civ::kEndOfMessage);
  };
  const std::uint8_t mode[] = {civ::kModeCw, civ::kFilterNarrow};
  append_frame(civ::kCmdReadFreq, bcd);
  append_frame(civ::kCmdReadMode, mode);
  append_frame(civ::kOk, {});
  append_frame(civ::kNg, {});
  Feed(link, replies);

  Require(link.RxState() == civ::TRxState::Idle && link.RxFrame() == nullptr,
          "after a frame end the receiver is idle");
  Require(link.RigFreq() == hz, "a frequency report after a frame end is understood");
  Require(link.RigMode() == civ::kModeCw && link.RigFilter() == civ::kFilterNarrow,
          "a mode report after a frame end is understood");
  Require(link.OkReceived() && link.NgReceived(), "OK and NG after a frame end are understood");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  civ::TSerIo link(1, kRadio, 9600);  // never opened: bytes are fed directly
  Observed seen;
  std::size_t at = 0;
  while (at < input.size()) {
    const std::size_t length = std::min<std::size_t>(input[at], input.size() - at - 1);
    Feed(link, input.subspan(at + 1, length));
    CheckBetweenEvents(link, seen);
    at += 1 + length;
  }
  CheckRepliesAfterAnyJunk(link, ReportedFrequency(input));
  return 0;
}
