// A radio as a run sees it, whatever reaches it: the CI-V link over a line (civ_radio.h) or
// a back end that speaks to the radio itself (Hamlib's rigctld, rigctld_radio.h). The run
// sequence (run.cpp) drives any of them the same way and prints every line of the run;
// a radio tells it what happened, in values and in its own words for a failure.
//
// Contract:
// - Open, then any of Find, Scan, Set and Read, then Close; all on the main thread, each
//   bounded in time (the answer waits of the back end).
// - A failure that takes the radio away (a port or a connection that fails) is shown in
//   the error box by the radio, once, as it happens; the run then says the port's line.
// - Frequencies are Hz in 64 bits.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "frontend/exitstatus.h"
#include "frontend/run_request.h"
#include "frontend/run_result.h"

namespace frontend {

// Why a radio did not open.
enum class TOpenFailureKind : std::uint8_t {
  PortNotOpened,  // the port or the connection: "Error with COM port, ...", or Words
  LoginRefused,   // the radio refused the user name or the password
};

struct TOpenFailure {
  TOpenFailureKind Kind = TOpenFailureKind::PortNotOpened;
  int Code = 0;      // the system's error code, where there is one
  std::string Text;  // the system's or the back end's text for it, as the error box showed it
  // The back end's own words for the run's error line ("Error: <Words>"); none where the
  // run says the port's line.
  std::optional<std::string> Words{};
};

// What became of a setting or a read.
enum class TRadioOutcome : std::uint8_t {
  Accepted,
  Rejected,    // the radio said no (NG)
  NotOffered,  // the radio does not offer what was asked, as its back end knows: not sent
  NoAnswer,    // no answer in time, or the line took nothing
  BusBusy,     // the CI-V bus stayed busy for longer than any frame lasts: not sent
  Error,       // the back end answered with an error of its own
  OutOfStep,   // the back end answered something that answers nothing that was asked
  Lost,        // the connection went away (shown in the error box)
  // What the run asks cannot be said to the back end (a filter it has no passband for):
  // it was not sent.
  NotExpressible,
};

// A setting's or a read's verdict, with the back end's words for a failure ("Rig rejected
// the command (NG)!"). The outcome of each step of a set (frequency, mode, data mode) may
// come beside it.
struct TRadioAnswer {
  TRadioOutcome Outcome = TRadioOutcome::Accepted;
  std::string Words;

  bool Accepted() const { return Outcome == TRadioOutcome::Accepted; }
};

// What a set run asks of the radio: the frequency, the mode (the code of the CI-V mode
// frame) with its filter and data mode; none where the run leaves it.
struct TRadioSetting {
  std::optional<std::int64_t> FreqHz;
  std::optional<std::uint8_t> Mode;
  std::optional<std::uint8_t> Filter;  // none: no filter asked for (-i:none, no -i)
  bool DataMode = false;
  bool ModeByCode = false;  // -m:$hh: the code goes as it is, the data mode left alone
};
TRadioSetting RadioSettingOf(const TRunSettings& settings);

class TRadio {
 public:
  virtual ~TRadio() = default;

  // The port or the address as the user named it, as it is stored (the result, the
  // settings file): "COM1", "/dev/ttyUSB0", "rigctld://localhost:4532".
  virtual std::string PortName() const = 0;
  // What the Opening line names: "COM1 @9600 Bd", "tcp://shack-pi:4000", control bytes
  // escaped.
  virtual std::string OpeningText() const = 0;
  // The rate and the CI-V address the run talks to the radio at, as far as they are known
  // (after Find, what it found); none where the back end keeps them to itself.
  virtual std::optional<std::int32_t> Baudrate() const = 0;
  virtual std::optional<std::uint8_t> Address() const = 0;

  // Opens the port or the connection; false, the failure shown, when it did not open.
  virtual bool Open() = 0;
  virtual TOpenFailure OpenFailure() const = 0;
  virtual void Close() = 0;
  // A failure during the run that the run says in the back end's words, after its own
  // lines (a session that ended); none otherwise.
  virtual std::optional<std::string> FailureDuringRun() const = 0;

  // Before the run works with the radio: finds it where the run asks for that (-r:auto,
  // -b:auto), printing what it found; `settings` then hold it. Ok, or the run's status.
  virtual TExitStatus Find(TRunSettings& settings, std::ostream& out, TRunResult& result) = 0;
  // --scan: searches for radios, printing what it finds.
  virtual TExitStatus Scan(const TRunSettings& settings, std::ostream& out, TRunResult& result) = 0;

  // Sets what `setting` asks: the frequency first, then the mode with its filter and data
  // mode.
  virtual TRadioAnswer Set(const TRadioSetting& setting) = 0;
  // Reads the radio's frequency, mode, filter and data mode, as far as the back end tells
  // them.
  virtual TRadioAnswer Read(radiolink::TRigReport& report) = 0;
  // The CI-V frames of the last Set or Read, each with what became of it, for the result;
  // empty for a back end that sends none of its own.
  virtual const std::vector<radiolink::TExchange>& Exchanges() const = 0;
};

}  // namespace frontend
