// The runs through Hamlib's rigctld (-c:rigctld://HOST[:PORT]): a back end beside the CI-V
// link. rigctld holds the radio's port and speaks CI-V; civset asks it to set and read
// frequency and mode in its text protocol (rigctld/Client.h).
#pragma once

#include "frontend/exitstatus.h"
#include "frontend/run_request.h"
#include "frontend/run_result.h"

namespace frontend {

// A set run (with --verify) or a query through rigctld, with the lines of a run on a port:
// the Opening line naming the address as given, the failure lines, "Radio reports: 14195.000
// kHz USB passband 2400 Hz", "Done.". --trace shows the text lines both ways on Err.
// rigctld's answers: RPRT 0 is OK; RPRT -9 the radio's NG; RPRT -5 or nothing within the
// answer wait a missing answer; a lost or refused connection fails as a port that cannot
// be opened.
TExitStatus RunThroughRigctld(const TRunRequest& request, const TRunOutput& output,
                              TRunResult& result);

}  // namespace frontend
