// The radio of a run, made from the run's settings: the one place where a form of -c picks
// its back end (radio.h).
#pragma once

#include <memory>
#include <string>

#include "frontend/radio.h"
#include "frontend/run_result.h"

namespace frontend {

// A radio, or why there is none: the line to show ("*** Error initializing serial IO!", a
// password that cannot be had).
struct TMadeRadio {
  std::unique_ptr<TRadio> Radio;
  std::string Error;
};

// The radio of the run, not opened yet: the CI-V radio over the run's line (lines.h), its
// receive events ("In rxdata") on output.Routine, with its password where its line needs
// one (password.h); or the back end that -c names. --trace goes to output.Err.
TMadeRadio MakeRadio(const TRunSettings& settings, const TRunOutput& output);

}  // namespace frontend
