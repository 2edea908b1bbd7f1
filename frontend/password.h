// The password of a radio across the network (-c:icom://). It never goes on the command
// line, where every user of the machine sees it in the process list; it comes, in this
// order, from:
//   the environment variable CIVSET_PASSWORD (set, even empty);
//   --password-file=PATH: the file's first line, refused when others than its owner may
//     read or write it (as ssh refuses a private key);
//   a prompt without echo, on standard error, when standard input is a terminal.
#pragma once

#include <optional>
#include <string>

namespace frontend {

inline constexpr const char* kPasswordVariable = "CIVSET_PASSWORD";

struct TPassword {
  std::optional<std::string> Value;
  std::string Error;  // why there is none: the line to show, "Error: ..."
};

// `file`: --password-file; `target`: the radio's address as shown ("icom://user@host:50001").
TPassword FindPassword(const std::optional<std::string>& file, const std::string& target);

}  // namespace frontend
