// The front end's bottom layer takes the link's values without the serial component: the
// results of a run (run_result.h) reach neither <windows.h> nor the stand-in for it. Built,
// not run: a header that pulls either in again fails the build here.
#include "frontend/run_result.h"

// _WINDOWS_: <windows.h>; TRUE: it and platform/posix/win32emu/win32_api.h.
#if defined(_WINDOWS_) || defined(TRUE)
#error "frontend/run_result.h reaches the system's headers"
#endif

namespace frontend {
// Something of the header's, so that the check compiles it as a user would.
[[maybe_unused]] const TRunResult kLayerCheckResult{};
}  // namespace frontend
