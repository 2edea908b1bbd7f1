#include "frontend/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/runtime/vcl.h"

namespace frontend {

void PrintTo(const TRunSettings& s, std::ostream* os) {
  const auto or_none = [](const auto& value) {
    return value ? std::to_string(static_cast<int>(*value)) : std::string("none");
  };
  *os << "{port " << s.ComPort << " " << s.DevicePath.value_or("") << ", " << or_none(s.Baudrate)
      << " Bd, " << or_none(s.FreqHz) << " Hz, mode " << or_none(s.Mode)
      << (s.DataMode ? " data" : "") << ", filter " << or_none(s.Filter) << ", address "
      << or_none(s.Address) << ", model " << (s.Model != nullptr ? s.Model->Name : "none")
      << ", lines " << s.Lines << (s.Verify ? ", verify" : "") << (s.Trace ? ", trace" : "") << "}";
}

}  // namespace frontend

namespace {

using frontend::TRunRequest;
using frontend::TRunSettings;

const radiolink::TRigModel* Model(std::string_view name) {
  const radiolink::TRigModel* model = radiolink::FindRigModel(name);
  EXPECT_NE(model, nullptr) << name;
  return model;
}

bool NamesSettingsFile(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& arg) { return arg.starts_with("--config="); });
}

// What a command line hands to the run, if it gets that far. No settings file but one the
// command line names is read: not the one of whoever runs the tests.
std::optional<TRunRequest> HandedToTheRun(std::vector<std::string> args,
                                          std::ostringstream* printed = nullptr,
                                          std::ostringstream* warned = nullptr) {
  if (!NamesSettingsFile(args)) args.push_back("--no-config");
  std::optional<TRunRequest> handed_over;
  std::ostringstream out;
  std::ostringstream err;
  frontend::RunCommandLine(
      args, out, err,
      [&](const TRunRequest& request, const frontend::TRunOutput&, frontend::TRunResult&) {
        handed_over = request;
        return frontend::TExitStatus::Ok;
      });
  if (printed != nullptr) *printed << out.str();
  if (warned != nullptr) *warned << err.str();
  return handed_over;
}

// The device of -c by its path, where the system takes one.
std::optional<std::string> DevicePath(const char* path) {
  if (!params::kDevicePaths) return std::nullopt;
  return path;
}

// `settings` with a mode given by its code (-m:$hh).
TRunSettings ModeByCode(TRunSettings settings) {
  settings.ModeByCode = true;
  return settings;
}

std::optional<TRunSettings> SettingsReachingTheRun(const std::vector<std::string>& args) {
  const auto handed = HandedToTheRun(args);
  if (!handed) return std::nullopt;
  EXPECT_EQ(handed->Kind, frontend::TRunKind::Set);
  return handed->Settings;
}

TEST(RunCommandLine, ValidOptionsReachTheRunSequence) {
  struct Case {
    std::vector<std::string> Args;
    TRunSettings Expected;
  };
  const std::vector<Case> cases = {
      {{"-c:1", "-b:9600", "-f:14195", "-m:U", "-i:2", "-r:IC-756Pro"},
       {1, 9600, 14195000, 1, 2, 0x5C, false, Model("IC-756Pro")}},
      // (04h takes no 100 MHz: -F:145525.1 there is refused, see below)
      {{"-C:12", "-B:19200", "-F:45525.1", "-M:fm", "-I:7", "-R:$04"},
       {12, 19200, 45525100, 5, 7, 4}},
      // later options overwrite earlier ones; -w and arguments without "-" change nothing
      {{"foo", "-c:2", "-c3", "-w:1", "", "-b:4800", "-f:7.05", "-m:L", "-i:0", "-r:ic-735"},
       {3, 4800, 7050, 0, 0, 4, false, Model("IC-735")}},
      // -d naming no existing file has no effect, wherever it stands
      {{"-c:1", "-d:no-such-file.txt", "-b:9600", "-f:0", "-m:W", "-i:1", "-r:$DF"},
       {1, 9600, 0, 6, 1, 0xDF}},
      // the filter byte sent is the value's low byte: FBh and 00h are no framing bytes
      {{"-c:1", "-b:9600", "-f:14195", "-m:U", "-i:251", "-r:IC-735"},
       {1, 9600, 14195000, 1, 0xFB, 4, false, Model("IC-735")}},
      {{"-c:1", "-b:9600", "-f:14195", "-m:U", "-i:256", "-r:IC-735"},
       {1, 9600, 14195000, 1, 0x00, 4, false, Model("IC-735")}},
      {{"-c:1", "-b:9600", "-f:14195", "-m:U", "-i:258", "-r:IC-735"},
       {1, 9600, 14195000, 1, 0x02, 4, false, Model("IC-735")}},
      // a data mode, without a filter byte, on a radio that has data modes
      {{"-c:1", "-b:115200", "-f:14074", "-m:USB-D", "-i:none", "-r:IC-7300"},
       {1, 115200, 14074000, 1, std::nullopt, 0x94, true, Model("IC-7300")}},
      // a radio given by its address may have data modes; a later -m and -i win
      {{"-c:1", "-b:9600", "-f:7074", "-m:lsb-d", "-m:$12", "-i:NONE", "-i:3", "-r:$70"},
       ModeByCode({1, 9600, 7074000, 0x12, 3, 0x70})},
      {{"-c:1", "-b:9600", "-f:7074", "-m:$01", "-m:U", "-i:3", "-r:$70"},
       {1, 9600, 7074000, 1, 3, 0x70}},
      {{"-c:1", "-b:9600", "-f:7074", "-m:AM-D", "-i:1", "-r:$70"},
       {1, 9600, 7074000, 2, 1, 0x70, true}},
      // -r names the model last given; an address in hex names none
      {{"-c:1", "-b:9600", "-f:7074", "-m:FM-D", "-i:1", "-r:IC-7000", "-r:IC-7200"},
       {1, 9600, 7074000, 5, 1, 0x76, true, Model("IC-7200")}},
      {{"-c:1", "-b:9600", "-f:7074", "-m:DV", "-i:1", "-r:IC-7000", "-r:$76"},
       {1, 9600, 7074000, 0x17, 1, 0x76}},
      // long options anywhere, each setting a field of its own
      {{"--verify", "-c:1", "-b:9600", "--lines=dtr", "-f:14195", "-m:U", "-i:2", "--trace",
        "-r:$5C", "--batch"},
       {1, 9600, 14195000, 1, 2, 0x5C, false, nullptr, std::nullopt, serial::rlDTR, true, true}},
      {{"-c:1", "-b:9600", "-f:14195", "-m:U", "-i:2", "-r:$5C", "--lines=none", "--lines=both"},
       {1, 9600, 14195000, 1, 2, 0x5C}},
      {{"--lines=rts", "-c:1", "-b:9600", "-f:14195", "-m:U", "-i:2", "-r:$5C"},
       {1, 9600, 14195000, 1, 2, 0x5C, false, nullptr, std::nullopt, serial::rlRTS}},
      // a device by its path where the system has them; else the trailing digits, as ever
      {{"-c:/dev/ttyUSB0", "-b:9600", "-f:14195", "-m:U", "-i:2", "-r:$5C"},
       {0, 9600, 14195000, 1, 2, 0x5C, false, nullptr, DevicePath("/dev/ttyUSB0")}},
      {{"-c:/dev/serial/by-id/usb-Icom_Inc._IC-705_12001234-if00", "-b:9600", "-f:14195", "-m:U",
        "-i:2", "-r:$5C"},
       {0, 9600, 14195000, 1, 2, 0x5C, false, nullptr,
        DevicePath("/dev/serial/by-id/usb-Icom_Inc._IC-705_12001234-if00")}},
      {{"-c:/dev/ttyS1", "-c:3", "-b:9600", "-f:14195", "-m:U", "-i:2", "-r:$5C"},
       {3, 9600, 14195000, 1, 2, 0x5C}},
      {{"-c:COM12", "-b:9600", "-f:14195", "-m:U", "-i:2", "-r:$5C"},
       {12, 9600, 14195000, 1, 2, 0x5C}},
      // a rate and an address the run finds
      {{"-c:1", "-b:auto", "-f:14195", "-m:U", "-i:2", "-r:AUTO"},
       {1, std::nullopt, 14195000, 1, 2, std::nullopt}},
      // one setting at a time: -f alone, -m alone (with or without -i); a mode without -i
      // goes without a filter byte
      {{"-c:1", "-b:9600", "-f:14195", "-r:$5C"},
       {1, 9600, 14195000, std::nullopt, std::nullopt, 0x5C}},
      {{"-c:1", "-b:9600", "-m:USB-D", "-r:IC-7300"},
       {1, 9600, std::nullopt, 1, std::nullopt, 0x94, true, Model("IC-7300")}},
      {{"-c:1", "-b:9600", "-m:L", "-i:3", "-r:$5C"}, {1, 9600, std::nullopt, 0, 3, 0x5C}},
      {{"-c:1", "-b:9600", "-f:14195", "-m:U", "-r:IC-735"},
       {1, 9600, 14195000, 1, std::nullopt, 4, false, Model("IC-735")}},
      // units, Hamlib's mode names
      {{"-c:1", "-b:9600", "-f:14.074M", "-m:PKTUSB", "-i:1", "-r:IC-7300"},
       {1, 9600, 14074000, 1, 1, 0x94, true, Model("IC-7300")}},
      {{"-c:1", "-b:9600", "-f:145.5MHz", "-m:pktfm", "-r:$94"},
       {1, 9600, 145500000, 5, std::nullopt, 0x94, true}},
      // the value as the next argument
      {{"-c", "/dev/ttyUSB0", "-b", "115200", "-f", "7074", "-m", "USB", "-i", "2", "-r",
        "IC-7300"},
       {0, 115200, 7074000, 1, 2, 0x94, false, Model("IC-7300"), DevicePath("/dev/ttyUSB0")}},
      {{"-C", "3", "-b:9600", "-F", "14195", "-M:U", "-i:2", "-r:$5C"},
       {3, 9600, 14195000, 1, 2, 0x5C}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SettingsReachingTheRun(c.Args), c.Expected) << ::testing::PrintToString(c.Args);
  }
}

TEST(RunCommandLine, AnyProblemStopsBeforeTheRunSequence) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-c:1", "-c:x", "-b:9600", "-f:14195", "-m:U", "-i:2", "-r:IC-735"},
      {"-c:1", "-b:9600", "-f:14195", "-m:U", "-i:2", "-r:IC-735", "-x"},
      {"-c:1", "-b:9600", "-f:14195", "-m:U", "-i:2", "-r:Unknown"},
      // filters whose byte would be FCh-FFh, the bytes that frame CI-V traffic
      {"-c:1", "-b:9600", "-f:14195", "-m:U", "-i:252", "-r:IC-735"},
      {"-c:1", "-b:9600", "-f:14195", "-m:U", "-i:253", "-r:IC-735"},
      {"-c:1", "-b:9600", "-f:14195", "-m:U", "-i:255", "-r:IC-735"},
      {"-c:1", "-b:9600", "-f:14195", "-m:U", "-i:509", "-r:IC-735"},
      // mode codes that are CI-V framing bytes
      {"-c:1", "-b:9600", "-f:14195", "-m:$FC", "-i:2", "-r:IC-735"},
      {"-c:1", "-b:9600", "-f:14195", "-m:$ff", "-i:2", "-r:IC-735"},
      // a data mode on a radio whose model has none
      {"-c:1", "-b:9600", "-f:14195", "-m:USB-D", "-i:2", "-r:IC-735"},
      {"-c:1", "-b:9600", "-f:14195", "-m:usb-d", "-i:none", "-r:IC-7000"},
      // long options that do not exist, or with a value they do not take
      {"-c:1", "-b:9600", "-f:14195", "-m:U", "-i:2", "-r:IC-735", "--lines=foo"},
      {"-c:1", "-b:9600", "-f:14195", "-m:U", "-i:2", "-r:IC-735", "--lines"},
      {"-c:1", "-b:9600", "-f:14195", "-m:U", "-i:2", "-r:IC-735", "--batch=1"},
      {"-c:1", "-b:9600", "-f:14195", "-m:U", "-i:2", "-r:IC-735", "--Batch"},
      {"-c:1", "-b:9600", "-f:14195", "-m:U", "-i:2", "-r:IC-735", "--"},
      // only switches that say how a run goes, not what it sets: the usage screen
      {"--batch"},
      {"--trace", "--verify", "--lines=none"},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(SettingsReachingTheRun(args), std::nullopt) << ::testing::PrintToString(args);
  }
}

TEST(RunKind, TheFirstKindByPrecedenceWhereverItStands) {
  using frontend::TRunKind;
  struct Case {
    std::vector<std::string> Args;
    TRunKind Kind;
  };
  const std::vector<Case> cases = {
      {{}, TRunKind::Usage},
      {{"--batch"}, TRunKind::Usage},
      {{"--batch", "--trace", "--verify", "--lines=none"}, TRunKind::Usage},
      {{"--batch", "--lines=foo"}, TRunKind::Set},  // an unknown command is reported
      {{"--batch", "foo"}, TRunKind::Set},
      {{"-c:1"}, TRunKind::Set},
      {{"-c:1", "--query"}, TRunKind::Query},
      {{"--query", "--scan", "-c:1"}, TRunKind::Scan},
      {{"--scan", "--ports"}, TRunKind::Ports},
      {{"--ports", "--version", "--query"}, TRunKind::Version},
      {{"--version", "-x", "--help", "--bogus"}, TRunKind::Help},
      {{"--help=1"}, TRunKind::Set},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frontend::ReadLongOptions(c.Args).Kind, c.Kind) << ::testing::PrintToString(c.Args);
  }
}

// The lines printed after the banner.
std::string Printed(const std::vector<std::string>& args) {
  std::ostringstream printed;
  HandedToTheRun(args, &printed);
  const std::string text = printed.str();
  return text.substr(text.find('\n') + 1);
}

TEST(Validation, EachRunKindChecksItsOwnRows) {
  const std::string kAbort =
      "*** Error: Error with commands, aborting, no data written to radio.\n";
  struct Case {
    std::vector<std::string> Args;
    std::string Printed;  // after the banner
  };
  const std::vector<Case> cases = {
      // -f, -m and -i are neither needed nor checked by a query
      {{"--query", "-m:X", "-i:x"},
       "*** Error: Comport number invalid!\n*** Error: Baudrate invalid!\n"
       "*** Error: Adress or Rig invalid!\n" +
           kAbort},
      {{"--query", "-c:1", "-b:9600", "-r:IC-756Pro", "-f:x", "-m:USB-D", "-r:IC-735"}, ""},
      // a scan needs a port; a rate only when -b is given
      {{"--scan"}, "*** Error: Comport number invalid!\n" + kAbort},
      {{"--scan", "-c:1"}, ""},
      {{"--scan", "-c:1", "-b:x"}, "*** Error: Baudrate invalid!\n" + kAbort},
      {{"--scan", "-c:1", "-b:auto"}, ""},
      // rate and address may be found; a data mode is then checked on the radio found
      {{"-c:1", "-b:auto", "-f:14195", "-m:USB-D", "-i:2", "-r:auto"}, ""},
      {{"--query", "-c:1", "-b:auto", "-r:auto"}, ""},
      // a port list needs nothing; an unknown command still stops it
      {{"--ports"}, ""},
      {{"--ports", "-x"}, "Unknown command: -x\n" + kAbort},
      {{"--ports", "-c:x", "--lines=foo"}, "Unknown command: --lines=foo\n" + kAbort},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Printed(c.Args), c.Printed) << ::testing::PrintToString(c.Args);
  }
}

// What a set run checks depends on which of -f, -m and -i it is given. A command line
// with neither -f nor -m, or with -i but no -m, is checked as it always was; the rows of
// a setting that the run leaves alone are no longer reported.
TEST(Validation, ASetRunChecksWhatItSets) {
  const std::string kAbort =
      "*** Error: Error with commands, aborting, no data written to radio.\n";
  const std::string kNames =
      "Mode names: LSB USB AM CW RTTY FM WFM CW-R RTTY-R DV LSB-D USB-D AM-D FM-D, or $hh.\n";
  struct Case {
    std::vector<std::string> Args;  // after -c:1 -b:9600 -r:$5C
    std::string Printed;
    std::string Warned = "";
  };
  const std::vector<Case> cases = {
      // as ever
      {{},
       "*** Error: Frequency invalid!\n*** Error: Mode invalid!\n*** Error: Filter invalid!\n" +
           kAbort},
      {{"-i:2"}, "*** Error: Frequency invalid!\n*** Error: Mode invalid!\n" + kAbort},
      {{"-f:14195", "-i:2"}, "*** Error: Mode invalid!\n" + kAbort},
      {{"-f:x", "-m:U", "-i:2"}, "*** Error: Frequency invalid!\n" + kAbort},
      {{"-f:14195", "-m:Q", "-i:2"}, "*** Error: Mode invalid!\n" + kAbort, kNames},
      // one at a time: no lines for what is left alone
      {{"-f:14195"}, ""},
      {{"-f:x"}, "*** Error: Frequency invalid!\n" + kAbort},
      {{"-m:U"}, ""},
      {{"-m:Q"}, "*** Error: Mode invalid!\n" + kAbort, kNames},
      {{"-m:U", "-i:x"}, "*** Error: Filter invalid!\n" + kAbort},
      {{"-f:14195", "-m:U"}, ""},
      // a mode read by its first letter is set as ever, with a warning
      {{"-f:14195", "-m:usbd", "-i:2"},
       "",
       "Warning: -m:usbd is read as USB (first letter). " + kNames},
      {{"-m:FT8"}, "", "Warning: -m:FT8 is read as FM (first letter). " + kNames},
      {{"-m:CWR"}, "", "Warning: -m:CWR is read as CW (first letter). " + kNames},
      // an argument without "-" is ignored, as ever, but no longer in silence
      {{"-m:CW", "7030"}, "", "Warning: 7030 is not an option and was ignored\n"},
      {{"-f:14195", "", "USB", "-m", "U"},
       "",
       "Warning: \"\" is not an option and was ignored\n"
       "Warning: USB is not an option and was ignored\n"},
      {{"-f:14195", "a\x1B[2Jb"}, "", "Warning: a\\x1B[2Jb is not an option and was ignored\n"},
      // a frequency as typed, or not at all
      {{"-f:14,074"}, "*** Error: Frequency invalid!\n" + kAbort},
      {{"-f:1.2.345", "-m:U"}, "*** Error: Frequency invalid!\n" + kAbort},
      {{"-f:14195", "-m:U", "-i:2"}, ""},
      {{"-f:14195", "-m:usb", "-i:2"}, ""},
      // a scan saves what it finds; nothing else does
      {{"-f:14195", "-m:U", "-i:2", "--save"},
       "*** Error: --save goes with --scan only!\n" + kAbort},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-c:1", "-b:9600", "-r:$5C"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    std::ostringstream printed;
    std::ostringstream warned;
    HandedToTheRun(args, &printed, &warned);
    const std::string text = printed.str();
    EXPECT_EQ(text.substr(text.find('\n') + 1), c.Printed) << ::testing::PrintToString(c.Args);
    EXPECT_EQ(warned.str(), c.Warned) << ::testing::PrintToString(c.Args);
  }
}

// A frequency goes to a radio only where its CI-V frames carry it: four bytes to the
// IC-735 (04h) once dropped the 100 MHz and 1 GHz digits in silence, and five bytes have no
// room for 10 GHz. Where the radio is yet to be found, the run checks it.
TEST(Validation, AFrequencyTheRadiosFramesCarry) {
  const std::string kAbort =
      "*** Error: Error with commands, aborting, no data written to radio.\n";
  struct Case {
    std::vector<std::string> Args;  // after -c:1 -b:9600 -m:U
    std::string Printed;
  };
  const std::vector<Case> cases = {
      {{"-r:IC-735", "-f:99999.999"}, ""},
      {{"-r:IC-735", "-f:145525"},
       "*** Error: Frequency too high for this radio! Its CI-V frames carry at most 99999.999 "
       "kHz.\n" +
           kAbort},
      {{"-r:$04", "-f:145525"},
       "*** Error: Frequency too high for this radio! Its CI-V frames carry at most 99999.999 "
       "kHz.\n" +
           kAbort},
      {{"-r:IC-7300", "-f:9999999.999"}, ""},
      {{"-r:IC-9700", "-f:10368.1M"},
       "*** Error: Frequency too high for this radio! Its CI-V frames carry at most 9999999.999 "
       "kHz.\n" +
           kAbort},
      {{"-r:IC-905", "-f:10368.1M"}, ""},
      {{"-r:$AC", "-f:10368.1M"}, ""},
      {{"-r:IC-905", "-f:999.999999999G"}, ""},
      {{"-r:auto", "-f:10368.1M"}, ""},  // checked once the radio is found
      // and after the other rows, where the address is known
      {{"-r:IC-735", "-f:145525", "-i:x"},
       "*** Error: Filter invalid!\n*** Error: Frequency too high for this radio! Its CI-V "
       "frames carry at most 99999.999 kHz.\n" +
           kAbort},
      {{"-r:IC-735", "-f:145525", "-m:U", "-f:7.05"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-c:1", "-b:9600", "-m:U"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    EXPECT_EQ(Printed(args), c.Printed) << ::testing::PrintToString(c.Args);
  }
}

// Every warning of the command line is also in the JSON, under "warnings".
TEST(RunCommandLine, WarningsAreInTheJson) {
  std::ostringstream printed;
  std::ostringstream warned;
  HandedToTheRun({"-c:1", "-b:9600", "-r:$5C", "-m:FT8", "7030", "--json"}, &printed, &warned);
  const std::string mode_warning =
      "Warning: -m:FT8 is read as FM (first letter). Mode names: LSB USB AM CW RTTY FM WFM CW-R "
      "RTTY-R DV LSB-D USB-D AM-D FM-D, or $hh.";
  const std::string argument_warning = "Warning: 7030 is not an option and was ignored";
  EXPECT_EQ(warned.str(), argument_warning + "\n" + mode_warning + "\n");
  EXPECT_NE(
      printed.str().find("\"warnings\":[\"" + argument_warning + "\",\"" + mode_warning + "\"]"),
      std::string::npos)
      << printed.str();
  std::ostringstream quiet;
  HandedToTheRun({"-c:1", "-b:9600", "-r:$5C", "-m:U", "--json"}, &quiet);
  EXPECT_NE(quiet.str().find("\"warnings\":[]"), std::string::npos) << quiet.str();
}

TEST(RunCommandLine, TellsTheStatusAndWhetherToWait) {
  using frontend::TExitStatus;
  const std::vector<std::string> valid = {"-c:1", "-b:9600", "-f:14195",
                                          "-m:U", "-i:2",    "-r:IC-756Pro"};
  const auto with = [&valid](std::vector<std::string> more) {
    more.insert(more.begin(), valid.begin(), valid.end());
    return more;
  };
  struct Case {
    std::vector<std::string> Args;
    int ExitCode;
    bool Waits;
    bool Ran;
  };
  const std::vector<Case> cases = {
      {valid, 0, true, true},
      {with({"--batch"}), 4, false, true},  // what the run said
      {with({"-x"}), 0, true, false},
      {with({"-x", "--batch"}), 1, false, false},
      {{}, 0, true, false},
      {{"--batch"}, 1, false, false},  // the usage screen
      {{"--help"}, 0, false, false},
      {{"--help", "--batch", "-x"}, 0, false, false},
      {{"--version"}, 0, false, false},
      {{"--batch", "--version"}, 0, false, false},
      // -h and -? are the help; --quiet never waits, --json is --batch
      {{"-h"}, 0, false, false},
      {{"-?", "-c:1"}, 0, false, false},
      {with({"--quiet"}), 0, false, true},
      {with({"--json"}), 4, false, true},
      {{"--json"}, 1, false, false},
  };
  for (const Case& c : cases) {
    bool ran = false;
    std::ostringstream out;
    std::ostringstream err;
    const frontend::TRunOutcome outcome = frontend::RunCommandLine(
        c.Args, out, err,
        [&](const TRunRequest&, const frontend::TRunOutput&, frontend::TRunResult&) {
          ran = true;
          return TExitStatus::Rejected;
        });
    EXPECT_EQ(outcome.ExitCode(), c.ExitCode) << ::testing::PrintToString(c.Args);
    EXPECT_EQ(outcome.WaitForReturn, c.Waits) << ::testing::PrintToString(c.Args);
    EXPECT_EQ(ran, c.Ran) << ::testing::PrintToString(c.Args);
  }
  vcl::SetErrorBoxMode(vcl::TErrorBoxMode::Modal);  // --batch set it for the process
}

TEST(RunCommandLine, HelpIsTheUsageScreenAndMoreVersionTheBannerAlone) {
  std::ostringstream banner;
  frontend::PrintBanner(banner);
  std::ostringstream usage;
  frontend::PrintUsage(usage);
  const std::string help = Printed({"--help", "-x", "--query"});
  EXPECT_TRUE(help.starts_with(usage.str())) << help;
  // The topics since the usage screen, the last three what it says that no longer holds.
  for (const char* topic : {"--batch",
                            "--lines=",
                            "--verify",
                            "--query",
                            "--trace",
                            "--ports",
                            "--scan",
                            "/dev/ttyUSB0",
                            "USB-D",
                            "$12",
                            "-i:none",
                            "-b:auto",
                            "-r:auto",
                            "civset --ports",
                            "civset --scan -c:",
                            "6 the CI-V",
                            "-f:14.074M",
                            "PKTUSB",
                            "-c VALUE",
                            "--quiet",
                            "--json",
                            "--config=",
                            "--no-config",
                            "--save",
                            "7 --scan --save",
                            "-c:icom://",
                            "wfserver",
                            "--user=",
                            "--password-file=",
                            "CIVSET_PASSWORD",
                            "8 icom://",
                            "also above 9",
                            "command files are not supported yet",
                            "not with --batch"}) {
    EXPECT_NE(help.find(topic), std::string::npos) << topic;
  }
  EXPECT_EQ(Printed({"--version", "-x"}), "");
  // the help ignores --json as it ignores everything else; -h and -? are the help
  EXPECT_EQ(Printed({"--help", "--json"}), Printed({"--help"}));
  EXPECT_EQ(Printed({"-h"}), Printed({"--help"}));
  EXPECT_EQ(Printed({"-?", "--quiet"}), Printed({"--help"}));
  std::ostringstream version;
  std::ostringstream err;
  frontend::RunCommandLine({"--version"}, version, err, nullptr);
  EXPECT_EQ(version.str(), banner.str());
}

TEST(WaitForReturn, DiscardsOneLineOrAtMostOneTerminalLine) {
  struct Case {
    std::string Input;
    std::streamoff Taken;  // where the next read would start
  };
  const std::string endless(3 * frontend::kLongestAwaitedLine, 'x');
  const std::vector<Case> cases = {
      {"\nrest", 1},
      {"some words\nrest", 11},
      {"", 0},  // end of input
      {endless, frontend::kLongestAwaitedLine},
      {endless + "\n", frontend::kLongestAwaitedLine},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.Input);
    frontend::WaitForReturn(in);
    in.clear();
    EXPECT_EQ(in.tellg(), c.Taken) << c.Input.substr(0, 20);
  }
}

}  // namespace
