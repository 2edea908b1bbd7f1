/*
 * Builds the radio a run talks to from its settings. A rigctld target gets the rigctld back end.
 * Everything else gets a CI-V radio over the line MakeLine opens, after a password lookup where
 * the scheme takes a user. A failure comes back as a TMadeRadio with no radio and the line to
 * show.
 */
#include "frontend/radios.h"

#include <exception>

#include "frontend/civ_radio.h"
#include "frontend/lines.h"
#include "frontend/password.h"
#include "frontend/rigctld_radio.h"
#include "icomlan/IcomLine.h"
#include "radiolink/Codec.h"

namespace frontend {
namespace {

const char* const kNoLink = "*** Error initializing serial IO!";

// A run that finds the address talks to no radio until it has found one (it sends only
// probes, to all).
std::int32_t StartingAddress(const TRunSettings& settings) {
  return settings.Address.value_or(radiolink::kBroadcastAddr);
}

// The address of a target that takes a user (icom://) as its password is looked up.
std::string PasswordKey(const net::TNetTarget& target) {
  return icomlan::IcomAddressText({target.User, target.Address.Host, target.Address.Port});
}

TMadeRadio CivRadio(const TRunSettings& settings, const TRunOutput& output,
                    const std::string& password) {
  // A line that cannot be made, or an exception while the line or the link is built, gives the
  // same error line.
  try {
    auto line = MakeLine(settings, password);
    if (!line) return {nullptr, kNoLink};
    auto link = std::make_unique<radiolink::TSerIo>(std::move(line), StartingAddress(settings),
                                                    output.Routine);
    if (settings.Trace) link->SetTrace(&output.Err);
    return {std::make_unique<TCivRadio>(std::move(link), settings), {}};
  } catch (const std::exception&) {
    return {nullptr, kNoLink};
  }
}

}  // namespace

TRadioSetting RadioSettingOf(const TRunSettings& settings) {
  TRadioSetting setting;
  // The frequency is copied only when the run sets one; the mode, filter and data mode fields are
  // copied as they stand.
  if (settings.FreqHz) setting.FreqHz = *settings.FreqHz;
  setting.Mode = settings.Mode;
  setting.Filter = settings.Filter;
  setting.DataMode = settings.DataMode;
  setting.ModeByCode = settings.ModeByCode;
  return setting;
}

TMadeRadio MakeRadio(const TRunSettings& settings, const TRunOutput& output) {
  std::ostream* trace = settings.Trace ? &output.Err : nullptr;
  // Only a rigctld target has a non-CI-V back end here; a TCP, RFC 2217 or Icom target whose
  // scheme carries no CI-V gets no radio and the serial IO error.
  if (settings.Network && !settings.Network->Scheme->CarriesCiv) {
    switch (settings.Network->Kind()) {
      case net::TTargetKind::Rigctld:
        return {std::make_unique<TRigctldRadio>(*settings.Network, trace), {}};
      case net::TTargetKind::Tcp:
      case net::TTargetKind::Rfc2217:
      case net::TTargetKind::Icom:
        break;
    }
    return {nullptr, kNoLink};
  }
  std::string password;
  if (settings.Network && settings.Network->Scheme->TakesUser) {
    TPassword found = FindPassword(settings.PasswordFile, PasswordKey(*settings.Network));
    // A password that cannot be found stops the run with the lookup's own error line.
    if (!found.Value) return {nullptr, found.Error};
    password = std::move(*found.Value);
  }
  return CivRadio(settings, output, password);
}

}  // namespace frontend
