// Names the cases of a parameterised test after their `name` (or `Name`) field, in test
// lists and in failure messages (a GoogleTest helper: only tests include it).
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace testkit {

// Cases name themselves in a field `name` or `Name`.
template <class Case>
concept NamedInLowerCase = requires(const Case& c) {
  std::string(c.name);
};
template <class Case>
concept NamedInUpperCase = requires(const Case& c) {
  std::string(c.Name);
};
template <class Case>
concept NamedCase = NamedInLowerCase<Case> || NamedInUpperCase<Case>;

template <NamedCase Case>
std::string NameOf(const Case& c) {
  if constexpr (NamedInLowerCase<Case>) {
    return std::string(c.name);
  } else {
    return std::string(c.Name);
  }
}

// So that failure messages show a case by its name rather than as raw bytes. A test
// brings it into its own namespace (using testkit::PrintTo), where GoogleTest looks.
template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* out) {
  *out << NameOf(c);
}

// The instances' names in test lists: INSTANTIATE_TEST_SUITE_P(..., CaseName()).
struct CaseName {
  template <NamedCase Case>
  std::string operator()(const testing::TestParamInfo<Case>& test) const {
    return NameOf(test.param);
  }
};

}  // namespace testkit
