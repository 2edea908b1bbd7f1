// What a run is asked to do: its kind and the typed values it works with, as validation
// hands them on. The bottom layer of the front end (see CMakeLists.txt here): it includes
// no other header of the front end.
//
// The markers of the option loop (-1 and 255 for a value not given or invalid, -2 for
// -i:none, -3 for -b:auto and -r:auto; see params.h) end at validation: here a value that
// may be absent is an std::optional, and a mode, filter or address is the byte sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "net/Target.h"
#include "radiolink/Codec.h"
#include "radiolink/RigModels.h"
#include "serial/RaisedLines.h"

namespace frontend {

// What a run is, decided by the long options alone (see longoptions.h): the help text,
// the version line, the usage screen, or a run that uses a port.
enum class TRunKind : std::uint8_t {
  Usage,    // no arguments, or only switches that choose no kind: the usage screen
  Help,     // --help
  Version,  // --version
  Ports,    // --ports: list the serial ports
  Scan,     // --scan: find the radios on a port
  Query,    // --query: read the radio's settings
  Set,      // set frequency, mode and filter: the program's purpose and the default
};

// A radio across the network through Icom's LAN protocol: -c:icom://[USER@]HOST[:PORT].
struct TIcomTarget {
  std::string User;  // from the address, else --user; may be empty
  std::string Host;  // a name, an IPv4 address or an IPv6 address without brackets
  std::uint16_t Port = 50001;

  friend bool operator==(const TIcomTarget&, const TIcomTarget&) = default;
};

// The values a run works with. Validation has checked those that the run's kind needs;
// the others are as the options left them where valid, else at their defaults.
struct TRunSettings {
  std::int32_t ComPort = 0;  // COM<ComPort>, unless DevicePath names the device
  // None: the run finds the rate (-b:auto; --scan without -b).
  std::optional<std::int32_t> Baudrate{};
  // What is set: none where the run sets the mode alone, or the frequency alone.
  std::optional<std::int64_t> FreqHz = 0;
  std::optional<std::uint8_t> Mode = 0;  // the code of the mode frame
  // The filter byte sent; none: -i:none or no -i, no filter byte.
  std::optional<std::uint8_t> Filter{};
  // The radio's CI-V address; none: the run finds the radio (-r:auto).
  std::optional<std::uint8_t> Address{};
  bool DataMode = false;  // the radio's data mode goes on after the mode (-m:USB-D)
  // The model -r named; none for an address given in hex.
  const radiolink::TRigModel* Model = nullptr;
  // The device -c named by its path ("/dev/ttyUSB0"), opened instead of COM<ComPort>.
  std::optional<std::string> DevicePath{};
  serial::eRaisedLines Lines = serial::rlBoth;  // --lines
  bool Verify = false;  // --verify: read the settings back after setting them
  bool Trace = false;   // --trace: every byte on the line, on standard error
  // The mode was given by its code (-m:$hh): the code goes as it is, the data mode is left
  // as the radio has it.
  bool ModeByCode = false;
  // --scan --save: the radio found goes to the settings file, at SavePath (none when
  // there is no place for it).
  bool Save = false;
  std::optional<std::string> SavePath{};
  // -c named a radio across the network (tcp://, rfc2217://, rigctld://) instead of a
  // port: ComPort and DevicePath do not count then.
  std::optional<net::TNetTarget> Network{};
  // The radio across the network that -c:icom:// named, used instead of a port; its rate
  // is the radio's own (Baudrate holds 0 until the line tells it).
  std::optional<TIcomTarget> Icom{};
  std::optional<std::string> PasswordFile{};  // --password-file: the password's first line

  friend bool operator==(const TRunSettings&, const TRunSettings&) = default;
};

// A run as a valid command line asks for it.
struct TRunRequest {
  TRunKind Kind = TRunKind::Set;
  TRunSettings Settings;

  friend bool operator==(const TRunRequest&, const TRunRequest&) = default;
};

// How the radio of a run switches its data mode: as its model's row says; a radio given
// by its address is taken to use the common form, 1A 06 with a filter byte.
radiolink::TDataModeForm DataModeFormOf(const TRunSettings& settings);

// A data mode asked of a model whose row says it has none. A radio given by its address
// (no model) is taken at its word.
bool DataModeUnsupported(bool data_mode, const radiolink::TRigModel* model);

// What the run sets on the radio. After the mode, the data mode goes on for a data mode
// (-m:USB-D), and off for a mode that has a data variant (LSB, USB, AM, FM) on a model with
// data modes: a radio keeps its data mode through a change of mode, and -m:USB would leave
// it transmitting the computer's audio with the microphone dead. Not for a mode given by
// its code, nor for a radio given by its address: what they are is not known.
radiolink::TSetRequest SetRequestFor(const TRunSettings& settings);

// Why the radio at `address` cannot take `hz`: more than its CI-V frames carry
// (radiolink::FrequencyFormAt), such as 145 MHz for the IC-735's four bytes or 10 GHz for
// five. "Frequency too high for this radio! Its CI-V frames carry at most 99999.999 kHz.",
// without "*** Error: "; none where it can.
std::optional<std::string> FrequencyNotCarried(std::int64_t hz, std::uint8_t address);

}  // namespace frontend
