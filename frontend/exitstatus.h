// What a run tells the program that started it, through its exit status. Only under
// --batch: without it the status is always 0, whatever happened.
#pragma once

namespace frontend {

// A run stops at its first failure (the two set frames always both go, and the failure
// line of the setting tells the worst of them); that failure is the status.
enum class TExitStatus : int {
  Ok = 0,                  // the radio acknowledged every frame; a query was answered;
                           // --help, --version
  InvalidCommandLine = 1,  // the usage screen included
  PortNotOpened = 2,
  NoAnswer = 3,        // the radio did not answer
  Rejected = 4,        // the radio rejected a setting or a read (NG)
  VerifyMismatch = 5,  // --verify: the radio reports other settings
  BusBusy = 6,         // the CI-V bus stayed busy
  NotSaved = 7,        // --scan --save: the radio found was not saved
  LoginRefused = 8,    // icom://: the radio refused the user name or password
  // --verify: what it could read back matched, but the back end could not read all that
  // the run set (TRunResult::Unverified); a mismatch or any failure wins over it.
  Unverified = 9,
};

}  // namespace frontend
