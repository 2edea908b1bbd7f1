// The terminal speed codes (B9600 and its kind) of line rates.
#pragma once

#include <cstdint>
#include <optional>

namespace platform::posix {

// The speed code of a rate in bits per second, as the C library knows them; nothing for
// a rate without a code of its own, which a terminal takes through BOTHER instead.
std::optional<unsigned> SpeedCodeFor(std::uint32_t bits_per_second);

}  // namespace platform::posix
