// A run as one JSON object (--json): what was asked, what the radio answered to each
// frame, what was read back or found, the ports listed, the exit status and the error
// lines. Built from the run's request and result, never from its printed lines. The
// fields are described in civset(1); kJsonFormat counts incompatible changes of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "frontend/run_request.h"
#include "frontend/run_result.h"

namespace frontend {

inline constexpr int kJsonFormat = 1;

// One line of UTF-8 JSON, without its line end. Text from the console's encoding is
// converted; bytes that are no text there (a device path with bytes that are not UTF-8)
// become U+FFFD, control characters \u escapes.
std::string JsonReport(TRunKind kind, const std::optional<TRunRequest>& request,
                       const TRunResult& result, std::string_view version);

}  // namespace frontend
