// Hamlib's rigctld protocol (4.5), as a client speaks it: the status codes, a reader of
// its replies (text lines in, replies out), the mode tokens, and the rule that turns a
// filter number into the passband that makes rigctld choose it. Pure: no I/O, no clock.
//
// rigctld answers a set command with "RPRT <code>" (0 OK, -n Hamlib's error n), a read
// with its value lines ("f": the frequency; "m": the mode and the passband; "\chk_vfo":
// 0 or 1), or with "RPRT -n" in their place when the read failed, and a list ("M ?",
// "\dump_caps") with its lines and then "RPRT 0". What rigctld 4.5.4 does wrong, seen on
// the wire: an unknown command gets no answer at all, and an unknown mode token "RPRT 0"
// while nothing goes to the radio; so every read needs a deadline, and every mode token is
// checked against the radio's list ("M ?") before it is sent.
//
// Filters. rigctld takes a passband in Hz, not a filter number. Seen with rigctld 4.5.4 in
// front of civsim (its trace shows the CI-V bytes rigctld sends):
// - Radios set with command 06h (IC-756Pro, Hamlib model 3027): the passband is compared
//   with Hamlib's normal passband for the mode, the "Normal" of the mode's line under
//   "Bandwidths:" in "\dump_caps" (2400 Hz for USB, LSB and RTTY; 500 Hz for CW; 8 kHz for
//   AM on the IC-756Pro). Equal gives filter 2 (06 01 02), narrower filter 3, wider filter
//   1. 0 sends no filter byte (06 01): the radio's default filter, which is what civset's
//   own frame does for "-i:none". -1 sends nothing when the mode is the radio's already,
//   and otherwise the mode with the filter the radio reported.
// - Radios set with command 26h (IC-7300, model 3073, and the newer ones): rigctld always
//   sends filter 1 (26 00 01 00 01), whatever the passband; filters 2 and 3 cannot be set
//   through rigctld 4.5.4 there. And "M" with the mode and passband rigctld reads back
//   already sends nothing at all.
// So: filter 2 is the normal passband; filter 3 the mode's "Narrow" where Hamlib lists one
// below normal, else half the normal; filter 1 the mode's "Wide" where it lists one above
// normal, else twice the normal; no filter is 0 (PassbandForFilter). The listed narrow and
// wide passbands are the radio's own filters where Hamlib knows them (the IC-7300's 1.8,
// 2.4 and 3.0 kHz for SSB), so a rigctld that maps passbands to filter widths gets those.
// Reading back cannot tell the filter: "m" reports the normal passband whatever filter the
// radio is on (civsim does not answer the filter-width read 1A 03).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rigctld {

// Hamlib's error codes (rig.h, RIG_E*), which "RPRT" carries negated.
inline constexpr int kOk = 0;
inline constexpr int kInvalidParameter = -1;  // RIG_EINVAL
inline constexpr int kNotImplemented = -4;    // RIG_ENIMPL
inline constexpr int kTimedOut = -5;          // RIG_ETIMEOUT: the radio did not answer
inline constexpr int kIoError = -6;           // RIG_EIO
inline constexpr int kProtocolError = -8;     // RIG_EPROTO
inline constexpr int kRejected = -9;          // RIG_ERJCTED: the radio answered NG
inline constexpr int kNotAvailable = -11;     // RIG_ENAVAIL
inline constexpr int kBusBusy = -14;          // RIG_BUSBUSY
inline constexpr int kBadVfo = -16;           // RIG_EVFO
inline constexpr int kOutOfDomain = -17;      // RIG_EDOM
inline constexpr int kRadioOff = -20;         // RIG_EPOWER

// The default TCP port of rigctld.
inline constexpr std::uint16_t kDefaultPort = 4532;

// A received line is cut to this; a list to kMaxListLines lines ("\dump_caps" has about
// 250).
inline constexpr std::size_t kMaxLineBytes = 1024;
inline constexpr std::size_t kMaxListLines = 2000;

// What the answer to a command looks like.
struct TExpect {
  enum class TShape : std::uint8_t {
    Status,  // "RPRT <code>"
    Values,  // Count value lines, or "RPRT <code>" in their place
    List,    // lines up to "RPRT <code>"
  };
  TShape Shape = TShape::Status;
  int Count = 0;  // for Values
};

struct TReply {
  enum class TKind : std::uint8_t {
    Answer,  // the answer to the command expected
    Stray,   // a line that came when no answer was expected (a late one): in Lines
  };
  TKind Kind = TKind::Answer;
  // The RPRT code; kOk for values that came without one.
  int Code = kOk;
  bool HasCode = false;             // an "RPRT" line ended it
  std::vector<std::string> Values;  // value or list lines
  bool Malformed = false;           // a line where "RPRT" was due that is none; it is in Values
  bool Truncated = false;           // a line or the list was cut
  std::vector<std::string> Lines;   // every line of it as it came, for a trace

  bool operator==(const TReply&) const = default;
};

// Reads rigctld's replies from the bytes as they come, in pieces of any size. One answer
// is expected at a time.
class TReplyReader {
 public:
  // The answer to the command just sent looks like `expect`; what was half read is dropped.
  void Expect(TExpect expect);
  // Nothing more is expected (after an answer that did not come in time).
  void Forget();
  bool Expecting() const { return expecting_.has_value(); }

  void Feed(std::span<const std::uint8_t> bytes, std::vector<TReply>& replies);

 private:
  void TakeLine(std::string line, bool truncated, std::vector<TReply>& replies);
  void Finish(std::vector<TReply>& replies);

  std::optional<TExpect> expecting_;
  TReply reply_;
  std::string line_;
  bool line_truncated_ = false;
};

// "RPRT -9" -> -9; none for any other line.
std::optional<int> ParseReport(std::string_view line);
// A frequency as "f" gives it, in Hz ("14074000"; a fraction is rounded): none for
// anything else, or a value past 2^53.
std::optional<std::int64_t> ParseFrequency(std::string_view text);
// A passband or any signed integer line: none for anything else.
std::optional<std::int32_t> ParseInteger(std::string_view text);

// A mode as rigctld names it: civset's mode code and data mode.
struct TModeToken {
  std::string_view Token;  // what "M" takes
  std::uint8_t Mode;       // the CI-V mode code (radiolink/Codec.h)
  bool Data;               // the data mode of it (the mode's audio from the computer)
};

// The tokens for LSB USB AM CW RTTY FM WFM CWR RTTYR, PKTLSB PKTUSB PKTAM PKTFM (the data
// modes) and D-STAR (DV). None for a mode or data mode rigctld has no token for.
std::optional<TModeToken> TokenFor(std::uint8_t mode, bool data);
// The mode of a token as "m" or "M ?" writes it; rigctld writes PKTAM and PKTFM as
// "AM-D" and "FM-D". None for a token not in the table.
std::optional<TModeToken> ModeOfToken(std::string_view token);
// Whether the mode list of "M ?" (tokens between spaces) offers `token`.
bool ModeListOffers(std::string_view list, std::string_view token);

// The passbands Hamlib knows for a mode, in Hz; 0 where it knows none.
struct TBandwidths {
  std::int32_t Normal = 0;
  std::int32_t Narrow = 0;
  std::int32_t Wide = 0;

  bool operator==(const TBandwidths&) const = default;
};
// The "Bandwidths:" section of "\dump_caps", by mode token (PKTAM and PKTFM under those
// names): lines "\t<MODE>\tNormal: 2.4000 kHz,\tNarrow: 1.8000 kHz,\tWide: 3.0000 kHz".
std::map<std::string, TBandwidths, std::less<>> ParseBandwidths(
    std::span<const std::string> caps_lines);

// The passband to send with "M" for civset's filter (1 wide, 2 normal, 3 narrow), or none
// (-i:none: 0), by the rule above. None when the filter cannot be expressed: Hamlib knows
// no normal passband for the mode, or the filter is not 1 to 3.
std::optional<std::int32_t> PassbandForFilter(std::optional<std::uint8_t> filter,
                                              const TBandwidths& bandwidths);

}  // namespace rigctld
