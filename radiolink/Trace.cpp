/*
 * Turns the link's traffic into trace lines, each stamped with the milliseconds since the trace's
 * Open. A completed frame from our radio is described as OK, NG, a report, or ignored when
 * addressed to the controller, and as a broadcast when addressed to all. Frames from any other
 * sender, or to other addresses, count as another station. A discarded piece gets its reason, or
 * "echo" for the controller's own frame. Junk is split into byte runs, with each jam code on a
 * line of its own. Every report describer checks that the report is whole first and otherwise says
 * "malformed report".
 */
#include "radiolink/Trace.h"

#include <algorithm>
#include <ostream>

#include "radiolink/Modes.h"
#include "radiolink/Notation.h"
#include "radiolink/RigModels.h"

namespace radiolink {
namespace {

constexpr const char* kMalformedReport = "malformed report";

std::string DescribeFrequency(const TRigFrame& frame) {
  // The frequency form is looked up by the sender's address, since the number of BCD bytes depends
  // on the radio.
  if (!IsWholeFrequencyReport(frame, FrequencyFormAt(frame.FromAddr))) return kMalformedReport;
  return "frequency " + std::to_string(DecodeFrequencyData(frame)) + " Hz";
}

std::string DescribeMode(const TRigFrame& frame) {
  if (!IsWholeModeReport(frame)) return kMalformedReport;
  std::string text = "mode " + ModeText(frame.Data[0], false);
  // A second data byte is the filter that follows the mode.
  if (frame.DataLen == 2) text += " filter " + std::to_string(frame.Data[1]);
  return text;
}

// 1A 06 [<on> [<filter>]], 1A 04 on the IC-7200.
bool IsDataModeReport(const TRigFrame& frame) {
  // Only the subcommand is checked here. Whether the report is whole is checked in
  // DescribeDataMode, so a short one is shown as malformed rather than ignored.
  return frame.Cmd == kCmdExtended && frame.DataLen >= 1 &&
         (frame.Data[0] == kSubDataMode || frame.Data[0] == kSubDataModeIc7200);
}

// 19 00 <address>: the radio's answer to the transceiver-ID request.
bool IsTransceiverIdReport(const TRigFrame& frame) {
  return frame.Cmd == kCmdTransceiverId && frame.DataLen >= 2 && frame.Data[0] == kSubTransceiverId;
}

std::string DescribeDataMode(const TRigFrame& frame) {
  if (!IsWholeDataModeReportOfAnyForm(frame)) return kMalformedReport;
  // Data[1] is read only after the wholeness check has passed.
  std::string text = std::string("data mode ") + (frame.Data[1] == kDataOn ? "on" : "off");
  if (frame.DataLen >= 3) text += " filter " + std::to_string(frame.Data[2]);
  return text;
}

// What a frame reports, or empty for a frame that reports nothing the run reads.
std::string DescribeReport(const TRigFrame& frame) {
  switch (frame.Cmd) {
    case kCmdTransceiveFreq:
    case kCmdReadFreq:
    // Set frames pass through the same checks and are described like reports.
    case kCmdSetFreq:
      return DescribeFrequency(frame);
    case kCmdTransceiveMode:
    case kCmdReadMode:
    case kCmdSetMode:
      return DescribeMode(frame);
    default:
      if (IsDataModeReport(frame)) return DescribeDataMode(frame);
      if (IsTransceiverIdReport(frame)) {
        return "transceiver ID " + DollarHex(frame.Data[1]);
      }
      break;
  }
  return {};
}

std::string DescribeAnswer(const TRigFrame& frame) {
  if (frame.Cmd == kOk) return "OK";
  if (frame.Cmd == kNg) return "NG";
  const std::string report = DescribeReport(frame);
  return report.empty() ? "ignored" : report;
}

std::string DescribeFrame(const TRigFrame& frame, std::uint8_t radio_addr) {
  // The sender is checked first. A frame from our radio addressed to neither the controller nor
  // the broadcast address also counts as another station.
  if (frame.FromAddr != radio_addr) return "other station";
  if (frame.ToAddr == kControllerAddr) return DescribeAnswer(frame);
  if (frame.ToAddr != kBroadcastAddr) return "other station";
  const std::string report = DescribeReport(frame);
  return report.empty() ? "broadcast" : "broadcast " + report;
}

const char* DiscardReason(TDiscard reason) {
  switch (reason) {
    case TDiscard::CutOff:
    // A stale frame is shown the same way as one cut off.
    case TDiscard::Stale:
      return "discarded (cut off)";
    case TDiscard::Jam:
      return "discarded (jam)";
    case TDiscard::TooLong:
      return "discarded (too long)";
    case TDiscard::None:
    case TDiscard::BadToAddress:
    case TDiscard::BadFromAddress:
    case TDiscard::BadCommand:
    case TDiscard::EndedEarly:
      break;
  }
  // Every remaining reason, including a value outside the listed ones, is shown as not accepted.
  return "discarded (not accepted)";
}

std::string DescribeDiscarded(const TRxPiece& piece) {
  // The controller's own frame, which a bus echoes back to it.
  if (piece.Reason == TDiscard::BadFromAddress && piece.Frame.FromAddr == kControllerAddr) {
    return "echo";
  }
  return DiscardReason(piece.Reason);
}

// Junk as lines: runs of bytes, and each jam code on a line of its own.
std::vector<std::string> DescribeJunk(const Bytes& junk) {
  std::vector<std::string> lines;
  auto run = junk.begin();
  while (run != junk.end()) {
    // Example: junk bytes a, b, a jam code, then c give three lines: "junk a b", the jam code
    // followed by "jam", and "junk c".
    if (*run == kJam) {
      lines.push_back(HexBytes(std::span(&*run, 1)) + " jam");
      ++run;
      continue;
    }
    // A run ends at the next jam code or at the end of the junk, so it is never empty.
    const auto end = std::find(run, junk.end(), kJam);
    lines.push_back("junk " + HexBytes(std::span(&*run, static_cast<std::size_t>(end - run))));
    run = end;
  }
  return lines;
}

}  // namespace

std::vector<std::string> DescribeReceived(const TRxPiece& piece, std::uint8_t radio_addr,
                                          bool broken_report) {
  switch (piece.Kind) {
    case TRxPiece::TKind::Frame:
      return {HexBytes(piece.Raw) + " " +
              (broken_report ? kMalformedReport : DescribeFrame(piece.Frame, radio_addr))};
    case TRxPiece::TKind::Discarded:
      return {HexBytes(piece.Raw) + " " + DescribeDiscarded(piece)};
    case TRxPiece::TKind::Junk:
      // Junk is the only kind that can yield several lines.
      break;
  }
  return DescribeJunk(piece.Raw);
}

void TTrace::Open(const std::string& port, std::int32_t baudrate, bool opened) {
  // The clock restarts at each Open, so times in the trace count from the latest open.
  start_ = Clock::now();
  Line("open " + port + " @" + std::to_string(baudrate) + " Bd" + (opened ? "" : " failed"));
}

void TTrace::Rate(std::int32_t baudrate) {
  Line("rate " + std::to_string(baudrate) + " Bd");
}

void TTrace::Sent(std::span<const std::uint8_t> bytes) {
  Line("tx " + HexBytes(bytes));
}

void TTrace::Received(const TRxPiece& piece, std::uint8_t radio_addr, bool broken_report) {
  for (const std::string& text : DescribeReceived(piece, radio_addr, broken_report)) {
    Line("rx " + text);
  }
}

void TTrace::Close() {
  Line("close");
}

void TTrace::Line(const std::string& text) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_);
  // std::endl flushes the stream, so each line is written out as it happens.
  out_ << '+' << ms.count() << " ms " << text << std::endl;
}

}  // namespace radiolink
