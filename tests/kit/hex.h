// Bytes written as text in tests: "FE FE 5C E0 03 FD".
#pragma once

#include <string_view>

#include "radiolink/Codec.h"

namespace testkit {

// Pairs of hex digits; spaces between them are ignored. Anything else is a mistake in the
// test: std::invalid_argument.
radiolink::Bytes Hex(std::string_view text);

}  // namespace testkit
