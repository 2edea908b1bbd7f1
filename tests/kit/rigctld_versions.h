// The rigctld tests run against each rigctld that stations run (a GoogleTest helper: only
// tests include it). A case that fails against one version for a known fault of the
// client names that fault in a table of its file, and is skipped with it until the client
// is mended.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "tests/kit/servers.h"

namespace testkit {

inline constexpr std::array kRigctldVersions = {RigctldVersion::kDebian, RigctldVersion::kHamlib47};

// A version in failure messages: "4.7.2".
inline void PrintTo(RigctldVersion version, std::ostream* out) {
  *out << RigctldVersionName(version);
}

// The instances' names: "Debian454", "Hamlib472".
inline std::string RigctldVersionParamName(const testing::TestParamInfo<RigctldVersion>& info) {
  return info.param == RigctldVersion::kDebian ? "Debian454" : "Hamlib472";
}

// A case (its name in TEST_P, without the instance) that fails against `Version` today.
struct RigctldFault {
  RigctldVersion Version;
  std::string_view Test;
  std::string_view Reason;
};

// The skip message for the running case when `faults` lists it for `version`.
inline std::optional<std::string> KnownRigctldFault(RigctldVersion version,
                                                    std::span<const RigctldFault> faults) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string_view name = test->name();
  const std::string_view bare = name.substr(0, name.find('/'));
  for (const RigctldFault& fault : faults) {
    if (fault.Version == version && fault.Test == bare) {
      return "known fault of the client against rigctld " + RigctldVersionName(version) + ": " +
             std::string(fault.Reason);
    }
  }
  return std::nullopt;
}

}  // namespace testkit
