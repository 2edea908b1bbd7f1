// Byte strings as they go over the line, and their text form in civsim's output.
#pragma once

#include "radiolink/Codec.h"

namespace civsim {

using Bytes = civ::Bytes;
using civ::HexBytes;

}  // namespace civsim
