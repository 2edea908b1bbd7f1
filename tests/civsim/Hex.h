// Bytes written as text in tests: "FE FE 5C E0 03 FD".
#pragma once

#include <string_view>

#include "tools/civsim/Bytes.h"

namespace civsim::testkit {

// Pairs of hex digits; spaces between them are ignored. Anything else is a test bug.
Bytes Hex(std::string_view text);

}  // namespace civsim::testkit
