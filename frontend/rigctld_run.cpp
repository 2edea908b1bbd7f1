/*
 * Carries out a whole set or query run against rigctld, printing the lines a CI-V run prints.
 * RunThroughRigctld builds a TRigctldRun on its stack, and that object holds references to the
 * settings, output and result, so all three must outlive it. Run connects, then either sets (with
 * an optional readback) or only reads back. It always closes the client and ends with Done.
 */
#include "frontend/rigctld_run.h"

#include <chrono>
#include <ostream>
#include <string>

#include "frontend/readback.h"
#include "platform/runtime/vcl.h"
#include "radiolink/SerIo.h"
#include "rigctld/Client.h"
#include "rigctld/Protocol.h"

namespace frontend {
namespace {

using rigctld::TStatus;

// rigctld does the radio's exchanges itself, retries included: an answer may take longer
// than one CI-V answer, but not longer than this.
constexpr std::chrono::milliseconds kSetAnswerWait = radiolink::kFreqAnswerWait;
constexpr std::chrono::milliseconds kReadAnswerWait = radiolink::kFreqAnswerWait;

// The same words as for a serial port. They are used both when the connection fails to open and
// when it is lost during the run.
const char* const kConnectionFailed = "Error with COM port, aborting, no data written to radio.";

rigctld::Clock::time_point Within(std::chrono::milliseconds wait) {
  return rigctld::Clock::now() + wait;
}

// What a run reports for two answers: the radio's NG first, then a lost connection, then
// another error, then a missing answer.
TStatus Worse(TStatus a, TStatus b) {
  for (TStatus status : {TStatus::Rejected, TStatus::Lost, TStatus::NotOffered, TStatus::Error,
                         TStatus::Malformed}) {
    if (a == status || b == status) return status;
  }
  return a == TStatus::Ok ? b : a;
}

class TRigctldRun {
 public:
  // This dereferences settings.Network, so a network target is required; Run passes only rigctld
  // targets here.
  TRigctldRun(const TRunSettings& settings, const TRunOutput& output, TRunResult& result)
      : settings_(settings),
        output_(output),
        result_(result),
        client_(NetService(), settings.Network->Address) {
    if (settings.Trace) {
      client_.SetTrace([this](bool sent, const std::string& line) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - opened_at_);
        output_.Err << '+' << ms.count() << " ms " << (sent ? "> " : "< ") << line << std::endl;
      });
    }
  }

  TExitStatus Run(TRunKind kind) {
    std::ostream& out = output_.Out;
    result_.Port = settings_.Network->Text;
    out << "Opening " << settings_.Network->Text << "... " << std::flush;
    const bool opened = Connect();
    result_.PortOpened = opened;
    TExitStatus status = TExitStatus::PortNotOpened;
    if (opened) {
      out << "Ok" << std::endl;
      // A query only reads; every other kind goes through SetAndVerify.
      status = kind == TRunKind::Query ? ReadBack(false) : SetAndVerify();
    } else {
      out << "FAILED!" << std::endl;
      ReportError(result_, out, kConnectionFailed);
    }
    // The client is closed on both paths, including after a failed connect.
    client_.Close();
    output_.Routine << "Done." << std::endl;
    return status;
  }

 private:
  // The connection and rigctld's first answer ("\chk_vfo"); the error box tells why not.
  bool Connect() {
    opened_at_ = std::chrono::steady_clock::now();
    if (settings_.Trace) output_.Err << "+0 ms open " << settings_.Network->Text << std::endl;
    const TStatus status = client_.Connect();
    if (status == TStatus::Ok) return true;
    result_.PortError = client_.Error().Code;
    result_.PortErrorText =
        status == TStatus::Lost ? client_.Error().Text : std::string("rigctld does not answer");
    // The guard is held while the error box is shown, so the box does not run on in the Opening
    // line that is still open.
    const vcl::TOpenOutputLine opening_line;
    vcl::ShowErrorBox(*result_.PortErrorText);
    return false;
  }

  TExitStatus SetAndVerify() {
    TStatus status = TStatus::Ok;
    if (settings_.FreqHz) status = client_.SetFrequency(*settings_.FreqHz, Within(kSetAnswerWait));
    if (settings_.Mode) {
      const auto passband = Passband();
      if (!passband) {
        // The run stops with a command-line error when the filter has no passband, even if a
        // frequency has already been set.
        ReportError(result_, output_.Out,
                    "Error: Filter " + std::to_string(settings_.Filter.value_or(0)) +
                        " not available through rigctld for this mode!");
        return TExitStatus::InvalidCommandLine;
      }
      status = Worse(status, client_.SetMode(Token(), *passband, Within(kSetAnswerWait)));
    }
    // Worse keeps the more serious of the two statuses, so a rejected mode is reported even when
    // the frequency was accepted.
    if (status != TStatus::Ok) return Failure("Setting", status);
    return settings_.Verify ? ReadBack(true) : TExitStatus::Ok;
  }

  // The token validation checked.
  std::string_view Token() const {
    return rigctld::TokenFor(*settings_.Mode, settings_.DataMode).value().Token;
  }

  // The passband that makes rigctld choose the run's filter (rigctld/Protocol.h); 0 (the
  // radio's default) without -i.
  std::optional<std::int32_t> Passband() {
    if (!settings_.Filter) return 0;
    std::map<std::string, rigctld::TBandwidths, std::less<>> bandwidths;
    if (client_.ReadBandwidths(bandwidths) != TStatus::Ok) return std::nullopt;
    const auto mode = bandwidths.find(Token());
    if (mode == bandwidths.end()) return std::nullopt;
    return rigctld::PassbandForFilter(settings_.Filter, mode->second);
  }

  TExitStatus ReadBack(bool compare) {
    std::int64_t hz = 0;
    TStatus status = client_.ReadFrequency(hz, Within(kReadAnswerWait));
    std::string token;
    std::int32_t passband = 0;
    if (status == TStatus::Ok) status = client_.ReadMode(token, passband, Within(kReadAnswerWait));
    const auto mode = rigctld::ModeOfToken(token);
    // An unknown mode token or a negative frequency is out of step. The check also guarantees mode
    // has a value before the report dereferences it.
    if (status == TStatus::Ok && (!mode || hz < 0)) status = TStatus::Malformed;
    if (status != TStatus::Ok) return Failure("Reading", status);
    // The report carries no filter, so ReportDiffers never finds a filter mismatch. It carries no
    // passband either, so the passband is printed separately on the next line.
    const radiolink::TRigReport report{hz, mode->Mode, std::nullopt, mode->Data};
    result_.Report = report;
    output_.Out << "Radio reports: " << DescribeRadioReport(report) << " passband " << passband
                << " Hz" << std::endl;
    if (!compare || !ReportDiffers(settings_, report)) return TExitStatus::Ok;
    ReportError(result_, output_.Out, "Error: Radio reports other settings!");
    return TExitStatus::VerifyMismatch;
  }

  // "Error: Setting freq/mode data failed. ..." as for the CI-V link, with rigctld's own
  // words where the CI-V link has none.
  TExitStatus Failure(const char* action, TStatus status) {
    std::string line = std::string("Error: ") + action + " freq/mode data failed. ";
    TExitStatus exit = TExitStatus::NoAnswer;
    // Rejected and NotOffered both exit as Rejected; Error, Malformed, NoAnswer and Ok, which
    // callers never pass, keep NoAnswer.
    switch (status) {
      case TStatus::Rejected:
        line += "Rig rejected the command (NG)!";
        exit = TExitStatus::Rejected;
        break;
      case TStatus::NotOffered:
        line += "The radio does not offer this mode through rigctld!";
        exit = TExitStatus::Rejected;
        break;
      case TStatus::Error:
        line += "rigctld error " + std::to_string(client_.Code()) + "!";
        break;
      case TStatus::Malformed:
        line += "rigctld answered out of step!";
        break;
      // A lost connection gets the error box and the port failure line instead of the freq/mode
      // line, and exits as a port that did not open.
      case TStatus::Lost:
        vcl::ShowErrorBox(client_.Error().Text);
        ReportError(result_, output_.Out, kConnectionFailed);
        return TExitStatus::PortNotOpened;
      case TStatus::Ok:
      case TStatus::NoAnswer:
        line += "Timeout! Rig not connected?";
        break;
    }
    ReportError(result_, output_.Out, line);
    return exit;
  }

  const TRunSettings& settings_;
  const TRunOutput& output_;
  TRunResult& result_;
  rigctld::TRigctldClient client_;
  std::chrono::steady_clock::time_point opened_at_ = std::chrono::steady_clock::now();
};

}  // namespace

const platform::net::NetService& NetService() {
  // A single service is built on first use and shared by every caller afterwards; C++ runs its
  // construction once even if first calls arrive concurrently.
  static const platform::net::NetService service;
  return service;
}

TExitStatus RunThroughRigctld(const TRunRequest& request, const TRunOutput& output,
                              TRunResult& result) {
  TRigctldRun run(request.Settings, output, result);
  return run.Run(request.Kind);
}

}  // namespace frontend
