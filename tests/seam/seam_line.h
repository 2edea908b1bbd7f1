// Where the seam's contract test finds its line: a COM port with a loopback plug on it
// (tests/seam/loopback_peer.cpp), and a COM port that does not exist. One implementation
// per system: natively the test starts the plug itself; the Windows build, which runs
// under Wine and cannot start a native program, finds it started by scripts/test-wine.sh.
#pragma once

namespace seam {

// The systems the contract is checked on. The Windows build runs under Wine, so its
// expectations are Wine's.
enum class System { kPosixLayer, kWine };

System ThisSystem();

// The port with the plug on it.
inline constexpr const char* kLoopbackPort = "COM2";

// A port that does not exist.
inline constexpr const char* kMissingPort = "COM9";

}  // namespace seam
