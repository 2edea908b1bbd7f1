// Where a -c value with "://" leads: a radio across the network, as a byte line for the
// CI-V link (raw TCP, RFC 2217) or as a back end of its own (Hamlib's rigctld). The one
// table of schemes is here (kSchemes in Target.cpp): a new form is one more row. Pure.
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
};

// What a scheme is to a run.
struct TScheme {
  std::string_view Name;  // before "://"
  TTargetKind Kind;
  std::optional<std::uint16_t> DefaultPort;  // none: the port must be given
  bool CarriesCiv;  // a byte line beneath the CI-V link (false: a back end of its own)
  bool SetsRate;    // the run sets the far end's rate (-b needed, -b:auto and --scan work)
};

struct TNetTarget {
  const TScheme* Scheme = nullptr;
  THostPort Address;
  std::string Text;  // as the user wrote it, for the Opening line and the trace

  TTargetKind Kind() const { return Scheme->Kind; }
  bool operator==(const TNetTarget& other) const {
    return Scheme == other.Scheme && Address == other.Address && Text == other.Text;
  }
};

// Whether a -c value (after its colon) names a network target: it has "://".
bool LooksLikeNetTarget(std::string_view value);

// "tcp://HOST:PORT", "rfc2217://HOST:PORT", "rigctld://HOST[:PORT]" (scheme in any ASCII
// case): none for an unknown scheme or an address ParseHostPort does not take.
std::optional<TNetTarget> ParseNetTarget(std::string_view value);

}  // namespace net
