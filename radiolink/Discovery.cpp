#include "radiolink/Discovery.h"

#include <algorithm>
#include <optional>

#include "platform/baud_rates.h"
#include "platform/runtime/vcl.h"
#include "radiolink/Notation.h"
#include "radiolink/RigModels.h"

namespace radiolink {
namespace {

constexpr bool ScansEveryRateOnce() {
  for (std::uint32_t rate : platform::kBaudRates) {
    if (std::count(kScanRates.begin(), kScanRates.end(), static_cast<std::int32_t>(rate)) != 1) {
      return false;
    }
  }
  return kScanRates.size() == platform::kBaudRates.size();
}
static_assert(ScansEveryRateOnce(), "a search tries each rate a COM port takes, once");

bool Contains(const std::vector<std::uint8_t>& addresses, std::uint8_t address) {
  return std::find(addresses.begin(), addresses.end(), address) != addresses.end();
}

// The answers of both probes, each radio once, in the order of their first answers.
void AddNew(std::vector<std::uint8_t>& addresses, const std::vector<std::uint8_t>& more) {
  for (std::uint8_t address : more) {
    if (!Contains(addresses, address)) addresses.push_back(address);
  }
}

using Clock = std::chrono::steady_clock;

// An answer's bytes before it shows whom it is for: FEh FEh and the to-address.
constexpr std::size_t kAnswerHeadBytes = 3;

// One probe's wait, fed by the link's receiver while it lasts: the radios that answer, when
// the last answer ended, and whether the probe has left the line.
class TProbeWait {
 public:
  explicit TProbeWait(TSerIo& link) : link_(link) {
    link_.SetBusListener(TBusListener{[this](const TRigFrame& frame) { Heard(frame); },
                                      [this] { tx_empty_ = true; }});
  }
  ~TProbeWait() { link_.SetBusListener(std::nullopt); }
  TProbeWait(const TProbeWait&) = delete;
  TProbeWait& operator=(const TProbeWait&) = delete;

  // Until the probe of `bytes` sent at `sent` has left the line, at most its line time and
  // the slack; returns when that was.
  // A line that does not tell when its transmitter is empty is waited on for the whole of
  // it.
  Clock::time_point ForProbeToLeave(std::size_t bytes, Clock::time_point sent) {
    const auto by_line_time = sent + link_.LineTime(bytes) + kLineSlack;
    const bool told = link_.TellsTxEmpty();
    link_.WaitOnLine(by_line_time, [this, told] { return told && tx_empty_; });
    return std::min(Clock::now(), by_line_time);
  }

  // For the answers, the first of which must begin by `first_answer_by`.
  void ForAnswers(Clock::time_point first_answer_by) {
    // Each answer: its line time, then the quiet after it.
    const auto give_up =
        first_answer_by +
        kMostProbeAnswers * (2 * link_.LineTime(kReplyFrameBytes) + Clock::duration(kLineSlack));
    for (;;) {
      NotePreamble();
      const auto end = std::min(End(first_answer_by), give_up);
      // A lost line ends every wait at once: nothing more comes.
      if (Clock::now() >= end || link_.DeviceLost()) return;
      // Every byte that arrives may change the end: an answer begins, ends or stalls.
      const auto quiet_at = link_.QuietAt();
      link_.WaitOnLine(end, [&] { return link_.QuietAt() != quiet_at; });
    }
  }

  std::vector<std::uint8_t> TakeAnswers() { return std::move(answers_); }

 private:
  void Heard(const TRigFrame& frame) {
    preamble_since_.reset();
    if (frame.ToAddr != kControllerAddr || !IsRadioAddress(frame.FromAddr)) return;
    last_answer_ = Clock::now();
    if (!Contains(answers_, frame.FromAddr)) answers_.push_back(frame.FromAddr);
  }

  // When the preamble now on the line began, as far as the wait has seen: an answer's
  // first bytes, or a run of FEh.
  void NotePreamble() {
    const TRxState state = link_.RxState();
    if (state != TRxState::Preamble && state != TRxState::ToAddress) {
      preamble_since_.reset();
    } else if (!preamble_since_) {
      preamble_since_ = Clock::now();
    }
  }

  // Until when a preamble on the line may still turn into an answer: the time its two FEh
  // and the to-address take, with the slack. At low rates that outlasts the time a radio
  // has to begin; a run of FEh that stays a preamble holds the wait no longer than that.
  std::optional<Clock::time_point> PreambleHoldsUntil() const {
    if (!preamble_since_) return std::nullopt;
    return *preamble_since_ + link_.LineTime(kAnswerHeadBytes) + kLineSlack;
  }

  // A frame on the line that can be a radio's answer: one to the controller, from a radio
  // address once that has come. Bytes that cannot be one (another station's frame, a frame
  // being dropped) do not hold the wait up, nor does a preamble for longer than an
  // answer's takes: otherwise a line full of them would keep every probe waiting for as
  // long as it may.
  bool AnswerArriving() const {
    const TRigFrame* frame = link_.RxFrame();
    if (frame == nullptr) return false;
    switch (link_.RxState()) {
      case TRxState::FromAddress:
        return frame->ToAddr == kControllerAddr;
      case TRxState::Command:
      case TRxState::Data:
        return frame->ToAddr == kControllerAddr && IsRadioAddress(frame->FromAddr);
      default:
        return false;
    }
  }

  // When the wait ends as things stand.
  Clock::time_point End(Clock::time_point first_answer_by) const {
    auto end = first_answer_by;
    // An answer arriving is waited for until the line goes quiet. Another radio that has
    // waited for the bus to be free begins its answer as soon as it is.
    if (AnswerArriving()) end = std::max(end, link_.QuietAt());
    if (!answers_.empty()) {
      end = std::max(end, last_answer_ + link_.LineTime(kBusFreeBytes) + kLineSlack);
    }
    // A preamble that began while the wait lasted may be an answer's.
    const auto preamble_until = PreambleHoldsUntil();
    if (preamble_until && *preamble_since_ <= end) {
      end = std::max(end, std::min(*preamble_until, link_.QuietAt()));
    }
    return end;
  }

  TSerIo& link_;
  std::vector<std::uint8_t> answers_;
  Clock::time_point last_answer_{};
  std::optional<Clock::time_point> preamble_since_;
  bool tx_empty_ = false;
};

}  // namespace

std::vector<std::uint8_t> Probe(TSerIo& link, const TRigFrame& probe) {
  // A transmit-empty of an earlier frame still waiting to be handed over must not be
  // taken for the probe's.
  vcl::Application::ProcessMessages();
  link.ForgetStaleInput();
  TProbeWait wait(link);
  const auto sent = Clock::now();
  if (!link.SendFrame(probe)) {
    const auto left_line = wait.ForProbeToLeave(link.TxText().size(), sent);
    wait.ForAnswers(left_line + kProbeAnswerTime + link.LineTime(1));
  }
  return wait.TakeAnswers();
}

TRigFrame MakeTransceiverIdProbe() {
  const std::uint8_t sub_command = kSubTransceiverId;
  return MakeFrame(kBroadcastAddr, kControllerAddr, kCmdTransceiverId, std::span(&sub_command, 1));
}

TRigFrame MakeFrequencyProbe() {
  return MakeFrame(kBroadcastAddr, kControllerAddr, kCmdReadFreq);
}

std::vector<std::uint8_t> ProbeRadios(TSerIo& link, std::optional<std::uint8_t> wanted) {
  std::vector<std::uint8_t> found = Probe(link, MakeTransceiverIdProbe());
  const bool enough = wanted ? Contains(found, *wanted) : !found.empty();
  if (!enough) AddNew(found, Probe(link, MakeFrequencyProbe()));
  return found;
}

TRadiosFound FindRadios(TSerIo& link, std::span<const std::int32_t> rates,
                        std::optional<std::uint8_t> wanted) {
  TRadiosFound result;
  for (std::int32_t rate : rates) {
    if (rate != link.Baudrate() && !link.SetBaudrate(rate)) {
      result.PortLost = true;
      return result;
    }
    std::vector<std::uint8_t> found = ProbeRadios(link, wanted);
    if (wanted) {
      found = Contains(found, *wanted) ? std::vector<std::uint8_t>{*wanted}
                                       : std::vector<std::uint8_t>{};
    }
    if (!found.empty()) {
      result.Addresses = std::move(found);
      result.Baudrate = rate;
      return result;
    }
    // A device that is gone has been reported once; opening it again at the next rate
    // would only fail with a report of its own.
    if (link.DeviceLost()) {
      result.PortLost = true;
      return result;
    }
  }
  return result;
}

std::string RadioName(std::uint8_t address) {
  std::string names;
  for (const TRigModel* model : RigModelsAt(address)) {
    if (!names.empty()) names += '/';
    names += model->Name;
  }
  if (names.empty()) names = "radio";
  ((names += " (") += DollarHex(address)) += ')';
  return names;
}

}  // namespace radiolink
