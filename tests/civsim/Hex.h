// Bytes written as text in tests: "FE FE 5C E0 03 FD".
#pragma once

#include "tests/radiolink/Hex.h"

namespace civsim::testkit {

using civ_test::Hex;

}  // namespace civsim::testkit
