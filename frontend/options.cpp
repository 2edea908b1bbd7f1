#include "frontend/options.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <string_view>

#include "radiolink/Ascii.h"

namespace frontend {

namespace {

// How the console text is encoded decides the bytes of the acute accent (U+00B4) in
// "Can´t": one byte in the Windows ANSI code page, two in UTF-8.
#if !defined(CIVSET_TEXT_CODEPAGE)
#error "CIVSET_TEXT_CODEPAGE must name the code page of the console text"
#elif CIVSET_TEXT_CODEPAGE == 1252
constexpr std::string_view kAcuteAccent = "\xB4";
#elif CIVSET_TEXT_CODEPAGE == 65001
constexpr std::string_view kAcuteAccent = "\xC2\xB4";
#else
#error "CIVSET_TEXT_CODEPAGE must be 1252 (Windows ANSI) or 65001 (UTF-8)"
#endif

constexpr const char* kUsageLines[] = {
    "Tool to set frequency and mode of any Icom radio from command line",
    "Written for radio amateurs by the civset authors",
    "",
    "This tool requires command line parameters or a command file.",
    "Possible parameters:",
    "-c:n   where n is the number of the COM Port to use (1 to 9)",
    "-b:n   where n is the baudrate to use, e.g. 9600, 19200 etc.",
    "-f:f   where f is the frequency in kHz to set, e.g. 14195 145525.1 1835.234",
    "-m:m   where m is the mode: U=USB, L=LSB, F=FM, A=AM, C=CW, R=RTTY, W=WFM",
    "-i:i   where i is the filter: 3=Narrow 2=Normal 1=Wide",
    "-r:r   where r is either the rig model (IC-756Pro, IC-735 etc.) or the adress",
    "       in hex, e.g. $56, $04, $60 etc. For valid model names and adr. see doc.",
    "",
    " Hit Return to exit",
};

char OptionLetter(const std::string& arg) {
  return civ::AsciiUpper(arg.size() > 1 ? arg[1] : '\0');
}

// The radio link sends a value's low byte. FCh to FFh are the bytes that frame CI-V
// traffic: FDh inside a frame would end it early, and the radio would take the rest as
// noise.
bool SendsProtocolByte(std::int32_t value) {
  return (value & 0xFF) >= 0xFC;
}

bool FilterInvalid(std::int32_t filter) {
  if (filter == params::kNoFilter) return false;
  return filter == params::kInvalid || SendsProtocolByte(filter);
}

// A data mode asked of a model whose row says it has none. A radio given by its address
// is taken at its word.
bool DataModeUnsupported(const RunSettings& s) {
  return s.DataMode && s.Model != nullptr && s.Model->DataMode == civ::TDataModeForm::None;
}

// Prints the message and records the problem when the check fails.
void Check(bool failed, const std::string& message, TCommandLine& command_line, std::ostream& out) {
  if (!failed) return;
  PrintError(out, message);
  command_line.Error = true;
}

}  // namespace

void PrintBanner(std::ostream& out) {
  out << "civset " << CIVSET_VERSION << " - sets frequency, mode and filter of Icom radios via CI-V"
      << '\n';
}

void PrintUsage(std::ostream& out) {
  for (const char* line : kUsageLines) out << line << '\n';
}

void PrintError(std::ostream& out, const std::string& message) {
  out << "*** Error: " << message << '\n';
}

bool ReadCommandFile() {
  return false;
}

TCommandLine ParseOptions(const std::vector<std::string>& args, std::ostream& out) {
  TCommandLine command_line;
  RunSettings& settings = command_line.Settings;
  for (const std::string& arg : args) {
    if (arg.empty() || arg.front() != '-') continue;
    switch (OptionLetter(arg)) {
      case 'B':
        settings.Baudrate = params::ParseIntParam(arg, out);
        break;
      case 'C':
        settings.ComPort = params::ParseIntParam(arg, out);
        break;
      case 'D':
        command_line.CmdFileName = params::ValueAfterColon(arg, true);
        break;
      case 'F':
        settings.FreqHz = params::ParseFreqParam(arg, out);
        break;
      case 'I':
        settings.Filter = params::ParseFilterParam(arg, out);
        break;
      case 'M': {
        const params::TModeChoice mode = params::ParseModeChoice(arg);
        settings.Mode = mode.Code;
        settings.DataMode = mode.Data;
        break;
      }
      case 'R': {
        const params::TRigChoice rig = params::ParseRigParam(arg);
        settings.Address = rig.Address;
        settings.Model = rig.Model;
        break;
      }
      case 'W':
        break;  // accepted for compatibility; it has no effect
      default:
        out << "Unknown command: " << arg << '\n';
        command_line.Error = true;
        break;
    }
  }
  return command_line;
}

bool ValidateOptions(TCommandLine& command_line, std::ostream& out) {
  const RunSettings& s = command_line.Settings;
  Check(!command_line.CmdFileName.empty() && !ReadCommandFile(),
        std::string("Can") + std::string(kAcuteAccent) + "t read command file!", command_line, out);
  Check(s.ComPort == params::kInvalid, "Comport number invalid!", command_line, out);
  Check(s.Baudrate == params::kInvalid, "Baudrate invalid!", command_line, out);
  Check(s.FreqHz == params::kInvalid, "Frequency invalid!", command_line, out);
  Check(s.Mode == params::kInvalid, "Mode invalid!", command_line, out);
  Check(FilterInvalid(s.Filter), "Filter invalid!", command_line, out);
  Check(s.Address == params::kInvalidAddr, "Adress or Rig invalid!", command_line, out);
  Check(DataModeUnsupported(s), "Data mode not supported by this radio!", command_line, out);
  if (command_line.Error) {
    PrintError(out, "Error with commands, aborting, no data written to radio.");
  }
  return !command_line.Error;
}

void RunCommandLine(const std::vector<std::string>& args, std::ostream& out,
                    const RunSequenceFn& run_sequence) {
  PrintBanner(out);
  if (args.empty()) {
    PrintUsage(out);
    return;
  }
  TCommandLine command_line = ParseOptions(args, out);
  if (ValidateOptions(command_line, out)) {
    out.flush();
    run_sequence(command_line.Settings, out);
  }
}

void WaitForReturn(std::istream& in) {
  in.ignore(kLongestAwaitedLine, '\n');
}

}  // namespace frontend
