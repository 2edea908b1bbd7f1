/*
 * Drives a TStreamLine as an RFC 2217 client. Start resets the per-connection state, has the
 * Negotiator agree on COM-PORT-OPTION, then queues the port settings and waits for their
 * acknowledgements. Commands collect in pending_, and the acknowledgements they expect collect in
 * awaited_. SendQueued writes the commands in one Send. Decode, called from ReadOnce, passes each
 * Telnet event to Handle, which removes matched entries and records refusals in refused_.
 * ReadUntil alternates Housekeeping and ReadOnce until a condition holds, and Housekeeping expires
 * the acknowledgements that are only noted.
 */
#include "net/Rfc2217Line.h"

#include <algorithm>
#include <array>
#include <utility>

namespace net {
namespace {

using radiolink::TLineStatus;
using telnet::Event;
namespace comport = telnet::comport;

// Options we use when asked, and those we let the server use; the first ones we ask for.
const std::vector<std::uint8_t> kOursAgreed = {telnet::kOptionComPort, telnet::kOptionBinary,
                                               telnet::kOptionSuppressGoAhead};
// COM-PORT-OPTION is absent here: it is agreed only on our side, the side that sends the port
// commands.
const std::vector<std::uint8_t> kTheirsAgreed = {telnet::kOptionBinary,
                                                 telnet::kOptionSuppressGoAhead};
constexpr std::uint8_t kOursAsked[] = {telnet::kOptionComPort, telnet::kOptionBinary};
constexpr std::uint8_t kTheirsAsked[] = {telnet::kOptionBinary};

// True only for a COM-PORT-OPTION subnegotiation whose first byte is at or above kServerOffset,
// that is, a server's reply; an empty payload is rejected before it is indexed.
bool IsComPortReply(const Event& event) {
  return event.What == Event::Kind::Subnegotiation && event.Option == telnet::kOptionComPort &&
         !event.Payload.empty() && event.Payload[0] >= comport::kServerOffset;
}

// Wraps one value byte in a span so that comport::Describe can render the one-byte values that
// Awaited keeps.
std::string Describe(std::uint8_t command, std::uint8_t value) {
  const std::uint8_t one[] = {value};
  return comport::Describe(command, one);
}

}  // namespace

// rate_ starts as the settings' rate, so Rate() answers before the open; the negotiator is rebuilt
// on each Start.
TRfc2217Line::TRfc2217Line(const platform::net::NetService& service, THostPort address,
                           std::string name, radiolink::TLineSettings settings)
    : TStreamLine(service, std::move(address), std::move(name), settings),
      rate_(settings.Rate),
      negotiator_(kOursAgreed, kTheirsAgreed) {}

// ----- Open

bool TRfc2217Line::Start() {
  // Each open starts from a fresh decoder and negotiator and emptied queues, so nothing agreed or
  // awaited on an earlier connection carries over.
  decoder_ = {};
  negotiator_ = telnet::Negotiator(kOursAgreed, kTheirsAgreed);
  awaited_.clear();
  pending_.clear();
  refused_.reset();
  purge_acknowledged_ = false;
  dropping_ = false;
  // Short-circuits, so the port is set up only after COM-PORT-OPTION was agreed.
  return NegotiateOptions() && SetUpPort();
}

bool TRfc2217Line::NegotiateOptions() {
  // One deadline covers both sending the opening and waiting for the answer.
  const auto deadline = Clock::now() + kNegotiationWait;
  if (Send(negotiator_.Opening(kOursAsked, kTheirsAsked), deadline) != TLineStatus::Ok) {
    return false;
  }
  // Stops once COM-PORT-OPTION is settled, agreed or refused; Handle answers the other options
  // meanwhile.
  const TLineStatus agreed =
      ReadUntil(deadline, [this] { return !negotiator_.OursPending(telnet::kOptionComPort); });
  // ReadUntil's own timeout records no error text, so it is recorded here; a Lost read has already
  // set one.
  if (agreed == TLineStatus::TimedOut) {
    Fail(TLineStatus::TimedOut, NetText(platform::net::kTimedOut));
  }
  if (agreed != TLineStatus::Ok) return false;
  // Reached when the server answered but refused, so the option is settled yet off.
  if (!negotiator_.OursOn(telnet::kOptionComPort)) {
    FailProtocol("The server at " + FormatHostPort(Address()) +
                 " does not offer control of its serial port (RFC 2217)");
    return false;
  }
  return true;
}

bool TRfc2217Line::SetUpPort() {
  // A negative rate is sent as 0. asked_rate_ keeps the value for Acknowledged to compare against.
  asked_rate_ = static_cast<std::uint32_t>(std::max(rate_, 0));
  // All eight commands go out in one write. The first five are Required, and the open waits only
  // for those.
  QueueCommand(comport::kSetBaudRate, comport::BaudRateValue(asked_rate_), TAck::Required);
  QueueCommand(comport::kSetDataSize, comport::kDataSize8, TAck::Required);
  QueueCommand(comport::kSetParity, comport::kParityNone, TAck::Required);
  QueueCommand(comport::kSetStopSize, comport::kStopSizeOne, TAck::Required);
  QueueCommand(comport::kSetControl, comport::kControlNoFlowControl, TAck::Required);
  // DTR and RTS also use SET-CONTROL. Matches tells their replies apart by control group, so the
  // flow-control reply cannot satisfy these entries.
  QueueCommand(comport::kSetControl,
               Settings().RaiseDtr ? comport::kControlDtrOn : comport::kControlDtrOff, TAck::Noted);
  QueueCommand(comport::kSetControl,
               Settings().RaiseRts ? comport::kControlRtsOn : comport::kControlRtsOff, TAck::Noted);
  QueueCommand(comport::kPurgeData, comport::kPurgeBoth, TAck::Noted);
  if (SendQueued() != TLineStatus::Ok) return false;
  // Send has already set the error on failure; AwaitRequiredAcks sets its own on a timeout or a
  // refusal.
  if (AwaitRequiredAcks() != TLineStatus::Ok) return false;
  // The purge's acknowledgement follows the settings' at once from a server that sends
  // one; what came before it is stale.
  const auto purge_due = Clock::now() + kControlLineAckWait;
  // Only Lost ends the open. On a timeout purge_acknowledged_ stays false, so later Purges neither
  // wait for an acknowledgement nor drop data.
  if (ReadUntil(purge_due, [this] { return purge_acknowledged_; }) == TLineStatus::Lost) {
    return false;
  }
  NoteOptions();
  return true;
}

void TRfc2217Line::NoteOptions() {
  const bool ours = negotiator_.OursOn(telnet::kOptionBinary);
  const bool theirs = negotiator_.TheirsOn(telnet::kOptionBinary);
  if (ours && theirs) {
    Note("RFC 2217: port control and BINARY both ways agreed");
  } else {
    // For example, with our BINARY on and the server's off, the text reads "refused from the
    // server".
    Note(std::string("RFC 2217: port control agreed; BINARY refused ") +
         (ours     ? "from the server"
          : theirs ? "to the server"
                   : "both ways") +
         ": a CR travels as CR NUL");
  }
}

// ----- Rate and purge

TLineStatus TRfc2217Line::SetRate(std::int32_t rate) {
  // On a closed line only rate_ changes, and SetUpPort sends it at the next open.
  if (!IsOpen()) {
    rate_ = rate;
    return TLineStatus::Ok;
  }
  // Only the rate is sent; the other settings stay as the open left them.
  asked_rate_ = static_cast<std::uint32_t>(std::max(rate, 0));
  QueueCommand(comport::kSetBaudRate, comport::BaudRateValue(asked_rate_), TAck::Required);
  const TLineStatus sent = SendQueued();
  return sent == TLineStatus::Ok ? AwaitRequiredAcks() : sent;
}

void TRfc2217Line::Purge() {
  // The base call first drains what the socket holds now, along with the kept bytes.
  TStreamLine::Purge();
  if (!IsOpen()) return;
  // A server that did not acknowledge the purge at the open is not waited for.
  QueueCommand(comport::kPurgeData, comport::kPurgeBoth,
               purge_acknowledged_ ? TAck::Noted : TAck::None);
  // dropping_ is set only once the command has been sent, and only for a server known to
  // acknowledge purges. Decode clears it at the acknowledgement, and Housekeeping clears it when
  // the noted wait runs out.
  if (SendQueued() == TLineStatus::Ok) dropping_ = purge_acknowledged_;
}

// ----- Commands and their acknowledgements

void TRfc2217Line::QueueCommand(std::uint8_t command, std::span<const std::uint8_t> value,
                                TAck ack) {
  const telnet::Bytes bytes = telnet::ComPortCommand(command, value);
  // Only the bytes are queued; nothing goes out until SendQueued.
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  if (ack == TAck::None) return;
  Awaited awaited;
  awaited.Command = command;
  // A multi-byte value such as the baud rate is kept as 0; its reply is compared through
  // asked_rate_ instead.
  awaited.Asked = value.size() == 1 ? value[0] : 0;
  awaited.Required = ack == TAck::Required;
  // Due matters only to noted entries; required ones are held to AwaitRequiredAcks' own deadline.
  awaited.Due = Clock::now() + kControlLineAckWait;
  awaited_.push_back(awaited);
}

void TRfc2217Line::QueueCommand(std::uint8_t command, std::uint8_t value, TAck ack) {
  const std::uint8_t one[] = {value};
  QueueCommand(command, one, ack);
}

TLineStatus TRfc2217Line::SendQueued() {
  // The exchange empties pending_ before the send, so a failed batch is not sent again with the
  // next one.
  const telnet::Bytes bytes = std::exchange(pending_, {});
  return Send(bytes, Clock::now() + kNegotiationWait);
}

TLineStatus TRfc2217Line::AwaitRequiredAcks() {
  // Cleared first, so only refusals from this round fail it.
  refused_.reset();
  // Ends when no required entry remains, even while noted ones are still outstanding.
  const TLineStatus status = ReadUntil(Clock::now() + kNegotiationWait, [this] {
    return std::none_of(awaited_.begin(), awaited_.end(),
                        [](const Awaited& awaited) { return awaited.Required; });
  });
  if (status == TLineStatus::TimedOut) {
    // Drops the unanswered required entries, so a late reply is skipped and later rounds do not
    // wait on them.
    std::erase_if(awaited_, [](const Awaited& awaited) { return awaited.Required; });
    return Fail(TLineStatus::TimedOut, NetText(platform::net::kTimedOut));
  }
  if (status != TLineStatus::Ok) return status;
  // A refusal is reported only after every required entry was answered, since the predicate
  // ignores refused_.
  if (refused_) return FailProtocol(*refused_);
  return TLineStatus::Ok;
}

bool TRfc2217Line::Matches(const Awaited& awaited, std::uint8_t command,
                           std::span<const std::uint8_t> value) const {
  if (awaited.Command != command) return false;
  // SET-CONTROL carries flow control, DTR and RTS alike, so it also matches on the control group
  // of the value.
  if (command != comport::kSetControl) return true;
  return value.size() == 1 &&
         comport::ControlGroupOf(value[0]) == comport::ControlGroupOf(awaited.Asked);
}

bool TRfc2217Line::Acknowledged(std::uint8_t command, std::span<const std::uint8_t> value) {
  // Takes the first match, so entries for the same command or group are answered in the order they
  // were queued.
  const auto found = std::find_if(awaited_.begin(), awaited_.end(), [&](const Awaited& awaited) {
    return Matches(awaited, command, value);
  });
  // Notifications, and answers to what we no longer wait for, are skipped.
  if (found == awaited_.end()) return false;
  // Copied before the erase, which invalidates found.
  const Awaited awaited = *found;
  awaited_.erase(found);

  const std::string in_force = comport::Describe(command, value);
  // With 0 asked, any parsed rate is taken. For example, asking 0 and getting 9600 sets rate_ to
  // 9600; asking 19200 and getting 9600 is a refusal.
  if (command == comport::kSetBaudRate) {
    const std::optional<std::uint32_t> baud = comport::ParseBaudRate(value);
    if (baud && (*baud == asked_rate_ || asked_rate_ == 0)) {
      rate_ = static_cast<std::int32_t>(*baud);
      Note("RFC 2217: " + in_force);
    } else {
      refused_ = "The server set " + in_force + " instead of " +
                 comport::Describe(command, comport::BaudRateValue(asked_rate_));
    }
    return false;
  }
  const std::string asked = Describe(command, awaited.Asked);
  // A reply of any length other than one byte is never counts as taken.
  const bool taken = value.size() == 1 && value[0] == awaited.Asked;
  if (taken) {
    Note("RFC 2217: " + in_force);
  } else if (awaited.Required) {
    refused_ = "The server set " + in_force + " instead of " + asked;
  } else {
    Note("Warning: RFC 2217: " + asked + " asked, " + in_force + " in force");
  }
  // The purge's acknowledgement returns true whatever value it carries; Decode splits the data
  // there.
  if (command != comport::kPurgeData) return false;
  purge_acknowledged_ = true;
  return true;
}

void TRfc2217Line::NoteMissing(const Awaited& awaited) {
  Note("Warning: RFC 2217: " + Describe(awaited.Command, awaited.Asked) + " not acknowledged");
}

// ----- The stream

TLineStatus TRfc2217Line::ReadUntil(Clock::time_point deadline,
                                    const std::function<bool()>& ready) {
  // Works like TStreamLine::Wait but hands nothing over, so data received during the open stays
  // kept for the next Wait.
  for (;;) {
    if (ready()) return TLineStatus::Ok;
    const auto now = Clock::now();
    // Housekeeping runs before the deadline check, so overdue noted entries are expired even on
    // the last pass.
    const auto wake = Housekeeping(now);
    if (now >= deadline) return TLineStatus::TimedOut;
    // Wakes at the next noted entry's due time, so its warning is not late.
    const TLineStatus read = ReadOnce(std::min(deadline, wake));
    // Only Lost ends the loop early; a read that times out loops back until the outer deadline.
    if (read != TLineStatus::Ok && read != TLineStatus::TimedOut) return read;
  }
}

// decoded holds only data bytes, and each event's At is its offset into decoded.
void TRfc2217Line::Decode(std::span<const std::uint8_t> bytes, Bytes& data) {
  Bytes decoded;
  std::vector<Event> events;
  decoder_.Feed(bytes, decoded, events);
  std::size_t fresh_from = 0;
  for (const Event& event : events) {
    if (!Handle(event)) continue;
    // The purge's acknowledgement: everything before it was on its way before the purge.
    DropKept();
    fresh_from = event.At;
    dropping_ = false;
  }
  // No acknowledgement arrived in this read, so all of its data is discarded.
  if (dropping_) fresh_from = decoded.size();
  data.insert(data.end(), decoded.begin() + static_cast<std::ptrdiff_t>(fresh_from), decoded.end());
}

bool TRfc2217Line::Handle(const Event& event) {
  switch (event.What) {
    case Event::Kind::Will:
    case Event::Kind::Wont:
    case Event::Kind::Do:
    case Event::Kind::Dont: {
      // Answers an option request at once. The decoder then learns whether the server sends
      // BINARY, which governs how it reads later bytes.
      const telnet::Bytes answer = negotiator_.Answer(event);
      if (!answer.empty()) Send(answer, Clock::now() + kNegotiationWait);
      decoder_.SetPeerBinary(negotiator_.TheirsOn(telnet::kOptionBinary));
      return false;
    }
    case Event::Kind::Subnegotiation:
      if (!IsComPortReply(event)) return false;
      // Subtracting kServerOffset gives the command we sent; the rest of the payload is the value
      // in force.
      return Acknowledged(static_cast<std::uint8_t>(event.Payload[0] - comport::kServerOffset),
                          std::span(event.Payload).subspan(1));
    case Event::Kind::Command:
      break;
  }
  return false;
}

void TRfc2217Line::Encode(std::span<const std::uint8_t> data, Bytes& out) {
  // Whether our BINARY is on decides how AppendData writes a CR.
  telnet::AppendData(data, negotiator_.OursOn(telnet::kOptionBinary), out);
}

// Leaves required entries to AwaitRequiredAcks. Overdue noted entries are warned about and
// removed, and the earliest remaining due time is returned.
Clock::time_point TRfc2217Line::Housekeeping(Clock::time_point now) {
  auto wake = Clock::time_point::max();
  for (auto it = awaited_.begin(); it != awaited_.end();) {
    if (it->Required) {
      ++it;
    } else if (it->Due <= now) {
      NoteMissing(*it);
      // An overdue purge acknowledgement stops the dropping, so data is not discarded while
      // waiting for a reply that may not come.
      if (it->Command == comport::kPurgeData) dropping_ = false;
      it = awaited_.erase(it);
    } else {
      wake = std::min(wake, it->Due);
      ++it;
    }
  }
  return wake;
}

void TRfc2217Line::Closing() {
  // No reply can arrive after the close, so every noted entry still awaited gets its warning here.
  for (const Awaited& awaited : awaited_) {
    if (!awaited.Required) NoteMissing(awaited);
  }
  awaited_.clear();
  dropping_ = false;
}

}  // namespace net
