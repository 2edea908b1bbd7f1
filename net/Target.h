// Where a -c value with "://" leads: a radio across the network, as a byte line for the
// CI-V link (raw TCP, RFC 2217, Icom's LAN protocol) or as a back end of its own (Hamlib's
// rigctld). The one table of schemes is here (kSchemes in Target.cpp): a new form is one
// more row. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/HostPort.h"

namespace net {

enum class TTargetKind : std::uint8_t {
  Tcp,      // tcp://HOST:PORT: the socket carries the CI-V bytes unchanged
  Rfc2217,  // rfc2217://HOST:PORT: a serial port across RFC 2217; we set its rate and lines
  Rigctld,  // rigctld://HOST[:PORT]: Hamlib's rigctld speaks CI-V; we speak its text
  Icom,     // icom://[USER@]HOST[:PORT]: the radio's CI-V stream in Icom's LAN protocol
};

struct TNetTarget;
struct TScheme;
// Reads what follows "SCHEME://" into `target` (Address, User); false when it is no address
// of the scheme.
using TAddressReader = bool (*)(std::string_view text, const TScheme& scheme, TNetTarget& target);

// What a scheme is to a run.
struct TScheme {
  std::string_view Name;  // before "://"
  TTargetKind Kind;
  std::optional<std::uint16_t> DefaultPort;  // none: the port must be given
  bool CarriesCiv;  // a byte line beneath the CI-V link (false: a back end of its own)
  bool SetsRate;    // the run sets the far end's rate (-b needed, -b:auto and --scan work)
  // The line tells its rate once it is open: the radio's own setting, which -b does not
  // apply to (icom://).
  bool TellsRate;
  bool TakesUser;  // USER@ may come before the host
  // The form of the address, where a value of the scheme that is no address is reported
  // with it ("Network address invalid! Use -c:icom://[USER@]HOST[:PORT]"); empty where it
  // is reported as a port that is not valid.
  std::string_view Form;
  TAddressReader ReadAddress;
};

struct TNetTarget {
  const TScheme* Scheme = nullptr;
  THostPort Address;
  std::string Text;    // as the user wrote it, for the Opening line and the trace
  std::string User{};  // where the scheme takes one (TakesUser); may be empty

  TTargetKind Kind() const { return Scheme->Kind; }
  bool operator==(const TNetTarget& other) const {
    return Scheme == other.Scheme && Address == other.Address && Text == other.Text &&
           User == other.User;
  }
};

// Whether a -c value (after its colon) names a network target: it has "://".
bool LooksLikeNetTarget(std::string_view value);

// "tcp://HOST:PORT", "rfc2217://HOST:PORT", "rigctld://HOST[:PORT]" (scheme in any ASCII
// case; the address as ParseHostPort reads it), "icom://[USER@]HOST[:PORT]" (a user without
// ":" and "@", so that a password never goes on the command line; a host of letters,
// digits, ".", "-", "_", or an IPv6 address in brackets; the port 1 to 65535): none for an
// unknown scheme or an address the scheme does not take.
std::optional<TNetTarget> ParseNetTarget(std::string_view value);

// The scheme a value with "://" names, whatever follows; null for none of the table's.
const TScheme* SchemeOf(std::string_view value);

}  // namespace net
