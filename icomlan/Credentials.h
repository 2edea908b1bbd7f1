// The form in which Icom's LAN protocol carries a user name and a password: a fixed
// substitution of each printable ASCII character, shifted by its position. It hides the
// text from a casual look at the packets and nothing more: anyone who sees the packets can
// read the password back. The radios (and wfserver's settings file) store it the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace icomlan {

// The longest user name or password the protocol carries.
inline constexpr std::size_t kMaxCredentialLength = 16;

// The encoded bytes of `text`; none when it is longer than 16 characters or holds a
// character outside printable ASCII (20h-7Eh), which the encoding does not cover.
std::optional<std::vector<std::uint8_t>> EncodeCredential(std::string_view text);

}  // namespace icomlan
