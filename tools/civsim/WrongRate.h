// What a serial receiver set to another rate than the sender makes of the sender's bytes.
#pragma once

#include <cstdint>
#include <span>

#include "radiolink/Codec.h"

namespace civsim {

// The bytes a UART at `read_baud` delivers for `sent` going out at `sent_baud`, both 8N1,
// the line idle before and after. The receiver does what a UART does: a falling edge
// starts a byte; a start bit that is high again at its middle was a glitch; data bits
// are sampled in the middle of the receiver's own bit times; a byte whose stop bit is low
// (a framing error) is delivered as sampled, and the receiver then waits for the line to
// go idle, as after a break. At equal rates that is `sent` unchanged.
//
// FEh is left out of what is delivered: a wrong rate yields bytes with no CI-V framing,
// never a preamble, so that what a test sends at a wrong rate is junk whatever the two
// rates are.
radiolink::Bytes MisreadAtRate(std::span<const std::uint8_t> sent, std::int64_t sent_baud,
                               std::int64_t read_baud);

}  // namespace civsim
